// The keyboard, mouse, motion and idle callbacks called directly, on the real
// GL window: what each does to the viewer state and what it prints.
#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <GL/glut.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/viewer_state.h"
#include "input/input.h"
#include "support/gl_test_support.h"
#include "support/scene_points.h"

// Counts the redisplay requests that the callbacks make. Defined here, it is
// the one the viewer's code calls; the toolkit's own still does the work.
int redisplayRequests;
// RTLD_NEXT finds the definition that comes after this one in the library search order, so the
// call is passed on instead of recursing into itself. This needs GLUT to be linked as a shared
// library. The lookup runs once, on the first call, because the pointer is static.
void glutPostRedisplay() {
  ++redisplayRequests;
  static auto toolkits = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "glutPostRedisplay"));
  toolkits();
}

namespace {

// Model x spans 1 unit (world z after the placement), z spans 2 (world x).
std::string printedBy(const std::function<void()>& action) {
  // googletest allows one stdout capture at a time, so the action must call the callbacks directly
  // and never go through printedBy, pressed, mouseEvent or movedTo. Fetching the text also ends
  // the capture.
  testing::internal::CaptureStdout();
  action();
  return testing::internal::GetCapturedStdout();
}

std::string pressed(unsigned char key) {
  return printedBy([key] { keyboard(key, 0, 0); });
}

std::string mouseEvent(int button, int state, int x, int y) {
  return printedBy([=] { mouse(button, state, x, y); });
}

std::string movedTo(int x, int y) {
  return printedBy([=] { motion(x, y); });
}

// The matrices are stored column by column, so column c starts at element 4 * c. Columns 0 to 2
// are the cow's own axes and column 3 is its origin, in elements 12, 13 and 14.
Vec3 column(const Mat4& m, int c) { return {m[4 * c], m[4 * c + 1], m[4 * c + 2]}; }

void expectNear(const Vec3& actual, const Vec3& expected, double tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Gives a + s * b, the point reached from a after s steps of b. The drag tests use it with b as a
// column of the cow matrix, so s counts units along that axis.
Vec3 plus(const Vec3& a, double s, const Vec3& b) { return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z}; }

// The axis that three draws of rand give: each divided by the length.
Vec3 axisOf(double x, double y, double z) {
  // Dividing by the length cancels any positive factor common to all three, so raw rand values can
  // be passed in without scaling them to 0..1 first. Three zeros would give NaN.
  double length = std::sqrt(x * x + y * y + z * z);
  return {x / length, y / length, z / length};
}

class InputTest : public testing::Test {
 protected:
  // googletest builds a new fixture for each test, so meshes_ exists before this reset runs and
  // lives until the test is over. Without the reset, the globals would carry one test's camera,
  // axis and matrix into the next.
  void SetUp() override { resetViewerState(); }
  MeshFolder meshes_{cowBox(), markerBox()};
};

// ---- Keyboard ----

struct CameraKeyCase {
  unsigned char key;
  // The camera set before the key is pressed, and the one expected after it. There are five
  // cameras, 0 to 4, so a step from 4 wraps to 0, and the digits 5 to 9 select camera 0.
  int before;
  int after;
  const char* printed;
};

TEST_F(InputTest, CameraKeysStepSelectAndWrap) {
  const CameraKeyCase cases[] = {
      {' ', 0, 1, "Toggle camera 0\n"}, {' ', 4, 0, "Toggle camera 4\n"}, {'c', 0, 1, "Toggle camera 0\n"},
      {'c', 3, 4, "Toggle camera 3\n"}, {'c', 4, 0, "Toggle camera 4\n"}, {'0', 2, 0, ""},
      {'3', 0, 3, ""},                  {'4', 1, 4, ""},                  {'5', 2, 0, ""},
      {'6', 2, 0, ""},                  {'7', 2, 0, ""},                  {'8', 2, 0, ""},
      {'9', 2, 0, ""},                  {'C', 2, 2, ""},                  {'X', 2, 2, ""},
      {'R', 2, 2, ""},                  {'x', 3, 3, ""},                  {'q', 3, 3, ""},
      {'\r', 1, 1, ""},                 {27, 1, 1, ""},
  };
  // The first frame has to be drawn before the keys can change the camera; until then every key
  // tried leaves it at 0, as BeforeTheFirstFrameEveryKeyLeavesCameraZero checks.
  display();
  for (const CameraKeyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << static_cast<int>(c.key) << " on camera " << c.before);
    currentCamera = c.before;
    // Starting from axis 1 makes the effect of 'x' visible, since it selects axis 0, and shows
    // that the other keys here leave the axis alone.
    dragAxis = 1;
    EXPECT_EQ(pressed(c.key), c.printed);
    EXPECT_EQ(currentCamera, c.after);
    EXPECT_EQ(dragAxis, c.key == 'x' ? 0 : 1);
    EXPECT_FALSE(rotating);
  }
}

