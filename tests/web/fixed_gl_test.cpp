// The browser's fixed-function layer run on Mesa, beside Mesa's own fixed
// function: the same calls give the same matrices and the same pictures.
// The layer draws in a window of its own (a GL context of its own, so that
// its program and buffers never touch Mesa's fixed-function state).
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include <GL/glut.h>
#include <gtest/gtest.h>

#include "web/fixed_gl.h"
#include "web/fixed_gl_scenes.h"

namespace {

using Frame = std::vector<unsigned char>;  // 800 x 600 RGB, bottom row first

class FixedGl : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    mesaWindow = glutGetWindow();
    glutInitWindowSize(800, 600);
    layerWindow = glutCreateWindow("fixed-function layer");
    started = fixedgl::start(800, 600);
    glutSetWindow(mesaWindow);
  }
  static void TearDownTestSuite() {
    glutDestroyWindow(layerWindow);
    glutSetWindow(mesaWindow);
  }
  void SetUp() override { ASSERT_TRUE(started) << "the layer found no OpenGL ES 3.0 shaders in Mesa"; }

  // The scene drawn by each, after the viewer's frame set-up.
  template <typename Draw>
  static std::array<Frame, 2> drawnByEach(Draw draw) {
    std::array<Frame, 2> frames{Frame(800 * 600 * 3), Frame(800 * 600 * 3)};
    glutSetWindow(mesaWindow);
    onMesa::setUpFrame();
    draw(true);
    onMesa::readFrame(frames[0].data());
    glutSetWindow(layerWindow);
    onLayer::setUpFrame();
    draw(false);
    onLayer::readFrame(frames[1].data());
    glutSetWindow(mesaWindow);
    return frames;
  }

  static int mesaWindow, layerWindow;
  static bool started;
};

int FixedGl::mesaWindow = 0, FixedGl::layerWindow = 0;
bool FixedGl::started = false;

// The largest difference of a channel, and how many pixels differ at all.
struct Difference {
  int largest = 0;
  int pixels = 0;
  int firstX = -1, firstY = -1;
};

Difference differenceOf(const Frame& a, const Frame& b) {
  Difference d;
  for (size_t p = 0; p < a.size() / 3; ++p) {
    int step = 0;
    for (int c = 0; c < 3; ++c) step = std::max(step, std::abs(a[3 * p + c] - b[3 * p + c]));
    if (step == 0) continue;
    if (d.pixels++ == 0) d.firstX = static_cast<int>(p % 800), d.firstY = static_cast<int>(p / 800);
    d.largest = std::max(d.largest, step);
  }
  return d;
}

int distinctColours(const Frame& f) {
  std::vector<bool> seen(1 << 24);
  int count = 0;
  for (size_t p = 0; p < f.size(); p += 3) {
    const int c = f[p] << 16 | f[p + 1] << 8 | f[p + 2];
    if (!seen[c]) seen[c] = true, ++count;
  }
  return count;
}

// Both rasterise with the same driver, so every pixel is covered alike;
// the lighting is the same equation in single precision on both sides, and
// a colour may round the other way: at most a step.
TEST_F(FixedGl, DrawsWhatMesaDraws) {
  struct Scene {
    const char* name;
    void (*mesa)();
    void (*layer)();
  } scenes[] = {
      {"a lit fan, half scaled", onMesa::litFanHalfScaled, onLayer::litFanHalfScaled},
      {"a list before its first normal, and the normal it leaves", [] { onMesa::listsAndCurrentNormals(false); },
       [] { onLayer::listsAndCurrentNormals(true); }},
      {"the checker's texture, lines, depth", onMesa::texturedSquareLinesAndDepth,
       onLayer::texturedSquareLinesAndDepth},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    auto frames = drawnByEach([&](bool mesa) { (mesa ? scene.mesa : scene.layer)(); });
    // A scene that shows: a blank frame would match anything blank.
    EXPECT_GE(distinctColours(frames[0]), 6);
    Difference d = differenceOf(frames[0], frames[1]);
    EXPECT_LE(d.largest, 1) << d.pixels << " pixels differ, the first at " << d.firstX << ", " << d.firstY;
  }
}

// A pick reads back the id that it drew, to the bit, from the lowest to the
// largest that 24 bits hold.
TEST_F(FixedGl, ReadsBackEveryPickId) {
  const int ids[] = {0, 1, 5, 32, 34, 35, 255, 256, 65535, 65536, 8421504, 16777215};
  const int count = static_cast<int>(sizeof ids / sizeof ids[0]);
  auto frames = drawnByEach([&](bool mesa) { (mesa ? onMesa::pickColours : onLayer::pickColours)(ids, count); });
  for (int i = 0; i < count; ++i) {
    const int x = (2 * i + 1) * 800 / (2 * count), y = 300;
    for (int which = 0; which < 2; ++which) {
      const unsigned char* p = &frames[which][3 * (y * 800 + x)];
      EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16, ids[i]) << (which == 0 ? "Mesa" : "the layer");
    }
  }
}

// The matrices are kept in single precision, as Mesa keeps them; GLU works
// in double precision before it hands its matrix over, the layer in single
// for the look-at: a few ulps of the largest element.
TEST_F(FixedGl, KeepsTheMatricesMesaKeeps) {
  for (int sequence = 0; sequence < 4; ++sequence) {
    SCOPED_TRACE("sequence " + std::to_string(sequence));
    double mesa[2][16], layer[2][16];
    glutSetWindow(mesaWindow);
    onMesa::matrices(sequence, mesa[0], mesa[1]);
    glutSetWindow(layerWindow);
    onLayer::matrices(sequence, layer[0], layer[1]);
    glutSetWindow(mesaWindow);
    for (int m = 0; m < 2; ++m) {
      double largest = 0;
      for (double e : mesa[m]) largest = std::max(largest, std::fabs(e));
      for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(layer[m][i], mesa[m][i], 4 * 1.2e-7 * largest)
            << (m == 0 ? "modelview" : "projection") << " [" << i << "]";
    }
  }
}

}  // namespace
