// The real viewer driven as a user drives it: X key presses, clicks and drags
// on its window, checked through the lines it prints and the pixels it shows.
// Where things are on screen comes from the same scene built in this process.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/viewer_state.h"
#include "input/input.h"
#include "scene/scene.h"
#include "support/e2e_support.h"
#include "support/gl_test_support.h"
#include "support/scene_points.h"

namespace {

using Lines = std::vector<std::string>;

std::string at(const WindowPoint& p) {
  return "(" + std::to_string(p.x) + ", " + std::to_string(599 - p.y) + ")";
}

// The lit purple of the cow: blue and red well above green. Sky has no red,
// the ground and the checker little blue.
bool isCowPixel(const std::array<unsigned char, 3>& c) {
  return c[0] > 40 && c[2] > 40 && c[1] * 2 < c[0] && c[1] * 2 < c[2];
}

struct Centroid {
  double x = 0;
  double y = 0;
  int pixels = 0;
};

Centroid cowCentroid(const Image& image) {
  Centroid c;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (isCowPixel(image.at(x, y))) {
        c.x += x;
        c.y += y;
        ++c.pixels;
      }
  if (c.pixels) {
    c.x /= c.pixels;
    c.y /= c.pixels;
  }
  return c;
}

std::string currentDir() {
  char* path = getcwd(nullptr, 0);
  std::string dir = path ? path : ".";
  free(path);
  return dir;
}

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    // The same scene in this process tells where things show on screen.
    resetViewerState();
    display();
    viewer_ = std::make_unique<ViewerSession>(meshes_.path());
    ASSERT_TRUE(viewer_->waitForFirstFrame()) << viewer_->errorText();
    ASSERT_EQ(viewer_->nextLine(), "Pixel depth = 8 : 8 : 8");
  }

  // Keeps the picture of a failure where the build can find it.
  void TearDown() override {
    if (HasFailure() && viewer_) {
      const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
      std::string path = startDir_ + "/e2e-" + test->name() + ".ppm";
      if (viewer_->grab().savePpm(path)) std::printf("window saved to %s\n", path.c_str());
    }
  }

  Lines clickLines(const WindowPoint& p, int id) {
    return {"Left mouse click at " + at(p), "pixel = " + std::to_string(id)};
  }

  // Taken before the mesh folder becomes the working directory.
  const std::string startDir_ = currentDir();
  MeshFolder meshes_{cowBox(), markerBox()};
  std::unique_ptr<ViewerSession> viewer_;
};

TEST_F(EndToEnd, WindowHasItsPositionAndSize) {
  // No window manager runs on the test's X server: the window stands where
  // the program asked for it. Wine draws a Windows frame itself and puts
  // that there (104, 123 with Wine 8's frame): the drawing area is inside it.
  WindowGeometry g = viewer_->geometry();
  if (underWine()) {
    EXPECT_GE(g.x, 100);
    EXPECT_GE(g.y, 100);
  } else {
    EXPECT_EQ(g.x, 100);
    EXPECT_EQ(g.y, 100);
  }
  EXPECT_EQ(g.width, 800);
  EXPECT_EQ(g.height, 600);
}

struct KeyCase {
  char key;
  Lines printed;
};

TEST_F(EndToEnd, KeysPrintTheirLinesInOrder) {
  // Each silent key is followed by one whose line shows what it did.
  const KeyCase cases[] = {
      {' ', {"Toggle camera 0"}}, {'c', {"Toggle camera 1"}}, {'3', {}},
      {' ', {"Toggle camera 3"}}, {'9', {}},                  {'C', {}},
      {'c', {"Toggle camera 0"}}, {'4', {}},                  {' ', {"Toggle camera 4"}},
      {' ', {"Toggle camera 0"}}, {'x', {}},                  {'r', {"rotate on"}},
      {'y', {"rotate off"}},      {'z', {}},                  {'r', {"rotate on"}},
      {'r', {"rotate off"}},      {'q', {}},                  {'c', {"Toggle camera 1"}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "key '" << c.key << "'");
    viewer_->typeChar(c.key);
    EXPECT_EQ(viewer_->lines(c.printed.size()), c.printed);
  }
  EXPECT_EQ(viewer_->linesBeforeMark(), Lines{});
}

TEST_F(EndToEnd, EachCameraShowsADifferentPicture) {
  std::vector<Image> views{viewer_->grab()};
  for (char key : {'1', '2', '3', '4'}) {
    viewer_->typeChar(key);
    ASSERT_TRUE(viewer_->waitForChange(views.back())) << "no new picture after '" << key << "'";
    auto view = viewer_->waitForStill();
    ASSERT_TRUE(view);
    views.push_back(*view);
  }
  for (size_t i = 0; i < views.size(); ++i)
    for (size_t j = i + 1; j < views.size(); ++j) EXPECT_NE(views[i], views[j]) << "cameras " << i << ", " << j;
  // Back to the first: the same picture as at start.
  viewer_->typeChar('0');
  ASSERT_TRUE(viewer_->waitForChange(views.back()));
  EXPECT_EQ(viewer_->waitForStill(), views[0]);
}