TEST_F(InputTest, FivePressesVisitEveryCameraAndComeBack) {
  display();
  for (unsigned char key : {' ', 'c'}) {
    SCOPED_TRACE(testing::Message() << "key '" << key << "'");
    std::string printed;
    for (int i = 0; i < 5; ++i) printed += pressed(key);
    // The text names the camera being left, not the one arrived at: the first press prints 0 and
    // moves to 1, the fifth prints 4 and moves back to 0. The second key therefore starts from
    // camera 0 again without a reset.
    EXPECT_EQ(printed, "Toggle camera 0\nToggle camera 1\nToggle camera 2\nToggle camera 3\nToggle camera 4\n");
    EXPECT_EQ(currentCamera, 0);
  }
}

// There is deliberately no display() here. The last two checks confirm that no key drew a frame or
// filled the camera list by itself.
TEST_F(InputTest, BeforeTheFirstFrameEveryKeyLeavesCameraZero) {
  for (unsigned char key : std::string(" c0123456789xyzCq")) {
    SCOPED_TRACE(testing::Message() << "key '" << key << "'");
    std::string printed = pressed(key);
    EXPECT_EQ(currentCamera, 0);
    if (key == ' ' || key == 'c') {
      EXPECT_EQ(printed, "Toggle camera 0\n");
    }
  }
  EXPECT_TRUE(cameraViews.empty());
  EXPECT_EQ(frameCount, 0);
}

struct DragAxisKeyCase {
  unsigned char key;
  // Whether the rotation is switched on before the key is pressed. Only then does the key print
  // that it went off.
  bool turning;
  int axis;
  const char* printed;
};

TEST_F(InputTest, AxisKeysChooseTheDragAxisAndStopTheRotation) {
  const DragAxisKeyCase cases[] = {
      {'x', false, 0, ""},           {'y', false, 1, ""},           {'z', false, 2, ""},
      {'x', true, 0, "rotate off\n"}, {'y', true, 1, "rotate off\n"}, {'z', true, 2, "rotate off\n"},
  };
  display();
  for (const DragAxisKeyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "key '" << c.key << "'" << (c.turning ? " while turning" : ""));
    // Starts from a different axis than the one expected, 1 for 'x', 2 for 'y' and 0 for 'z', so a
    // key that did nothing would fail the check.
    dragAxis = (c.axis + 1) % 3;
    if (c.turning) {
      // This relies on the previous case having left the rotation off; 'r' is a toggle and would
      // otherwise print "rotate off".
      ASSERT_EQ(pressed('r'), "rotate on\n");
    }
    EXPECT_EQ(pressed(c.key), c.printed);
    EXPECT_EQ(dragAxis, c.axis);
    EXPECT_FALSE(rotating);
  }
}

