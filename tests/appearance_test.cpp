// What a normal frame must show, worked out here from the scene's fixed
// constants rather than taken from a reference picture: the lit colour of
// flat faces, the gizmos' colours and length, and the checker's outermost
// cells up to the square's edge. Box meshes stand in for the cow and the
// camera marker, so every face has a known normal.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/viewer_state.h"
#include "scene/scene.h"
#include "support/gl_test_support.h"
#include "support/scene_points.h"

namespace {

using Rgb = std::array<unsigned char, 3>;

Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(double s, const Vec3& v) { return {s * v.x, s * v.y, s * v.z}; }
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 unit(const Vec3& v) { return normalize(v.x, v.y, v.z); }

// An object's frame in world coordinates: where its origin is and where its
// x, y and z axes point (unit length).
struct Frame {
  Vec3 origin, x, y, z;
  Vec3 point(const Vec3& p) const { return origin + p.x * x + p.y * y + p.z * z; }
  Vec3 direction(const Vec3& d) const { return d.x * x + d.y * y + d.z * z; }
};

const Frame world{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// The cow box, 1 x 1 x 2 about its origin, is lifted by half its height and
// turned -90 degrees about y: its x axis points along world +z, its z axis
// along world -x.
const Vec3 cowHalf{0.5, 0.5, 1};
const Frame cow{{0, 0.5, -8}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};

// Camera i stands at its eye with the right, up and backward directions of
// a look-at from its row of the table.
Frame cameraFrame(int i) {
  const CameraSpec& c = cameraTable[i];
  Vec3 forward = unit(c.center - c.eye);
  Vec3 right = unit(cross(forward, c.up));
  return {c.eye, right, cross(right, forward), -1 * forward};
}

// The marker box is 2 x 2 x 2 about its origin, shifted by (1.1, 1.1, 0) of
// its own units and halved, in the camera's frame.
const Vec3 markerHalf{1, 1, 1};
const Vec3 markerOffset{1.1, 1.1, 0};
const double markerScale = 0.5;

Vec3 markerPoint(int camera, const Vec3& mesh) {
  return cameraFrame(camera).point(markerScale * (mesh + markerOffset));
}

class Appearance : public testing::Test {
 protected:
  void SetUp() override {
    resetViewerState();
    display();
  }
  // Sets the camera looked through and draws the frame seen through it.
  void drawThrough(int camera) {
    currentCamera = camera;
    display();
  }
  MeshFolder meshes_{cowBox(), markerBox()};
};

Rgb shownAt(const Vec3& p) {
  WindowPoint w = windowPointOf(p);
  return backBufferPixel(w.x, windowHeight - 1 - w.y);
}

std::string text(const Rgb& c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

// ---- Lit faces ----

// The fixed-function lighting of a front material whose ambient and diffuse
// colours are both m, under light 0 alone: global ambient 0.2 and light
// ambient 0.1 times m, plus light diffuse 0.9 times m times n.l, where l is
// the light's direction (1, 1, 1) in eye space made unit length, and n the
// normal in eye space as the modelview's inverse transpose leaves it (not
// made unit length: normalisation is off). The specular term is zero, the
// material's specular colour being black.
double litChannel(double m, const Vec3& eyeNormal) {
  double nl = std::max(0.0, dot(eyeNormal, unit({1, 1, 1})));
  return std::min(1.0, 0.2 * m + 0.1 * m + 0.9 * m * nl);
}

struct FaceCase {
  int camera;
  int marker;   // the marker of this camera, or -1 for the cow
  Vec3 normal;  // of the face, in mesh coordinates: one axis, + or -
};

// A point of the face half way from its centre to a corner, clear of the
// gizmo line that leaves the centre.
Vec3 facePoint(const Vec3& normal, const Vec3& half) {
  auto along = [](double n, double h) { return n != 0 ? n * h : 0.5 * h; };
  return {along(normal.x, half.x), along(normal.y, half.y), along(normal.z, half.z)};
}

// Draws the frame through c's camera and checks the colour of c's face.
void expectLitColour(const FaceCase& c) {
  const float purple[3] = {0.8f, 0.2f, 0.9f}, grey[3] = {0.2f, 0.2f, 0.2f};
  bool isCow = c.marker < 0;
  SCOPED_TRACE(testing::Message() << (isCow ? "cow" : "marker " + std::to_string(c.marker)) << " face (" << c.normal.x
                                  << ", " << c.normal.y << ", " << c.normal.z << ") through camera " << c.camera);
  Frame mesh = isCow ? cow : cameraFrame(c.marker);
  Vec3 onFace = facePoint(c.normal, isCow ? cowHalf : markerHalf);
  Vec3 at = isCow ? cow.point(onFace) : markerPoint(c.marker, onFace);
  // The inverse transpose of the marker's scale by 0.5 doubles its normals.
  Vec3 worldNormal = (isCow ? 1 : 1 / markerScale) * mesh.direction(c.normal);
  Frame eye = cameraFrame(c.camera);
  ASSERT_GT(dot(worldNormal, eye.origin - at), 0) << "a face turned away from the camera";
  Vec3 eyeNormal{dot(eye.x, worldNormal), dot(eye.y, worldNormal), dot(eye.z, worldNormal)};
  currentCamera = c.camera;
  display();
  Rgb shown = shownAt(at);
  const float* m = isCow ? purple : grey;
  // Each channel is rounded to the nearest of its 256 steps: half a step
  // from 255 times the exact colour, and a hundredth more for the driver's
  // single-precision lighting and interpolation.
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(shown[k], 255 * litChannel(m[k], eyeNormal), 0.51) << "channel " << k << " of " << text(shown);
}

// Faces of the cow turned towards the camera, some lit, some in the light's
// shadow.
const FaceCase cowFaces[] = {
    {0, -1, {0, 1, 0}},  {0, -1, {0, 0, -1}}, {0, -1, {1, 0, 0}}, {1, -1, {-1, 0, 0}},
    {1, -1, {0, 0, -1}}, {3, -1, {1, 0, 0}},  {3, -1, {0, 1, 0}}, {4, -1, {0, 1, 0}},
};

TEST_F(Appearance, FlatFacesHaveTheirLitColour) {
  for (const FaceCase& c : cowFaces) expectLitColour(c);
  const FaceCase markerFaces[] = {
      {0, 3, {0, 1, 0}},
      {0, 3, {1, 0, 0}},
      {2, 3, {1, 0, 0}},
      {2, 3, {0, 0, 1}},
  };
  for (const FaceCase& c : markerFaces) expectLitColour(c);
}

// ---- Faces with a corner that names nothing ----

// The cow box with a corner that names no position second in every face,
// as in "f 2 99 3 9", so that the face's first three corners do not all
// name positions; with smooth, one normal per face, given to every corner,
// except that the corner that names nothing carries the normal of the
// opposite face, which no vertex may take.
std::string cowBoxWithEmptyCorners(bool smooth) {
  std::istringstream box(cowBox());
  std::ostringstream text;
  const char* faceNormals = "vn -1 0 0\nvn 1 0 0\nvn 0 -1 0\nvn 0 1 0\nvn 0 0 -1\nvn 0 0 1\n";
  if (smooth) text << faceNormals;
  // The box's faces in order: -z, +z, -y, +y, -x, +x; normals numbered as above.
  const int normal[6] = {5, 6, 3, 4, 1, 2}, opposite[6] = {6, 5, 4, 3, 2, 1};
  int face = 0;
  for (std::string line; std::getline(box, line);) {
    if (line.rfind("f ", 0) != 0) {
      text << line << '\n';
      continue;
    }
    std::istringstream corners(line.substr(2));
    std::string n = smooth ? "//" + std::to_string(normal[face]) : "";
    text << 'f';
    int j = 0;
    for (std::string corner; corners >> corner; ++j) {
      text << ' ' << corner << n;
      if (j == 0) text << " 99" << (smooth ? "//" + std::to_string(opposite[face]) : "");
    }
    text << '\n';
    ++face;
  }
  return text.str();
}

class EmptyCorner : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    resetViewerState();
    display();
  }
  MeshFolder meshes_{cowBoxWithEmptyCorners(GetParam()), markerBox()};
};

TEST_P(EmptyCorner, FacesKeepTheirLitColour) {
  ASSERT_EQ(cowModel->flatShading, !GetParam());
  for (const FaceCase& c : cowFaces) expectLitColour(c);
}

INSTANTIATE_TEST_SUITE_P(Shading, EmptyCorner, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Smooth" : "Flat"; });

// Of two faces at the same depth, the one drawn last shows: a square drawn
// twice over the same corners, with its normal up and then down.
TEST(FacesInOnePlace, TheOneDrawnLastShows) {
  MeshFolder meshes("v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\nvn 0 1 0\nvn 0 -1 0\n"
                    "f 1//1 2//1 3//1 4//1\nf 1//2 2//2 3//2 4//2\n",
                    markerBox());
  resetViewerState();
  display();
  // Its lowest point is its plane, so it lies as placed, 8 along -z.
  const Frame square{{0, 0, -8}, cow.x, cow.y, cow.z};
  Frame eye = cameraFrame(0);
  auto shade = [&](const Vec3& normal) {
    Vec3 n = square.direction(normal);
    Vec3 eyeNormal{dot(eye.x, n), dot(eye.y, n), dot(eye.z, n)};
    return 255 * litChannel(0.8, eyeNormal);
  };
  double later = shade({0, -1, 0}), earlier = shade({0, 1, 0});
  ASSERT_GT(std::fabs(later - earlier), 10) << "the two faces would look alike";
  // Off the gizmo's lines, which lie in the square's plane.
  Rgb shown = shownAt(square.point({0.5, 0, 0.5}));
  EXPECT_NEAR(shown[0], later, 0.51) << text(shown) << "; the earlier face would give " << earlier;
  resetViewerState();
}

// ---- Gizmos ----

struct GizmoCase {
  const char* name;
  int camera;
  Frame frame;
};

// Whether the colour shows at p or one pixel beside it: a line one pixel
// wide may be drawn a pixel off the point's own.
bool showsNear(const Vec3& p, const Rgb& colour) {
  WindowPoint w = windowPointOf(p);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (backBufferPixel(w.x + dx, windowHeight - 1 - (w.y + dy)) == colour) return true;
  return false;
}

TEST_F(Appearance, GizmosShowTheirThreeColoursAlongTheirLength) {
  const GizmoCase cases[] = {
      {"ground", 0, world},
      {"cow", 0, cow},
      {"marker of camera 3", 0, cameraFrame(3)},
  };
  const Rgb colours[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  const double length = 5;
  for (const GizmoCase& c : cases) {
    drawThrough(c.camera);
    const Frame& f = c.frame;
    for (int axis = 0; axis < 3; ++axis) {
      Vec3 direction = axis == 0 ? f.x : axis == 1 ? f.y : f.z;
      SCOPED_TRACE(testing::Message() << c.name << " gizmo, axis "
                                      << "xyz"[axis]);
      // Half way and near the end the line shows; past the end it does not.
      EXPECT_TRUE(showsNear(f.origin + 0.5 * length * direction, colours[axis])) << "at the middle";
      EXPECT_TRUE(showsNear(f.origin + 0.92 * length * direction, colours[axis])) << "near the end";
      EXPECT_FALSE(showsNear(f.origin + 1.08 * length * direction, colours[axis])) << "past the end";
    }
  }
}

// ---- Checker edges ----

// The colour that the viewer's checker texture gives at (s, t): a small
// square drawn untransformed into the window's lower-left corner.
Rgb checkerTexture(double s, double t) {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, groundTexture);
  glBegin(GL_QUADS);
  for (const auto& [x, y] : {std::pair{-1.0, -1.0}, {-0.98, -1.0}, {-0.98, -0.98}, {-1.0, -0.98}}) {
    glTexCoord2d(s, t);
    glVertex2d(x, y);
  }
  glEnd();
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_DEPTH_TEST);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  return backBufferPixel(2, 2);
}

const Rgb yellow{200, 200, 32}, red{200, 32, 32};

struct Edge {
  const char* name;
  bool alongX;  // the edge runs along x (fixed z), or along z (fixed x)
  double at;    // its fixed coordinate, -12 or 12
};

// From the middle of each outermost cell straight out over the edge, every
// pixel of the square (as the picking pass tells) shows the cell's colour,
// and the texture itself, sampled on the edge, gives it too: clamped, not
// wrapped round to the opposite cell.
TEST_F(Appearance, OutermostCellsKeepTheirColourUpToTheSquaresEdge) {
  // Straight down, every edge shows whole and nothing stands over them.
  currentCamera = 4;
  pickMode = 1;
  display();
  pickMode = 0;
  Image picked = backBufferImage();
  display();
  Image shown = backBufferImage();
  const Edge edges[] = {{"x = -12", false, -12}, {"x = 12", false, 12}, {"z = -12", true, -12}, {"z = 12", true, 12}};
  for (const Edge& e : edges) {
    double outward = e.at > 0 ? 1 : -1;
    int outer = e.at > 0 ? 7 : 0;
    for (int k = 0; k < 8; ++k) {
      double along = -12 + 3 * k + 1.5;
      // Column c runs along x (s), row r along z (t).
      int column = e.alongX ? k : outer, row = e.alongX ? outer : k;
      Rgb cell = (column + row) % 2 == 0 ? yellow : red;
      SCOPED_TRACE(testing::Message() << "edge " << e.name << ", cell (" << column << ", " << row << ")");
      auto worldAt = [&](double across) { return e.alongX ? Vec3{along, -0.1, across} : Vec3{across, -0.1, along}; };
      WindowPoint from = windowPointOf(worldAt(e.at - 1.5 * outward)),
                  to = windowPointOf(worldAt(e.at + 1.5 * outward));
      int steps = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y)), onSquare = 0;
      bool leftTheSquare = false;
      for (int i = 0; i <= steps; ++i) {
        int x = from.x + (to.x - from.x) * i / steps, y = from.y + (to.y - from.y) * i / steps;
        if (pickIdFromRgb(picked.at(x, y).data()) != pickChecker) {
          leftTheSquare = true;
          continue;
        }
        EXPECT_FALSE(leftTheSquare) << "the square again at (" << x << ", " << y << ")";
        EXPECT_EQ(shown.at(x, y), cell) << "at (" << x << ", " << y << ")";
        ++onSquare;
      }
      EXPECT_GT(onSquare, 5);
      EXPECT_TRUE(leftTheSquare);
      double edgeCoordinate = e.at > 0 ? 1 : 0, middle = (k + 0.5) / 8;
      EXPECT_EQ(e.alongX ? checkerTexture(middle, edgeCoordinate) : checkerTexture(edgeCoordinate, middle), cell)
          << "texture sampled on the edge";
    }
  }
}

}  // namespace