struct ClickCase {
  const char* name;
  int camera;
  std::function<WindowPoint()> point;
  int id;
};

TEST_F(EndToEnd, ClicksReportThePositionAndTheObjectUnderThePointer) {
  const ClickCase cases[] = {
      {"sky", 0, [] { return WindowPoint{400, 3}; }, pickBackground},
      {"cow", 0, [] { return windowPointOf(cowToWorld({0, 0, 0})); }, pickCow},
      {"checker square", 0, [] { return windowPointOf({6, -0.1, 6}); }, pickChecker},
      {"ground", 0, [] { return windowPointOf({-30, -0.2, 0}); }, pickGround},
      {"marker of camera 3", 0, [] { return windowPointOf(markerCentre(3)); }, 4},
      {"marker of camera 0, from above", 4, [] { return windowPointOf(markerCentre(0)); }, 1},
      {"cow, from above", 4, [] { return windowPointOf(cowToWorld({0, 0, 0})); }, pickCow},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.camera != currentCamera) viewer_->typeChar(static_cast<char>('0' + c.camera));
    currentCamera = c.camera;
    WindowPoint p = c.point();
    viewer_->click(1, p.x, p.y);
    EXPECT_EQ(viewer_->lines(2), clickLines(p, c.id));
    // The right button reports press and release; the middle one nothing.
    viewer_->click(2, p.x, p.y);
    viewer_->click(3, p.x, p.y);
    EXPECT_EQ(viewer_->lines(2), Lines(2, "Right mouse click at " + at(p)));
  }
  EXPECT_EQ(viewer_->linesBeforeMark(), Lines{});
}

struct DragCase {
  char axisKey;
  int pixels;  // horizontal, split into steps
  int steps;
};

TEST_F(EndToEnd, DraggingMovesTheCowAlongItsChosenAxis) {
  // Vertical movement only reports.
  Image still = viewer_->grab();
  WindowPoint cow = windowPointOf(cowToWorld({0, 0, 0}));
  viewer_->movePointer(cow.x, cow.y);
  viewer_->pressButton(1);
  ASSERT_EQ(viewer_->lines(2), clickLines(cow, pickCow));
  viewer_->movePointer(cow.x, cow.y + 40);
  EXPECT_EQ(viewer_->nextLine(), "in drag (0, -40)");
  viewer_->releaseButton(1);
  EXPECT_EQ(viewer_->waitForStill(), still);

  const DragCase cases[] = {{'x', 50, 5}, {'z', -50, 2}, {'y', 25, 1}};
  for (const DragCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "axis " << c.axisKey << ", " << c.pixels << " px");
    viewer_->typeChar(c.axisKey);
    Image before = viewer_->grab();
    Centroid from = cowCentroid(before);
    WindowPoint start = windowPointOf(cowToWorld({0, 0, 0}));
    // The same drag in this process: where the cow should end up.
    double units = c.pixels / 25.0;
    translateCow(c.axisKey == 'x' ? units : 0, c.axisKey == 'y' ? units : 0, c.axisKey == 'z' ? units : 0);
    WindowPoint end = windowPointOf(cowToWorld({0, 0, 0}));

    viewer_->movePointer(start.x, start.y);
    viewer_->pressButton(1);
    ASSERT_EQ(viewer_->lines(2), clickLines(start, pickCow));
    for (int i = 1; i <= c.steps; ++i) {
      int dx = c.pixels * i / c.steps;
      viewer_->movePointer(start.x + dx, start.y);
      ASSERT_EQ(viewer_->nextLine(), "in drag (" + std::to_string(dx) + ", 0)");
    }
    viewer_->releaseButton(1);
    // Each step may show a frame of its own: wait for the cow to arrive.
    ASSERT_GT(from.pixels, 50);
    auto arrived = [&](const Image& now) {
      Centroid to = cowCentroid(now);
      return to.pixels > 50 && std::fabs(to.x - from.x - (end.x - start.x)) <= 3 &&
             std::fabs(to.y - from.y - (end.y - start.y)) <= 3;
    };
    if (!viewer_->waitForPicture(arrived)) {
      Centroid to = cowCentroid(viewer_->grab());
      FAIL() << "the cow moved by (" << to.x - from.x << ", " << to.y - from.y << ") pixels over " << to.pixels
             << " pixels, not by (" << end.x - start.x << ", " << end.y - start.y << ")";
    }
    // The cow is where it was dragged to, and no longer where it was.
    viewer_->click(1, end.x, end.y);
    EXPECT_EQ(viewer_->lines(2), clickLines(end, pickCow));
    viewer_->click(1, start.x, start.y);
    Lines left = viewer_->lines(2);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_NE(left[1], "pixel = 32");
  }
}