TEST_F(InputTest, RotationKeyTogglesAndDrawsAFreshAxisEachSwitchOn) {
  display();
  // The viewer never seeds rand, so it draws the sequence of the default seed 1.
  srand(1);
  std::vector<double> draws;
  for (int i = 0; i < 9; ++i) draws.push_back(rand());
  // Seeding again rewinds the sequence, so the viewer draws the same nine numbers just recorded.
  // Switch-on 0 uses draws 0 to 2, switch-on 1 uses 3 to 5 and switch-on 2 uses 6 to 8, which
  // holds only if nothing else calls rand in between.
  srand(1);
  Mat4 turned = cowMatrix;
  for (int on = 0; on < 3; ++on) {
    SCOPED_TRACE(testing::Message() << "switch-on " << on);
    EXPECT_EQ(pressed('r'), "rotate on\n");
    EXPECT_TRUE(rotating);
    Vec3 expected = axisOf(draws[3 * on], draws[3 * on + 1], draws[3 * on + 2]);
    EXPECT_DOUBLE_EQ(rotAxis.x, expected.x);
    EXPECT_DOUBLE_EQ(rotAxis.y, expected.y);
    EXPECT_DOUBLE_EQ(rotAxis.z, expected.z);
    // Switching on keeps the orientation reached so far.
    EXPECT_EQ(cowMatrix, turned);
    // Ten steps of two degrees turn the cow by 20 degrees, so that the comparisons after switching
    // off and after the next switch-on are made with an orientation that a reset would visibly
    // change.
    for (int i = 0; i < 10; ++i) idleRotate();
    turned = cowMatrix;
    EXPECT_EQ(pressed('r'), "rotate off\n");
    EXPECT_FALSE(rotating);
    EXPECT_DOUBLE_EQ(rotAxis.x, expected.x);
    EXPECT_EQ(cowMatrix, turned);
  }
}

// ---- Redisplay requests ----

struct RedisplayCase {
  const char* name;
  // Calls the callbacks directly, because the test runs it inside printedBy, which is already
  // capturing.
  std::function<void()> action;
  int redisplays;
};

TEST_F(InputTest, EveryEventAsksForOneRedisplay) {
  // The cases run in order and share state: the idle step falls between the two presses of 'r',
  // and the motion between left press and release. The "nothing" case shows that the counter stays
  // at 0 when no callback runs.
  const RedisplayCase cases[] = {
      {"nothing", [] {}, 0},
      {"space", [] { keyboard(' ', 0, 0); }, 1},
      {"c", [] { keyboard('c', 0, 0); }, 1},
      {"3", [] { keyboard('3', 0, 0); }, 1},
      {"9", [] { keyboard('9', 0, 0); }, 1},
      {"x", [] { keyboard('x', 0, 0); }, 1},
      {"r", [] { keyboard('r', 0, 0); }, 1},
      {"idle step", [] { idleRotate(); }, 1},
      {"r again", [] { keyboard('r', 0, 0); }, 1},
      {"C", [] { keyboard('C', 0, 0); }, 1},
      {"q", [] { keyboard('q', 0, 0); }, 1},
      {"left press", [] { mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 400, 300); }, 1},
      {"motion", [] { motion(410, 300); }, 1},
      {"left release", [] { mouse(GLUT_LEFT_BUTTON, GLUT_UP, 410, 300); }, 1},
      {"right press", [] { mouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 10, 10); }, 1},
      {"right release", [] { mouse(GLUT_RIGHT_BUTTON, GLUT_UP, 10, 10); }, 1},
      {"middle press", [] { mouse(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 10, 10); }, 1},
      {"wheel", [] { mouse(3, GLUT_DOWN, 10, 10); }, 1},
  };
  display();
  for (const RedisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so requests made by display() or by earlier cases are not counted.
    redisplayRequests = 0;
    printedBy(c.action);
    EXPECT_EQ(redisplayRequests, c.redisplays);
  }
}

// ---- Mouse ----

struct MouseCase {
  const char* name;
  int button;
  int state;
  int x;
  // Counted from the top of the window, as GLUT reports it. The viewer prints and stores 599 - y
  // instead, so 456 becomes 143.
  int y;
  const char* printed;
  bool startsDrag;
};

