// Support for the tests that draw: the process has one 800 x 600 window set
// up as the viewer's main sets it up (made by openTestWindow, which
// gl_test_main.cpp's main calls before the tests), and these helpers.
#pragma once

#include <array>
#include <string>

#include "geom/geom.h"
#include "support/image.h"

// Makes the process's window as the viewer makes its own, with a GL driver
// that caches no compiled code, and sets GL up as the viewer does.
void openTestWindow();

// Puts every viewer-state variable back to its value at start-up (800 x 600,
// frame 0), so the next display() builds the scene again. Frees nothing.
void resetViewerState();

// A fresh temporary folder holding cow.obj and camera.obj with the given
// texts, made the working directory for its lifetime.
class MeshFolder {
 public:
  MeshFolder(const std::string& cowText, const std::string& cameraText);
  ~MeshFolder();
  std::string path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// An axis-aligned box from (x0, y0, z0) to (x1, y1, z1) as OBJ text, faces
// wound outward.
std::string boxObj(double x0, double y0, double z0, double x1, double y1, double z1);

// a * b in double precision (column-major, like Mat4 everywhere).
Mat4 product(const Mat4& a, const Mat4& b);

// The box meshes of the interaction tests: a cow 1 x 1 x 2 (longest along
// its own z) and a camera marker 2 x 2 x 2, both centred on their origin.
std::string cowBox();
std::string markerBox();

// R, G, B of one pixel of the back buffer (bottom-left origin).
std::array<unsigned char, 3> backBufferPixel(int x, int y);

// The whole back buffer, rows from the top: the frame that display() has
// just drawn (Mesa's software swap leaves the back buffer as it was).
Image backBufferImage();

// A window of its own, made width x height with an OpenGL context of its own
// and set up as main sets the viewer's up, current for its lifetime: what
// the viewer has before its first frame. Afterwards the process's window is
// current again, with the viewer state reset to build the scene there.
class FreshWindow {
 public:
  FreshWindow(int width, int height);
  ~FreshWindow();
  FreshWindow(const FreshWindow&) = delete;
  FreshWindow& operator=(const FreshWindow&) = delete;
  // Resizes the window as a window manager does, through the X server, and
  // calls reshape as the toolkit does once it hears of it.
  void resizeThroughXServer(int width, int height);

 private:
  int previous_;
  int own_;
};

// The first frame of the scene in the working folder, drawn in a
// FreshWindow of that size (the process's window stays 800 x 600): what the
// viewer shows in a window of that size.
Image firstFrameAtSize(int width, int height);

// Whether a frame drawn with the rasteriser's vector code off (GALLIUM_NOSSE)
// is expected up to the rounding of the lighting and colour interpolation,
// which differs between processor models.
bool withinRounding(const Image& expected, const Image& actual);

// Draws a picking pass and returns the pick id at framebuffer pixel (x, y).
int pickIdAt(int x, int y);

// A file of the source tree, path relative to its root: where it is, and
// its bytes (throws when the file is missing).
std::string sourcePath(const std::string& path);
std::string sourceText(const std::string& path);

// The folder of the nasty OBJ files, tests/corpus/ in the source tree.
std::string corpusFolder();

// The bytes of tests/corpus/name; throws when the file is missing.
std::string corpusText(const std::string& name);