TEST_F(EndToEnd, RotationKeepsThePictureChangingUntilItIsSwitchedOff) {
  viewer_->typeChar('r');
  ASSERT_EQ(viewer_->nextLine(), "rotate on");
  Image last = viewer_->grab();
  // The longest the picture took to change while turning, on this machine
  // as busy as it is now.
  std::chrono::milliseconds slowest{0};
  for (int i = 0; i < 5; ++i) {
    auto since = std::chrono::steady_clock::now();
    auto next = viewer_->waitForChange(last);
    ASSERT_TRUE(next) << "the picture stood still after " << i << " changes";
    slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - since));
    last = *next;
  }
  // The viewer draws its first axis from the unseeded generator: so does
  // this process. The Windows C library's generator gives other numbers,
  // and so another axis, that this process cannot draw.
  std::optional<WindowPoint> white;
  if (!underWine()) {
    srand(1);
    randomAxis();
    rotating = true;
    white = visibleAxisPixel();
    ASSERT_TRUE(white) << "no place to click the axis line";
    viewer_->click(1, white->x, white->y);
    EXPECT_EQ(viewer_->lines(2), clickLines(*white, pickRotationAxis));
  }

  viewer_->typeChar('r');
  ASSERT_EQ(viewer_->nextLine(), "rotate off");
  // The frames on their way may still come; then the picture stands still
  // for many times as long as it took to change while turning.
  int quietMs = std::max(1000, 4 * static_cast<int>(slowest.count()));
  ASSERT_TRUE(viewer_->waitForStill(quietMs)) << "the picture kept changing";
  if (!white) return;
  // Once stopped the line is gone.
  viewer_->click(1, white->x, white->y);
  Lines afterStop = viewer_->lines(2);
  ASSERT_EQ(afterStop.size(), 2u);
  EXPECT_NE(afterStop[1], "pixel = 16777215");
}

TEST(EndToEndStart, AMissingCowEndsTheProgramWithStatus255) {
  MeshFolder meshes{cowBox(), markerBox()};
  ASSERT_EQ(std::remove((meshes.path() + "/cow.obj").c_str()), 0);
  ViewerSession viewer(meshes.path());
  EXPECT_EQ(viewer.waitForExit(), 255);
  EXPECT_EQ(viewer.errorText(), "Cannot open file: cow.obj exiting.\n");
  EXPECT_EQ(viewer.remainingLines(), Lines{"Pixel depth = 8 : 8 : 8"});
}

// The scene's own meshes show the first reference picture. Line ends and a
// Ctrl-Z are bytes like others: the cow with CR LF line ends, or with a
// Ctrl-Z in its first comment, draws the same frame and echoes nothing
// either.
TEST(EndToEndStart, TheFirstFrameIsTheReferenceAlsoWithCrLfLineEndsOrACtrlZ) {
  const std::string plain = sourceText("data/cow.obj"), camera = sourceText("data/camera.obj");
  std::string crlf;
  for (char c : plain) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string ctrlZ = "# \x1a\n" + plain;
  std::vector<Image> frames;
  ViewerStart start;
  // As the reference pictures are drawn.
  start.environment = {"GALLIUM_NOSSE=1"};
  for (const std::string* cow : std::initializer_list<const std::string*>{&plain, &crlf, &ctrlZ}) {
    SCOPED_TRACE(cow == &plain ? "plain" : cow == &crlf ? "CR LF" : "Ctrl-Z");
    MeshFolder meshes{*cow, camera};
    ViewerSession viewer(meshes.path(), ViewerSession::viewerBinary(), start);
    ASSERT_TRUE(viewer.waitForFirstFrame()) << viewer.errorText();
    auto frame = viewer.waitForStill();
    ASSERT_TRUE(frame);
    frames.push_back(*frame);
    EXPECT_EQ(viewer.linesBeforeMark(), Lines{"Pixel depth = 8 : 8 : 8"});
    EXPECT_EQ(viewer.errorText(), "");
  }
  std::optional<Image> reference = readPng(sourcePath("tests/reference/view-from-camera-0.png"));
  ASSERT_TRUE(reference);
  EXPECT_TRUE(withinRounding(*reference, frames[0])) << differenceSummary(*reference, frames[0]);
  EXPECT_TRUE(frames[1] == frames[0]) << "CR LF";
  EXPECT_TRUE(frames[2] == frames[0]) << "Ctrl-Z";
}

}  // namespace