TEST_F(InputTest, MouseEventsReportWithTheFlippedY) {
  const MouseCase cases[] = {
      {"left press, top-left", GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0, "Left mouse click at (0, 599)\npixel = 0\n", true},
      {"left press, bottom-left", GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 599, "Left mouse click at (0, 0)\npixel = 34\n",
       true},
      {"left release", GLUT_LEFT_BUTTON, GLUT_UP, 0, 599, "", false},
      {"right press, top-left", GLUT_RIGHT_BUTTON, GLUT_DOWN, 0, 0, "Right mouse click at (0, 599)\n", false},
      {"right release, bottom-left", GLUT_RIGHT_BUTTON, GLUT_UP, 0, 599, "Right mouse click at (0, 0)\n", false},
      {"right press, inside", GLUT_RIGHT_BUTTON, GLUT_DOWN, 123, 456, "Right mouse click at (123, 143)\n", false},
      {"middle press", GLUT_MIDDLE_BUTTON, GLUT_DOWN, 5, 5, "", false},
      {"middle release", GLUT_MIDDLE_BUTTON, GLUT_UP, 5, 5, "", false},
      {"wheel up", 3, GLUT_DOWN, 5, 5, "", false},
      {"wheel down", 4, GLUT_UP, 5, 5, "", false},
  };
  display();
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // -7 is a value that no case can produce, since the coordinates here run from 0 to 599.
    // Finding it afterwards proves that the event did not write the variable.
    clickX = clickY = lastX = -7;
    int framesBefore = frameCount;
    EXPECT_EQ(mouseEvent(c.button, c.state, c.x, c.y), c.printed);
    // The picking pass must switch its mode off again before the callback returns, or later frames
    // would be drawn in pick mode.
    EXPECT_EQ(pickMode, 0);
    // Only the left press draws: its picking pass.
    EXPECT_EQ(frameCount, framesBefore + (c.startsDrag ? 1 : 0));
    EXPECT_EQ(clickX, c.startsDrag ? c.x : -7);
    EXPECT_EQ(clickY, c.startsDrag ? 599 - c.y : -7);
    EXPECT_EQ(lastX, c.startsDrag ? c.x : -7);
  }
}

struct PickCase {
  const char* name;
  int camera;
  // A function rather than a value, so the point is worked out when its case runs, after display()
  // and the camera change, and not while the table is built.
  std::function<Vec3()> worldPoint;
  // A marker's id is its camera's number plus one: the marker of camera 3 has id 4.
  int id;
};

TEST_F(InputTest, LeftPressPrintsThePickIdUnderThePointer) {
  const PickCase cases[] = {
      {"cow", 0, [] { return cowToWorld({0, 0, 0}); }, pickCow},
      {"checker square", 0, [] { return Vec3{6, -0.1, 6}; }, pickChecker},
      {"ground beyond the square", 0, [] { return Vec3{-30, -0.2, 0}; }, pickGround},
      {"marker of camera 3", 0, [] { return markerCentre(3); }, 4},
      {"marker of camera 0, seen from above", 4, [] { return markerCentre(0); }, 1},
      {"marker of camera 1, seen from above", 4, [] { return markerCentre(1); }, 2},
      {"marker of camera 2, seen from above", 4, [] { return markerCentre(2); }, 3},
      {"cow, seen from above", 4, [] { return cowToWorld({0, 0, 0}); }, pickCow},
  };
  display();
  for (const PickCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The camera has to be set before the point is projected, so that the projection and the click
    // use the same view.
    currentCamera = c.camera;
    WindowPoint p = windowPointOf(c.worldPoint());
    // A point outside the 800 by 600 window has no pixel to click on, so the test stops here
    // instead of reporting a misleading id.
    ASSERT_TRUE(p.x >= 0 && p.x < 800 && p.y >= 0 && p.y < 600) << p.x << ", " << p.y;
    EXPECT_EQ(mouseEvent(GLUT_LEFT_BUTTON, GLUT_DOWN, p.x, p.y),
              "Left mouse click at (" + std::to_string(p.x) + ", " + std::to_string(599 - p.y) + ")\npixel = " +
                  std::to_string(c.id) + "\n");
  }
}

