#include "support/gl_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <GL/glut.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/viewer_state.h"

// Last: Xlib's macros (None, Status) would break the headers above.
#include <GL/glx.h>

void resetViewerState() {
  windowWidth = 800;
  windowHeight = 600;
  frameCount = 0;
  pickMode = 0;
  framePresented = false;
  currentCamera = 0;
  cameraViews.clear();
  cameraPoses.clear();
  cameraModel = nullptr;
  cameraList = 0;
  cowModel = nullptr;
  cowList = 0;
  cowMatrix = Mat4{};
  if (rotating) glutIdleFunc(nullptr);
  rotating = false;
  rotAxis = {0, 0, 0};
  dragAxis = 0;
  clickX = clickY = lastX = 0;
  groundTexture = 0;
  reshape(800, 600);
}

namespace {

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string sourceFolder() {
  const char* source = std::getenv("VARNHOLT_SOURCE_DIR");
  return source ? source : SOURCE_TREE;
}

}  // namespace

MeshFolder::MeshFolder(const std::string& cowText, const std::string& cameraText) {
  char pattern[] = "/tmp/varnholt-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  writeFile(path_ + "/cow.obj", cowText);
  writeFile(path_ + "/camera.obj", cameraText);
  char* cwd = getcwd(nullptr, 0);
  previous_ = cwd;
  free(cwd);
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

MeshFolder::~MeshFolder() {
  if (chdir(previous_.c_str()) != 0) perror("chdir");
  std::remove((path_ + "/cow.obj").c_str());
  std::remove((path_ + "/camera.obj").c_str());
  rmdir(path_.c_str());
}

std::string boxObj(double x0, double y0, double z0, double x1, double y1, double z1) {
  std::ostringstream s;
  for (int i = 0; i < 8; ++i)
    s << "v " << (i & 1 ? x1 : x0) << ' ' << (i & 2 ? y1 : y0) << ' ' << (i & 4 ? z1 : z0) << '\n';
  // Corner numbers are 1 + (x bit) + 2 (y bit) + 4 (z bit).
  s << "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
  return s.str();
}

Mat4 product(const Mat4& a, const Mat4& b) {
  Mat4 p{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) p[4 * c + r] += a[4 * k + r] * b[4 * c + k];
  return p;
}

std::string cowBox() { return boxObj(-0.5, -0.5, -1, 0.5, 0.5, 1); }

std::string markerBox() { return boxObj(-1, -1, -1, 1, 1, 1); }

std::array<unsigned char, 3> backBufferPixel(int x, int y) {
  std::array<unsigned char, 3> rgb{};
  glReadBuffer(GL_BACK);
  glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  return rgb;
}

Image backBufferImage() {
  Image image;
  image.width = windowWidth;
  image.height = windowHeight;
  std::vector<unsigned char> bottomUp(3 * static_cast<size_t>(windowWidth) * static_cast<size_t>(windowHeight));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, windowWidth, windowHeight, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
  size_t row = 3 * static_cast<size_t>(windowWidth);
  image.rgb.resize(bottomUp.size());
  for (size_t y = 0; y < static_cast<size_t>(windowHeight); ++y)
    std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>((static_cast<size_t>(windowHeight) - 1 - y) * row),
                row, image.rgb.begin() + static_cast<std::ptrdiff_t>(y * row));
  return image;
}

FreshWindow::FreshWindow(int width, int height) : previous_(glutGetWindow()) {
  glutInitWindowSize(width, height);
  own_ = glutCreateWindow("fresh window");
  resetViewerState();
  initGL();
  reshape(width, height);
}

void FreshWindow::resizeThroughXServer(int width, int height) {
  Display* display = glXGetCurrentDisplay();
  XResizeWindow(display, glXGetCurrentDrawable(), static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(display, False);
  reshape(width, height);
}

FreshWindow::~FreshWindow() {
  glutDestroyWindow(own_);
  glutSetWindow(previous_);
  resetViewerState();
}

Image firstFrameAtSize(int width, int height) {
  FreshWindow window(width, height);
  display();
  return backBufferImage();
}

int pickIdAt(int x, int y) {
  pickMode = 1;
  display();
  pickMode = 0;
  return pickIdFromRgb(backBufferPixel(x, y).data());
}

std::string sourcePath(const std::string& path) { return sourceFolder() + "/" + path; }

std::string sourceText(const std::string& path) {
  std::ifstream in(sourcePath(path), std::ios::binary);
  if (!in) throw std::runtime_error("file missing from the source tree: " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string corpusFolder() { return sourceFolder() + "/tests/corpus"; }

std::string corpusText(const std::string& name) { return sourceText("tests/corpus/" + name); }

// What the rounding of lighting and colour interpolation moves: a channel
// of a pixel whose value falls at a rounding boundary comes out one step
// apart. Between any two of 20 processor models (Conroe to Icelake and Zen
// 5), at most 3 pixels of a picture differ, each by one step in one
// channel; twice that many are let pass, for models not tried. A step more, or more pixels, is no longer
// rounding: a changed colour, light or material moves whole faces by
// several steps, and a changed outline moves pixels by far more than one.
namespace {
const int roundingStep = 1;
const int roundedPixels = 6;
}  // namespace

bool withinRounding(const Image& expected, const Image& actual) {
  Deviation d = deviation(expected, actual);
  return d.largestStep <= roundingStep && d.pixels <= roundedPixels;
}

void openTestWindow() {
  // The GL driver keeps the code it compiles in a cache in the user's cache
  // folder, and takes it again in later processes: a test would read what an
  // earlier run left (under qemu, code compiled for the real processor,
  // which the emulated one may lack) and leave its own. So this process and
  // every viewer it starts compile afresh and keep nothing. Read when the
  // driver loads, so before the window is made.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  int glutArgc = 1;
  char name[] = "gl-test";
  char* glutArgv[] = {name, nullptr};
  openWindow(&glutArgc, glutArgv);
  initGL();
}
