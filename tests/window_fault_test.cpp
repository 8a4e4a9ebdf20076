// Window faults: a zero-height window, a window resized by the window system,
// a window closed or destroyed by another client, the X server going away
// under the viewer, and input arriving as fast as X delivers it. Where the
// real viewer's answers are checked, the same events fed to the same
// callbacks in this process say what they must be.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <GL/glut.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/viewer_state.h"
#include "input/input.h"
#include "support/e2e_support.h"
#include "support/gl_test_support.h"
#include "support/scene_points.h"
#include "torus_mesh.h"

namespace {

using Lines = std::vector<std::string>;

// Xlib ends a program whose X connection is lost with one of two messages:
// "broken" when the write that found it failed with EPIPE, and "fatal IO
// error" naming the error (and, on a line of its own, how many requests
// had gone) when a read or another write failed first, which of the two
// depending on where the viewer was when the server went. It is the last
// thing written. A GL driver that loses the server while it makes the
// window's drawable may say so first, on a line of its own (Mesa 25:
// "failed to create drawable").
testing::AssertionResult endsAsXlibDoes(const std::string& errors, const std::string& display) {
  const std::string broken = "X connection to " + display + " broken";
  const std::string fatal = "XIO:  fatal IO error ";
  const std::string server = " on X server \"" + display + "\"";
  std::vector<std::string> lines;
  std::istringstream in(errors);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  auto endsWith = [&](size_t count) {
    if (lines.size() < count) return false;
    const std::string& first = lines[lines.size() - count];
    if (count == 1) return first.rfind(broken, 0) == 0;
    return first.rfind(fatal, 0) == 0 && first.find(server) != std::string::npos &&
           lines.back().rfind("      after ", 0) == 0;
  };
  if (endsWith(1) || endsWith(2)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "not Xlib's ending for " << display << ": " << errors;
}

TEST(ZeroHeight, LeavesAFiniteProjection) {
  resetViewerState();
  reshape(800, 0);
  GLdouble projection[16];
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  for (double e : projection) EXPECT_TRUE(std::isfinite(e));
  EXPECT_EQ(windowHeight, 0);
  resetViewerState();
}

// The viewer, started in a folder of box meshes, with its first frame shown.
class RealViewer : public testing::Test {
 protected:
  void SetUp() override {
    resetViewerState();
    display();
    viewer = std::make_unique<ViewerSession>(meshes.path());
    ASSERT_TRUE(viewer->waitForFirstFrame()) << viewer->errorText();
    ASSERT_EQ(viewer->nextLine(), "Pixel depth = 8 : 8 : 8");
  }
  void TearDown() override { resetViewerState(); }

  MeshFolder meshes{cowBox(), markerBox()};
  std::unique_ptr<ViewerSession> viewer;
};

struct Size {
  int width;
  int height;
};

void PrintTo(const Size& s, std::ostream* out) { *out << s.width << " x " << s.height; }

class Resized : public RealViewer, public testing::WithParamInterface<Size> {};

// After the window system resizes the window, clicks report positions
// flipped with the new height and the ids of what is drawn there now.
TEST_P(Resized, PicksWithTheNewSize) {
  Size size = GetParam();
  viewer->resizeWindow(size.width, size.height);
  std::optional<Image> still;
  for (int tries = 0; tries < 50 && !(still && still->width == size.width && still->height == size.height); ++tries)
    still = viewer->waitForStill();
  ASSERT_TRUE(still && still->width == size.width && still->height == size.height);

  // The cow's origin and one point of each other object that shows, found
  // by picking in this process.
  reshape(size.width, size.height);
  struct Target {
    WindowPoint at;
    int id;
  };
  WindowPoint cow = windowPointOf(cowToWorld({0, 0, 0}));
  std::vector<Target> targets = {{cow, pickIdAt(cow.x, size.height - 1 - cow.y)}};
  EXPECT_EQ(targets[0].id, pickCow);
  for (int y = 5; y < size.height; y += 37)
    for (int x = 5; x < size.width; x += 37) {
      int id = pickIdAt(x, size.height - 1 - y);
      bool known = false;
      for (const Target& t : targets) known = known || t.id == id;
      if (!known) targets.push_back({{x, y}, id});
    }
  ASSERT_GE(targets.size(), 4u);
  for (const Target& t : targets) {
    viewer->click(1, t.at.x, t.at.y);
    Lines expected = {"Left mouse click at (" + std::to_string(t.at.x) + ", " +
                          std::to_string(size.height - 1 - t.at.y) + ")",
                      "pixel = " + std::to_string(t.id)};
    EXPECT_EQ(viewer->lines(2), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Resized, testing::Values(Size{300, 600}, Size{640, 400}),
                         [](const testing::TestParamInfo<Size>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

class SizedAsItMaps : public testing::TestWithParam<Size> {};

// A window manager that sizes the window as it maps it (a tiling one, or one
// on a screen smaller than the window): the first picture is the scene drawn
// at that size, and the first click on the cow picks the cow.
TEST_P(SizedAsItMaps, TheFirstPictureAndPickCoverTheWindow) {
  Size size = GetParam();
  MeshFolder meshes(sourceText("data/cow.obj"), sourceText("data/camera.obj"));
  Image expected = firstFrameAtSize(size.width, size.height);
  ViewerStart start;
  start.widthAtMap = size.width;
  start.heightAtMap = size.height;
  ViewerSession viewer(meshes.path(), ViewerSession::viewerBinary(), start);
  ASSERT_TRUE(viewer.waitForFirstFrame()) << viewer.errorText();
  std::optional<Image> first = viewer.waitForStill();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->width, size.width);
  ASSERT_EQ(first->height, size.height);
  EXPECT_TRUE(withinRounding(expected, *first)) << differenceSummary(expected, *first);

  display();
  reshape(size.width, size.height);
  WindowPoint cow = windowPointOf(cowToWorld({0, 0, 0}));
  viewer.click(1, cow.x, cow.y);
  Lines expectedLines = {"Pixel depth = 8 : 8 : 8",
                         "Left mouse click at (" + std::to_string(cow.x) + ", " +
                             std::to_string(size.height - 1 - cow.y) + ")",
                         "pixel = 32"};
  EXPECT_EQ(viewer.lines(3), expectedLines);
  resetViewerState();
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizedAsItMaps, testing::Values(Size{1276, 984}, Size{640, 450}),
                         [](const testing::TestParamInfo<Size>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// A pick made before the first frame, after the window grew past the size it
// was made with, reads the window at its new size: here at the centres of
// the markers that show above the first 600 rows, where a frame of the old
// size holds nothing.
TEST(SizedBeforeTheFirstFrame, APickCoversTheWholeWindow) {
  const int width = 1276, height = 984;
  MeshFolder meshes(cowBox(), markerBox());
  struct Target {
    int x, y;  // framebuffer pixel, from the bottom left
    int id;
  };
  std::vector<Target> targets;
  {
    FreshWindow made(width, height);
    display();
    for (int camera = 1; camera < 5; ++camera) {
      WindowPoint p = windowPointOf(markerCentre(camera));
      int y = height - 1 - p.y;
      if (p.x >= 0 && p.x < width && y >= 600 && y < height && pickIdAt(p.x, y) == cameraPickId(camera))
        targets.push_back({p.x, y, cameraPickId(camera)});
    }
  }
  ASSERT_FALSE(targets.empty()) << "no marker shows above the first 600 rows";
  for (const Target& t : targets) {
    FreshWindow window(800, 600);
    window.resizeThroughXServer(width, height);
    EXPECT_EQ(pickIdAt(t.x, t.y), t.id) << "at " << t.x << ", " << t.y;
  }
}

// The moments at which the X server goes away under the viewer.
enum class Moment {
  idle,        // the first frame shown, nothing to do
  newWindow,   // the window just made: its GL context being made, then the meshes read
  midFrame,    // a frame being drawn after a camera switch
  duringPick,  // a left press: the picking pass being drawn and read back
  midDrag,     // the pointer moving with the left button held
  turning,     // the cow turning, frame after frame
};

struct ServerLoss {
  const char* name;
  Moment moment;
};

void PrintTo(const ServerLoss& l, std::ostream* out) { *out << l.name; }

// A cow of 20,000 triangles: its frames and picks take long enough for the
// server to go in the midst of one, and the sanitizers' build still starts
// it in a second or two.
const std::string& heavyCow() {
  static const std::string text = [] {
    std::ostringstream out;
    writeTorus(out, torusGridFor(20000, TorusForm::triangles), TorusForm::triangles);
    return out.str();
  }();
  return text;
}

// Brings the viewer to the moment; run spreads the moment over the time
// that it lasts: the few milliseconds in which the toolkit makes the new
// window's GL context, or some frames.
void bringTo(ViewerSession& viewer, Moment moment, int run) {
  auto soon = [run](int stepMs) { std::this_thread::sleep_for(std::chrono::milliseconds(stepMs * (run % 8))); };
  if (moment == Moment::newWindow) {
    ASSERT_TRUE(viewer.waitForWindow()) << viewer.errorText();
    return soon(1);
  }
  ASSERT_TRUE(viewer.waitForFirstFrame()) << viewer.errorText();
  switch (moment) {
    case Moment::idle:
    case Moment::newWindow: break;
    case Moment::midFrame: viewer.typeChar('c'); soon(7); break;
    case Moment::duringPick:
      viewer.movePointer(400, 300);
      viewer.pressButton(1);
      soon(7);
      break;
    case Moment::midDrag:
      viewer.movePointer(400, 300);
      viewer.pressButton(1);
      for (int step = 0; step <= run % 8; ++step) viewer.movePointer(400 + 3 * step, 300);
      break;
    case Moment::turning:
      viewer.typeChar('r');
      ASSERT_EQ(viewer.lines(2), (Lines{"Pixel depth = 8 : 8 : 8", "rotate on"}));
      soon(7);
      break;
  }
}

class XServerGone : public testing::TestWithParam<ServerLoss> {};

// Whenever the server goes, the viewer ends at once with Xlib's message and
// status 1, without waiting for anything of the connection or the driver.
TEST_P(XServerGone, EndsTheViewerWithXlibsMessageAtOnce) {
  if (underWine()) GTEST_SKIP() << "on Windows the X connection is Wine's, and so is its ending";
  MeshFolder meshes(heavyCow(), markerBox());
  for (int run = 0; run < 8; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ViewerSession viewer(meshes.path());
    bringTo(viewer, GetParam().moment, run);
    if (HasFatalFailure()) return;
    std::string name = viewer.displayName();
    viewer.endXServer();
    std::optional<int> status = viewer.waitForExit(5000);
    ASSERT_TRUE(status) << "still running 5 s after its X server went";
    EXPECT_EQ(*status, 1);
    // Xlib's own word for it, first thing.
    EXPECT_TRUE(endsAsXlibDoes(viewer.errorText(), name));
  }
}

const ServerLoss serverLosses[] = {
    {"Idle", Moment::idle},         {"AsTheWindowIsMade", Moment::newWindow}, {"MidFrame", Moment::midFrame},
    {"DuringAPick", Moment::duringPick}, {"MidDrag", Moment::midDrag},      {"WhileTurning", Moment::turning},
};

INSTANTIATE_TEST_SUITE_P(Viewer, XServerGone, testing::ValuesIn(serverLosses),
                         [](const testing::TestParamInfo<ServerLoss>& info) { return std::string(info.param.name); });

// Writes into the X connection that fail as when the server has gone
// (SIGPIPE, then EPIPE), made so by the fault library while the cow turns:
// the viewer ends with Xlib's message, not by the signal.
TEST(XConnectionLost, WhileDrawingEndsTheViewerWithXlibsMessage) {
  if (underWine()) GTEST_SKIP() << "the fault library is preloaded into Linux programs only";
  MeshFolder meshes(cowBox(), markerBox());
  std::string trigger = meshes.path() + "/lost";
  ViewerStart start;
  start.environment = faultEnvironment(FILE_FAULTS, {"VARNHOLT_FAULT=x-connection-lost", "VARNHOLT_FAULT_TRIGGER=" + trigger});
  ViewerSession viewer(meshes.path(), ViewerSession::viewerBinary(), start);
  ASSERT_TRUE(viewer.waitForFirstFrame()) << viewer.errorText();
  viewer.typeChar('r');
  ASSERT_TRUE(viewer.waitForChange(viewer.grab()));
  std::ofstream(trigger) << "lost\n";
  std::optional<int> status = viewer.waitForExit();
  std::remove(trigger.c_str());
  ASSERT_TRUE(status) << "still running without its X connection";
  EXPECT_NE(*status, 0);
  EXPECT_LT(*status, 128) << "ended by a signal";
  // Only writes fail, with EPIPE: Xlib's word for that one.
  EXPECT_EQ(viewer.errorText().rfind("X connection to " + viewer.displayName() + " broken", 0), 0u)
      << viewer.errorText();
}

struct WindowEnd {
  const char* name;
  bool destroyed;  // by another client; else closed as by a window manager
  bool turning;
};

void PrintTo(const WindowEnd& e, std::ostream* out) { *out << e.name; }

class WindowGoes : public RealViewer, public testing::WithParamInterface<WindowEnd> {};

// However the window goes, the viewer ends as closing it ends it: status 0,
// nothing on standard error.
TEST_P(WindowGoes, EndsTheViewerAsClosingItDoes) {
  if (underWine() && GetParam().destroyed)
    GTEST_SKIP() << "on Windows the X window is Wine's: the viewer's hook for its end is an X11 one";
  if (GetParam().turning) {
    viewer->typeChar('r');
    ASSERT_EQ(viewer->nextLine(), "rotate on");
    ASSERT_TRUE(viewer->waitForChange(viewer->grab()));
  }
  if (GetParam().destroyed)
    viewer->destroyWindow();
  else
    viewer->closeWindow();
  EXPECT_EQ(viewer->waitForExit(), 0) << viewer->errorText();
  EXPECT_EQ(viewer->errorText(), "");
}

const WindowEnd windowEnds[] = {
    {"Closed", false, false},
    {"ClosedWhileTurning", false, true},
    {"Destroyed", true, false},
    {"DestroyedWhileTurning", true, true},
};

INSTANTIATE_TEST_SUITE_P(Viewer, WindowGoes, testing::ValuesIn(windowEnds),
                         [](const testing::TestParamInfo<WindowEnd>& info) { return std::string(info.param.name); });

// One user action: a key, a click of the left or right button, or a drag
// with the left button through a few points.
struct Action {
  enum Kind { key, leftClick, rightClick, drag } kind;
  char keyChar;
  std::vector<WindowPoint> points;  // the click point, or the drag's path
};

std::vector<Action> randomActions(int count) {
  std::mt19937 rng(20240611);
  const char keys[] = "c c 01234xyz";
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<Action> actions;
  for (int i = 0; i < count; ++i) {
    int roll = pick(20);
    Action a{};
    WindowPoint p{20 + pick(760), 20 + pick(560)};
    if (roll < 8) {
      a.kind = Action::key;
      a.keyChar = keys[pick(static_cast<int>(sizeof keys) - 1)];
    } else if (roll < 12) {
      a.kind = Action::leftClick;
      a.points = {p};
    } else if (roll < 15) {
      a.kind = Action::rightClick;
      a.points = {p};
    } else {
      a.kind = Action::drag;
      a.points = {p};
      for (int k = 0; k < 5; ++k) {
        // Every step moves, so every step is a motion event.
        p.x = std::min(779, std::max(20, p.x + (pick(2) ? 1 : -1) * (1 + pick(30))));
        p.y = std::min(579, std::max(20, p.y + pick(21) - 10));
        a.points.push_back(p);
      }
    }
    actions.push_back(a);
  }
  return actions;
}

// The number of report lines an action makes.
size_t reportsOf(const Action& a) {
  switch (a.kind) {
    case Action::key: return a.keyChar == 'c' || a.keyChar == ' ' ? 1 : 0;
    case Action::leftClick:
    case Action::rightClick: return 2;
    case Action::drag: return 2 + a.points.size() - 1;
  }
  return 0;
}

// The action fed straight to the callbacks, as the toolkit would.
void feed(const Action& a) {
  const WindowPoint& p = a.points.empty() ? WindowPoint{0, 0} : a.points.front();
  switch (a.kind) {
    case Action::key: keyboard(static_cast<unsigned char>(a.keyChar), 0, 0); break;
    case Action::leftClick:
    case Action::rightClick: {
      int button = a.kind == Action::leftClick ? GLUT_LEFT_BUTTON : GLUT_RIGHT_BUTTON;
      mouse(button, GLUT_DOWN, p.x, p.y);
      mouse(button, GLUT_UP, p.x, p.y);
      break;
    }
    case Action::drag:
      mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, p.x, p.y);
      for (size_t k = 1; k < a.points.size(); ++k) motion(a.points[k].x, a.points[k].y);
      mouse(GLUT_LEFT_BUTTON, GLUT_UP, a.points.back().x, a.points.back().y);
      break;
  }
}

// The action as real X input to the viewer.
void send(ViewerSession& viewer, const Action& a) {
  switch (a.kind) {
    case Action::key: viewer.typeChar(a.keyChar); break;
    case Action::leftClick: viewer.click(1, a.points[0].x, a.points[0].y); break;
    case Action::rightClick: viewer.click(3, a.points[0].x, a.points[0].y); break;
    case Action::drag:
      viewer.movePointer(a.points[0].x, a.points[0].y);
      viewer.pressButton(1);
      for (size_t k = 1; k < a.points.size(); ++k) viewer.movePointer(a.points[k].x, a.points[k].y);
      viewer.releaseButton(1);
      break;
  }
}

Lines splitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Thousands of keys, clicks and drags, sent as fast as X takes them: every
// report arrives once and in order, and the viewer still answers after.
TEST_F(RealViewer, AFloodOfInputIsReportedInFullAndInOrder) {
  if (underWine())
    GTEST_SKIP() << "Windows merges the pointer moves that wait in a queue into the last: a drag sent faster than "
                    "the viewer takes it reports fewer steps";
  const int count = 2000, chunk = 100;
  std::vector<Action> actions = randomActions(count);
  testing::internal::CaptureStdout();
  for (const Action& a : actions) feed(a);
  Lines expected = splitLines(testing::internal::GetCapturedStdout());

  Lines got;
  size_t due = 0;
  for (int i = 0; i < count; ++i) {
    send(*viewer, actions[static_cast<size_t>(i)]);
    due += reportsOf(actions[static_cast<size_t>(i)]);
    // Read as we go, so the viewer never waits on a full pipe.
    if ((i + 1) % chunk == 0 || i + 1 == count) {
      Lines more = viewer->lines(due - got.size(), 30000);
      got.insert(got.end(), more.begin(), more.end());
      ASSERT_EQ(got.size(), due) << "after action " << i << ": " << viewer->errorText();
    }
  }
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "report " << i;
  EXPECT_EQ(viewer->linesBeforeMark(), Lines{}) << "reports printed twice";

  viewer->typeChar('c');
  testing::internal::CaptureStdout();
  keyboard('c', 0, 0);
  EXPECT_EQ(viewer->nextLine(), splitLines(testing::internal::GetCapturedStdout()).at(0));
  EXPECT_FALSE(viewer->waitForExit(0));
  EXPECT_EQ(viewer->errorText(), "");
}

}  // namespace