TEST_F(InputTest, LeftPressOnTheRotationAxisLinePrintsWhite) {
  display();
  ASSERT_EQ(pressed('r'), "rotate on\n");
  // Outside the cow box, on the part of the line nearer the camera.
  WindowPoint onLine = windowPointOf(cowToWorld({3.5 * rotAxis.x, 3.5 * rotAxis.y, 3.5 * rotAxis.z}));
  // A negative x means "not found yet". It also ends both search loops below at the first hit.
  WindowPoint white{-1, -1};
  // The line is thin and the projected point is rounded to a pixel, so the point itself may miss
  // it. The 5 by 5 pixels around it are searched; pickIdAt takes y counted from the bottom, hence
  // the flip.
  for (int dy = -2; dy <= 2 && white.x < 0; ++dy)
    for (int dx = -2; dx <= 2 && white.x < 0; ++dx)
      if (pickIdAt(onLine.x + dx, 599 - (onLine.y + dy)) == pickRotationAxis) white = {onLine.x + dx, onLine.y + dy};
  ASSERT_GE(white.x, 0) << "no white line pixel near " << onLine.x << ", " << onLine.y;
  std::string where = "Left mouse click at (" + std::to_string(white.x) + ", " + std::to_string(599 - white.y) + ")\n";
  // 16777215 is 2^24 - 1, all three colour bytes at 255.
  EXPECT_EQ(mouseEvent(GLUT_LEFT_BUTTON, GLUT_DOWN, white.x, white.y), where + "pixel = 16777215\n");
  ASSERT_EQ(pressed('r'), "rotate off\n");
  // The same pixel must give another id once the rotation is off, which shows that the line is
  // there only while the cow turns.
  EXPECT_NE(mouseEvent(GLUT_LEFT_BUTTON, GLUT_DOWN, white.x, white.y), where + "pixel = 16777215\n");
}

// ---- Drag ----

struct DragCase {
  const char* name;
  std::vector<int> pointerX;  // motion events after a left press at x = 400
  double units;               // expected move along the drag axis
};

// Each motion event moves the cow by the distance from the previous pointer x, so only the end
// point matters: 480 and then 450 gives 80 / 25 = 3.2 units forward and 30 / 25 = 1.2 back, 2 in
// all.
TEST_F(InputTest, HorizontalDragMovesOneUnitPer25PixelsAlongTheCowsAxis) {
  const DragCase cases[] = {
      {"50 px right in one event", {450}, 2},
      {"50 px right in halves", {425, 450}, 2},
      {"50 px right in ten steps", {405, 410, 415, 420, 425, 430, 435, 440, 445, 450}, 2},
      {"50 px right in odd pieces", {401, 433, 450}, 2},
      {"overshoot and back to 50 px right", {480, 450}, 2},
      {"50 px left", {350}, -2},
      {"50 px left in steps", {390, 370, 350}, -2},
      {"out and back", {500, 400}, 0},
      {"one pixel", {401}, 0.04},
  };
  display();
  for (unsigned char key : {'x', 'y', 'z'}) {
    int axis = key - 'x';
    for (const DragCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "axis " << key << ", " << c.name);
      pressed(key);
      // The cow is not put back between cases, so each one measures from where the last left it.
      Mat4 start = cowMatrix;
      mouseEvent(GLUT_LEFT_BUTTON, GLUT_DOWN, 400, 300);
      for (int x : c.pointerX) movedTo(x, 300);
      mouseEvent(GLUT_LEFT_BUTTON, GLUT_UP, c.pointerX.back(), 300);
      // The cow's own axes: they stay as they were, the origin moves along one.
      for (int a = 0; a < 3; ++a) expectNear(column(cowMatrix, a), column(start, a), 1e-6);
      expectNear(column(cowMatrix, 3), plus(column(start, 3), c.units, column(start, axis)), 1e-5);
    }
  }
}

