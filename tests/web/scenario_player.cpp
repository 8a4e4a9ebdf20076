// make test-web's yardstick: a run of input of the end-to-end kind (clicks
// on each kind of object, a drag, the rotation axis, the keys), and the
// Linux viewer's console lines for it, to compare with the page's.
//
//   scenario_player scenario FOLDER   writes the box meshes of the end-to-end
//       tests into FOLDER and prints the run, one step a line, with the
//       points to click found in a window of this process's own
//   scenario_player play FOLDER       gives the steps read from standard
//       input to the real viewer in FOLDER as X input, and prints what it
//       printed from its start on, as JSON: {"stdout": [lines],
//       "stderr": text, "status": its exit status, or null while it runs},
//       each byte of the texts a character (0 to 255), a viewer that ends
//       before its first frame given no input
//
// Steps: "key C" (a character; "key space"), "click B X Y [ID]" (button 1
// left, 2 middle, 3 right; ID the pick id that a left click must report),
// "press B X Y [ID]", "move X Y", "release B X Y". Points are window pixels
// from the top-left corner.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "app/app.h"
#include "app/viewer_state.h"
#include "input/input.h"
#include "support/e2e_support.h"
#include "support/gl_test_support.h"
#include "support/scene_points.h"

namespace {

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::string point(const WindowPoint& p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

void step(const std::string& text) { std::printf("%s\n", text.c_str()); }

void key(char c) { step(c == ' ' ? "key space" : std::string("key ") + c); }

void click(int button, const WindowPoint& p, std::optional<int> id = std::nullopt) {
  step("click " + std::to_string(button) + " " + point(p) + (id ? " " + std::to_string(*id) : ""));
}

// A left click that reports id, then the right button (reported at press
// and at release) and the middle one (not reported).
void clickEachButton(const WindowPoint& p, int id) {
  click(1, p, id);
  click(3, p);
  click(2, p);
}

void selectCamera(int camera) {
  if (camera == currentCamera) return;
  key(static_cast<char>('0' + camera));
  currentCamera = camera;
}

// The run, followed in this process's own viewer state so that each point
// is where the viewer will show its object by then.
int printScenario(const std::string& folder) {
  writeFile(folder + "/cow.obj", cowBox());
  writeFile(folder + "/camera.obj", markerBox());
  if (chdir(folder.c_str()) != 0) throw std::runtime_error("cannot enter " + folder);
  openTestWindow();
  resetViewerState();
  display();

  struct Target {
    int camera;
    WindowPoint at;
    int id;
  };
  auto at = [](const Vec3& p) { return windowPointOf(p); };
  const Target targets[] = {
      {0, {400, 3}, pickBackground},
      {0, at(cowToWorld({0, 0, 0})), pickCow},
      {0, at({6, -0.1, 6}), pickChecker},
      {0, at({-30, -0.2, 0}), pickGround},
      {0, at(markerCentre(3)), 4},
  };
  for (const Target& t : targets) {
    selectCamera(t.camera);
    clickEachButton(t.at, t.id);
  }
  // Seen from above, points move: each is found with camera 4's view.
  selectCamera(4);
  clickEachButton(at(markerCentre(0)), 1);
  clickEachButton(at(cowToWorld({0, 0, 0})), pickCow);
  selectCamera(0);

  // An upward drag only reports; one to the right moves the cow along x,
  // 25 pixels a unit.
  WindowPoint cow = at(cowToWorld({0, 0, 0}));
  step("press 1 " + point(cow) + " " + std::to_string(pickCow));
  step("move " + point({cow.x, cow.y + 40}));
  step("release 1 " + point({cow.x, cow.y + 40}));
  key('x');
  step("press 1 " + point(cow) + " " + std::to_string(pickCow));
  for (int dx = 10; dx <= 50; dx += 10) step("move " + point({cow.x + dx, cow.y}));
  step("release 1 " + point({cow.x + 50, cow.y}));
  translateCow(2, 0, 0);
  click(1, at(cowToWorld({0, 0, 0})), pickCow);
  click(1, cow);

  // The first rotation axis of the unseeded generator, clicked while the
  // cow turns about it (which leaves the line where it is), and gone once
  // the turning stops.
  srand(1);
  randomAxis();
  rotating = true;
  std::optional<WindowPoint> axis = visibleAxisPixel();
  if (!axis) throw std::runtime_error("no place to click the rotation axis");
  key('r');
  click(1, *axis, pickRotationAxis);
  key('r');
  click(1, *axis);

  // The keys, the silent ones among them.
  for (char c : std::string(" c3 9Cc4  xryzrrqc")) key(c);
  return 0;
}

// A JSON string of text's bytes, each as the character of its value.
std::string json(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f && b != '"' && b != '\\') {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
      out += escaped;
    }
  }
  return out + "\"";
}

int report(const std::vector<std::string>& lines, const std::string& errors, std::optional<int> status) {
  std::string out = "{\"stdout\": [";
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? ", " : "") + json(lines[i]);
  out += "], \"stderr\": " + json(errors) + ", \"status\": " + (status ? std::to_string(*status) : "null") + "}\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}

int play(const std::string& folder) {
  ViewerSession viewer(folder);
  if (!viewer.waitForFirstFrame()) {
    std::optional<int> status = viewer.waitForExit();
    if (!status) {
      std::fprintf(stderr, "the viewer showed no first frame and did not end: %s\n", viewer.errorText().c_str());
      return 1;
    }
    std::vector<std::string> lines = viewer.remainingLines();
    return report(lines, viewer.errorText(), status);
  }
  // The pointer moves only where a step moves it: XTest reports a move to
  // where the pointer already is as a motion of its own, which a mouse
  // never makes.
  int pointerX = -1, pointerY = -1;
  auto moveTo = [&](int x, int y) {
    if (x == pointerX && y == pointerY) return;
    viewer.movePointer(x, y);
    pointerX = x;
    pointerY = y;
  };
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string what;
    int button = 0, x = 0, y = 0;
    in >> what;
    if (what == "key") {
      std::string c;
      in >> c;
      viewer.typeChar(c == "space" ? ' ' : c[0]);
    } else if (what == "click" && in >> button >> x >> y) {
      moveTo(x, y);
      viewer.pressButton(button);
      viewer.releaseButton(button);
    } else if (what == "press" && in >> button >> x >> y) {
      moveTo(x, y);
      viewer.pressButton(button);
    } else if (what == "move" && in >> x >> y) {
      moveTo(x, y);
    } else if (what == "release" && in >> button >> x >> y) {
      moveTo(x, y);
      viewer.releaseButton(button);
    } else {
      std::fprintf(stderr, "not a step: %s\n", line.c_str());
      return 2;
    }
  }
  std::optional<std::vector<std::string>> lines = viewer.linesBeforeMark();
  if (!lines) {
    std::fprintf(stderr, "the viewer did not answer the last input: %s\n", viewer.errorText().c_str());
    return 1;
  }
  return report(*lines, viewer.errorText(), std::nullopt);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  try {
    if (mode == "scenario") return printScenario(argv[2]);
    if (mode == "play") return play(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scenario_player: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: scenario_player scenario FOLDER | play FOLDER\n");
  return 2;
}
