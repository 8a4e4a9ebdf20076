// Frames drawn with the project's own meshes, compared with the pictures in
// tests/reference/: through each camera, and after a fixed run of input.
// On a difference the frame drawn and a picture of where it differs are
// left in the build folder.
//
// The software rasteriser compiles its drawing code for the processor at
// hand, so a frame is not the same to the bit everywhere; it is the same
// within the tolerance below on every x86-64 processor model tried
// (`make test-processors` checks a few). `make reference-pictures` redraws
// the references (the cases are then skipped, not passed); look at each
// before committing it.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <GL/glut.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/viewer_state.h"
#include "input/input.h"
#include "support/gl_test_support.h"

namespace {

// With its vector code on, the rasteriser takes other paths on processors
// with other vector extensions: a texel at a checker cell's border flips
// colour, 2 to 9 pixels a picture. Without it, what differs between
// processors is only how the lighting and the colour interpolation round.
// Read when the driver loads, so before main makes the window.
[[maybe_unused]] const bool plainRasteriser = setenv("GALLIUM_NOSSE", "1", 1) == 0;

struct PictureCase {
  const char* file;             // in tests/reference/
  std::function<void()> input;  // given after the first frame, before the one compared
};

void selectCamera(char key) { keyboard(static_cast<unsigned char>(key), 0, 0); }

// Turn for a known number of idle steps, drag along the cow's z axis, set it
// turning again (so the axis line shows) and step to the next camera.
void turnDragAndLookFromCamera1() {
  // The viewer's generator is never seeded, which is the same as a seed of 1.
  srand(1);
  keyboard('r', 0, 0);
  for (int step = 0; step < 30; ++step) idleRotate();
  keyboard('z', 0, 0);
  mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 400, 300);
  motion(420, 310);
  motion(450, 290);
  mouse(GLUT_LEFT_BUTTON, GLUT_UP, 450, 290);
  keyboard('r', 0, 0);
  keyboard('c', 0, 0);
}

const PictureCase cases[] = {
    {"view-from-camera-0.png", [] {}},
    {"view-from-camera-1.png", [] { selectCamera('1'); }},
    {"view-from-camera-2.png", [] { selectCamera('2'); }},
    {"view-from-camera-3.png", [] { selectCamera('3'); }},
    {"view-from-camera-4.png", [] { selectCamera('4'); }},
    {"cow-turned-30-steps-dragged-along-z-turning-from-camera-1.png", turnDragAndLookFromCamera1},
};

// Where a case leaves what it drew, and where that differs from its
// reference, for a person to look at.
std::string keptPath(const std::string& file, const char* what) {
  return std::string(PICTURE_OUTPUT_DIR) + "/" + file.substr(0, file.size() - 4) + "-" + what + ".png";
}

// Removes what an earlier run left for this case.
void forgetKept(const std::string& file) {
  std::filesystem::remove(keptPath(file, "actual"));
  std::filesystem::remove(keptPath(file, "difference"));
}

// Leaves the frame and, given the reference, the difference picture; the
// text names both files.
std::string keep(const std::string& file, const Image& actual, const Image* expected) {
  std::filesystem::create_directories(PICTURE_OUTPUT_DIR);
  std::string drawn = keptPath(file, "actual"), diff = keptPath(file, "difference");
  if (!writePng(actual, drawn)) return "\n  could not write " + drawn;
  std::string message = "\n  drawn:      " + drawn;
  if (!expected) return message;
  if (!writePng(differencePicture(*expected, actual), diff)) return message + "\n  could not write " + diff;
  return message + "\n  difference: " + diff + " (white where they differ)";
}

std::string sizeOf(const Image& image) { return std::to_string(image.width) + " x " + std::to_string(image.height); }

TEST(ReferencePictures, FramesMatchTheirReferences) {
  MeshFolder meshes(sourceText("data/cow.obj"), sourceText("data/camera.obj"));
  bool regenerate = std::getenv("VARNHOLT_REGENERATE_REFERENCES") != nullptr;
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.file);
    resetViewerState();
    // What the input prints is checked elsewhere.
    testing::internal::CaptureStdout();
    display();
    c.input();
    display();
    testing::internal::GetCapturedStdout();
    Image actual = backBufferImage();
    forgetKept(c.file);
    std::string path = sourcePath(std::string("tests/reference/") + c.file);
    if (regenerate) {
      EXPECT_TRUE(writePng(actual, path)) << "cannot write " << path;
      continue;
    }
    std::optional<Image> expected = readPng(path);
    if (!expected)
      ADD_FAILURE() << "no reference picture " << path << " (make reference-pictures draws it)"
                    << keep(c.file, actual, nullptr);
    else if (expected->width != actual.width || expected->height != actual.height)
      ADD_FAILURE() << "the frame is " << sizeOf(actual) << ", the reference " << path << " " << sizeOf(*expected)
                    << keep(c.file, actual, nullptr);
    else if (!withinRounding(*expected, actual))
      ADD_FAILURE() << "the frame differs from " << path << " by more than rounding: "
                    << differenceSummary(*expected, actual)
                    << " (pixels from the top left)" << keep(c.file, actual, &*expected);
  }
  if (regenerate) GTEST_SKIP() << "references redrawn in tests/reference/; look at each before committing";
}

}  // namespace