TEST_F(InputTest, MotionPrintsTheOffsetFromTheLastLeftPress) {
  display();
  mouseEvent(GLUT_LEFT_BUTTON, GLUT_DOWN, 100, 200);
  // The printed offset is the total since the press, with y growing upwards: from y 200 to 180 is
  // 399 to 419, so 20. The cow's move, by contrast, is taken from event to event.
  EXPECT_EQ(movedTo(130, 180), "in drag (30, 20)\n");
  EXPECT_EQ(movedTo(90, 250), "in drag (-10, -50)\n");
  // A right press starts no drag: offsets still count from the left press.
  mouseEvent(GLUT_RIGHT_BUTTON, GLUT_DOWN, 300, 300);
  EXPECT_EQ(movedTo(300, 300), "in drag (200, -100)\n");
}

TEST_F(InputTest, VerticalDragMovesNothing) {
  display();
  Mat4 start = cowMatrix;
  mouseEvent(GLUT_LEFT_BUTTON, GLUT_DOWN, 400, 300);
  EXPECT_EQ(movedTo(400, 250), "in drag (0, 50)\n");
  EXPECT_EQ(movedTo(400, 590), "in drag (0, -290)\n");
  // The vertical distance is printed but not used for the move; x stays at 400, so each step along
  // the drag axis is zero.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(cowMatrix[i], start[i], 1e-6) << "element " << i;
}

TEST_F(InputTest, MotionBeforeAnyPressCountsFromZero) {
  display();
  Mat4 start = cowMatrix;
  // After the reset the press position and the last x are all 0 and the drag axis is x. The
  // pointer at (25, 589) thus counts as 25 px right and 599 - 589 = 10 up, and moves the cow one
  // unit along its first axis.
  EXPECT_EQ(movedTo(25, 589), "in drag (25, 10)\n");
  expectNear(column(cowMatrix, 3), plus(column(start, 3), 1, column(start, 0)), 1e-5);
}

TEST_F(InputTest, WhileTurningADragMovesNothingButFollowsThePointer) {
  display();
  pressed('r');
  Mat4 start = cowMatrix;
  mouseEvent(GLUT_LEFT_BUTTON, GLUT_DOWN, 400, 300);
  EXPECT_EQ(movedTo(450, 300), "in drag (50, 0)\n");
  EXPECT_EQ(movedTo(500, 300), "in drag (100, 0)\n");
  // An exact comparison is possible because only idleRotate turns the cow, and it is not called
  // here.
  EXPECT_EQ(cowMatrix, start);
  EXPECT_EQ(lastX, 500);
  // Stopping mid-drag: the next step counts from where the pointer was.
  EXPECT_EQ(pressed('x'), "rotate off\n");
  // From 500 to 525 is 25 px, one unit. Had the last x stayed at 400 during the rotation, the cow
  // would jump by 5 units.
  movedTo(525, 300);
  expectNear(column(cowMatrix, 3), plus(column(start, 3), 1, column(start, 0)), 1e-5);
}

TEST_F(InputTest, DragWithAnotherButtonStepsFromTheLastRecordedX) {
  display();
  Mat4 start = cowMatrix;
  mouseEvent(GLUT_LEFT_BUTTON, GLUT_DOWN, 100, 300);
  movedTo(200, 300);
  mouseEvent(GLUT_LEFT_BUTTON, GLUT_UP, 200, 300);
  // A right press does not record its x, so the next motion is measured from 200: 110 px or 4.4
  // units, on top of the 4 of the left drag. If it did record it, the total would be 4.4 instead
  // of 8.4.
  mouseEvent(GLUT_RIGHT_BUTTON, GLUT_DOWN, 300, 300);
  movedTo(310, 300);
  // 100 px, then a jump of 110 px from the last motion to the first right-drag event.
  expectNear(column(cowMatrix, 3), plus(column(start, 3), 8.4, column(start, 0)), 1e-5);
}

// ---- Idle rotation ----

// m times OpenGL's rotation by degrees about the unit axis u, in double.
Mat4 rotatedAbout(const Mat4& m, const Vec3& u, double degrees) {
  // The axis must have length 1, or the matrix below is no pure rotation. The entries are
  // r[row][column], unlike the column-by-column layout of Mat4.
  double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a), t = 1 - c;
  const double r[3][3] = {{t * u.x * u.x + c, t * u.x * u.y - s * u.z, t * u.x * u.z + s * u.y},
                          {t * u.x * u.y + s * u.z, t * u.y * u.y + c, t * u.y * u.z - s * u.x},
                          {t * u.x * u.z - s * u.y, t * u.y * u.z + s * u.x, t * u.z * u.z + c}};
  // Starting from a copy keeps the translation and the bottom row. The rotation is multiplied on
  // the right, so it turns about an axis given in the cow's own coordinates: 90 degrees about z
  // makes the new first column the old second one.
  Mat4 out = m;
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row)
      out[4 * col + row] = m[row] * r[0][col] + m[4 + row] * r[1][col] + m[8 + row] * r[2][col];
  return out;
}

// Applies only the upper 3 by 3 part and leaves out the translation, so it is meant for
// directions, not for points.
Vec3 direction(const Mat4& m, const Vec3& v) {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
          m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

TEST_F(InputTest, IdleStepsTurnTwoDegreesAboutTheAxisAndComeBackAfter180) {
  display();
  srand(1);
  // Sets the axis without pressing 'r', so idleRotate is tested on its own: it turns the cow by
  // one step whether or not the rotation is switched on.
  randomAxis();
  const Mat4 start = cowMatrix;
  const Vec3 worldAxis = direction(start, rotAxis);
  for (int step = 1; step <= 180; ++step) {
    idleRotate();
    SCOPED_TRACE(testing::Message() << "after step " << step);
    // The model origin stays put: the translation column does not change.
    ASSERT_EQ(cowMatrix[12], start[12]);
    ASSERT_EQ(cowMatrix[13], start[13]);
    ASSERT_EQ(cowMatrix[14], start[14]);
    // Checks the steps 1, 45, 46, 90, 91, 135, 136 and 180, that is each quarter turn and the step
    // after it, along with the very first one.
    if (step % 45 == 1 || step % 45 == 0) {
      // Computed from the start in one go rather than from the previous step, so rounding errors
      // that pile up over the steps count against the tolerance.
      Mat4 expected = rotatedAbout(start, rotAxis, 2.0 * step);
      for (int i = 0; i < 16; ++i) EXPECT_NEAR(cowMatrix[i], expected[i], 1e-5) << "element " << i;
      // The white axis line lies on the rotation axis, so it stays in place.
      expectNear(direction(cowMatrix, rotAxis), worldAxis, 1e-5);
    }
  }
  // 180 steps of 2 degrees make a full turn.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(cowMatrix[i], start[i], 1e-5) << "element " << i;
}

TEST_F(InputTest, StepsBeforeTheFirstFrameLeaveNoTrace) {
  // Gives the step a valid axis, so that the matrix stays unchanged because no frame has been
  // drawn and not for want of an axis.
  rotAxis = {0, 0, 1};
  idleRotate();
  translateCow(1, 2, 3);
  EXPECT_EQ(cowMatrix, Mat4{});
  display();
  // The first frame puts the cow at its starting place; a kept translation by (1, 2, 3) would show
  // up in these two elements.
  EXPECT_DOUBLE_EQ(cowMatrix[13], 0.5);
  EXPECT_DOUBLE_EQ(cowMatrix[14], -8);
}

TEST_F(InputTest, RandomAxisIsAlwaysAFiniteUnitVectorInThePositiveOctant) {
  srand(1);
  for (int i = 0; i < 100000; ++i) {
    randomAxis();
    const double c[3] = {rotAxis.x, rotAxis.y, rotAxis.z};
    // Three zero draws would divide zero by zero, and the resulting NaN fails the isfinite check.
    // The components cannot be negative because rand never returns a negative number. ASSERT stops
    // at the first bad draw instead of reporting up to 100000 of them.
    for (double v : c) ASSERT_TRUE(std::isfinite(v) && v >= 0 && v <= 1) << "draw " << i << ": " << v;
    ASSERT_NEAR(c[0] * c[0] + c[1] * c[1] + c[2] * c[2], 1.0, 1e-12) << "draw " << i;
  }
}

}  // namespace
