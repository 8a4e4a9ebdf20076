// The scene as display() draws it, with small boxes as cow and camera mesh:
// what a normal frame shows, what a picking pass reads back, what the first
// frame builds, the cow's placement, the frame counter and the projection.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include <GL/glu.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/viewer_state.h"
#include "scene/scene.h"
#include "support/gl_test_support.h"

namespace {

using Rgb = std::array<unsigned char, 3>;

// The cow box reaches 3 below its origin, so it is lifted by 3; the camera
// box is 4 mesh units wide, 2 world units once halved.
const std::string cowBox = boxObj(-1, -3, -1, 1, 1, 1);
const std::string cameraBox = boxObj(-2, -2, -2, 2, 2, 2);

struct Pixel {
  int x, y;
};

// Where the current camera shows a world point.
Pixel project(const Vec3& w) {
  double projection[16], x, y, z;
  GLint viewport[4];
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetIntegerv(GL_VIEWPORT, viewport);
  gluProject(w.x, w.y, w.z, cameraViews[static_cast<size_t>(currentCamera)].data(), projection, viewport, &x, &y, &z);
  EXPECT_TRUE(x >= 0 && x < 800 && y >= 0 && y < 600 && z < 1) << "(" << w.x << ", " << w.y << ", " << w.z << ")";
  return {static_cast<int>(x), static_cast<int>(y)};
}

// The centre of camera i's marker: the mesh origin moved by (1.1, 1.1, 0)
// and halved, in the camera's own frame.
Vec3 markerCentre(int i) {
  const Mat4& m = cameraPoses[static_cast<size_t>(i)];
  return {0.55 * m[0] + 0.55 * m[4] + m[12], 0.55 * m[1] + 0.55 * m[5] + m[13], 0.55 * m[2] + 0.55 * m[6] + m[14]};
}

// The matrix stack works in single precision.
const double stackError = 1e-6;

void expectColumn(const Mat4& m, int c, double x, double y, double z) {
  double scale = std::max({1.0, std::abs(x), std::abs(y), std::abs(z)});
  EXPECT_NEAR(m[4 * c], x, stackError * scale) << "column " << c;
  EXPECT_NEAR(m[4 * c + 1], y, stackError * scale) << "column " << c;
  EXPECT_NEAR(m[4 * c + 2], z, stackError * scale) << "column " << c;
}

// display() swaps a normal frame. Mesa's software swap copies the back
// buffer into the window and leaves it as it was, while its front buffer does
// not hold what the window shows; and the window itself may lie under those
// of tests running beside this one. So a shown frame is read from the back
// buffer, straight after the display() that showed it.
const Rgb sky = {0, 153, 204}, yellow = {200, 200, 32}, red = {200, 32, 32}, brown = {89, 51, 26};

class Scene : public testing::Test {
 protected:
  void SetUp() override { resetViewerState(); }
  MeshFolder folder_{cowBox, cameraBox};
};

TEST_F(Scene, FirstFrameAsPickingPassBuildsEverything) {
  // Where camera 0 shows the cow; nothing exists yet to project with.
  EXPECT_EQ(pickIdAt(485, 332), pickCow);
  EXPECT_EQ(frameCount, 1);
  EXPECT_EQ(currentCamera, 0);
  ASSERT_EQ(cameraViews.size(), 5u);
  ASSERT_EQ(cameraPoses.size(), 5u);
  ASSERT_NE(cameraModel, nullptr);
  ASSERT_NE(cowModel, nullptr);
  EXPECT_EQ(cameraModel->faces.size(), 6u);
  EXPECT_EQ(cowModel->bboxMin.y, -3);
  EXPECT_TRUE(glIsList(cameraList));
  EXPECT_TRUE(glIsList(cowList));
  EXPECT_NE(cameraList, cowList);
  EXPECT_TRUE(glIsTexture(groundTexture));
  const Mat4 identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const CameraSpec& c = cameraTable[i];
    const Mat4& pose = cameraPoses[static_cast<size_t>(i)];
    Mat4 p = product(cameraViews[static_cast<size_t>(i)], pose);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(p[static_cast<size_t>(k)], identity[static_cast<size_t>(k)], 1e-12);
    expectColumn(pose, 3, c.eye.x, c.eye.y, c.eye.z);
    Vec3 back = normalize(c.eye.x - c.center.x, c.eye.y - c.center.y, c.eye.z - c.center.z);
    expectColumn(pose, 2, back.x, back.y, back.z);
  }
  expectColumn(cameraPoses[0], 3, 28, 18, 28);
  expectColumn(cameraPoses[4], 0, 0, 0, 1);
  expectColumn(cameraPoses[4], 1, 1, 0, 0);
  expectColumn(cameraPoses[4], 2, 0, 1, 0);
  expectColumn(cameraPoses[4], 3, 0, 100, 0);
  // The texture made in the picking pass shows in the next normal frame.
  display();
  Pixel cell = project({-11.25, -0.1, -9.75});
  EXPECT_EQ(backBufferPixel(cell.x, cell.y), yellow);
}

TEST_F(Scene, LaterFramesBuildNothing) {
  display();
  // A later load would find no file and end the process.
  std::remove((folder_.path() + "/cow.obj").c_str());
  std::remove((folder_.path() + "/camera.obj").c_str());
  Model* cameraBefore = cameraModel;
  Model* cowBefore = cowModel;
  unsigned int lists[] = {cameraList, cowList}, texture = groundTexture;
  const Mat4* views = cameraViews.data();
  Mat4 poses[5];
  std::copy(cameraPoses.begin(), cameraPoses.end(), poses);
  // The build would set these back.
  currentCamera = 3;
  cowMatrix[12] = 7;
  display();
  pickIdAt(400, 300);
  display();
  EXPECT_EQ(frameCount, 4);
  EXPECT_EQ(cameraModel, cameraBefore);
  EXPECT_EQ(cowModel, cowBefore);
  EXPECT_EQ(cameraList, lists[0]);
  EXPECT_EQ(cowList, lists[1]);
  EXPECT_EQ(groundTexture, texture);
  ASSERT_EQ(cameraViews.size(), 5u);
  ASSERT_EQ(cameraPoses.size(), 5u);
  EXPECT_EQ(cameraViews.data(), views);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(cameraPoses[i], poses[i]);
  EXPECT_EQ(currentCamera, 3);
  EXPECT_EQ(cowMatrix[12], 7);
}

TEST_F(Scene, NormalFrameShowsSkyGroundAndCheckerCells) {
  display();
  EXPECT_EQ(backBufferPixel(400, 590), sky);
  EXPECT_EQ(backBufferPixel(5, 595), sky);
  Pixel ground = project({0, -0.2, 16});
  EXPECT_EQ(backBufferPixel(ground.x, ground.y), brown);
  struct Cell {
    Vec3 world;
    Rgb colour;
  };
  // Cell (column, row) covers x from -12 + 3 column, z from -12 + 3 row;
  // the point in cell (0, 0) stays clear of the world gizmo's y axis.
  const Cell cells[] = {{{-11.25, -0.1, -9.75}, yellow}, {{-7.5, -0.1, -10.5}, red},  {{-10.5, -0.1, -7.5}, red},
                        {{-4.5, -0.1, -10.5}, yellow},   {{10.5, -0.1, 10.5}, yellow}, {{7.5, -0.1, 10.5}, red}};
  for (const Cell& c : cells) {
    Pixel p = project(c.world);
    SCOPED_TRACE(std::to_string(c.world.x) + ", " + std::to_string(c.world.z));
    EXPECT_EQ(backBufferPixel(p.x, p.y), c.colour);
  }
  for (const Cell& c : cells) {
    Pixel p = project(c.world);
    EXPECT_EQ(pickIdAt(p.x, p.y), pickChecker);
  }
}

// A world point seen through a camera, or the marker of camera `marker`,
// and the id that a picking pass reads there.
struct PickCase {
  int camera;
  int marker;  // -1: use world
  Vec3 world;
  int id;
};

TEST_F(Scene, PickingPassReadsEachObjectsId) {
  const PickCase cases[] = {
      {0, -1, {0, 2, -8}, pickCow},      {0, -1, {0, -0.2, 16}, pickGround}, {0, -1, {16, -0.2, 0}, pickGround},
      {0, -1, {5, -0.1, 5}, pickChecker}, {0, 3, {}, 4},                      {1, 2, {}, 3},
      {2, 1, {}, 2},                      {4, 0, {}, 1},                      {4, 1, {}, 2},
      {4, 2, {}, 3},                      {4, 3, {}, 4},                      {4, -1, {0, 2, -8}, pickCow},
      {4, -1, {-30, -0.2, 0}, pickGround}};
  display();
  for (const PickCase& c : cases) {
    currentCamera = c.camera;
    Pixel p = project(c.marker >= 0 ? markerCentre(c.marker) : c.world);
    EXPECT_EQ(pickIdAt(p.x, p.y), c.id) << "camera " << c.camera << ", marker " << c.marker << ", at (" << p.x
                                        << ", " << p.y << ")";
  }
  currentCamera = 0;
  EXPECT_EQ(pickIdAt(400, 590), pickBackground);
  EXPECT_EQ(pickIdAt(5, 595), pickBackground);
}

TEST_F(Scene, RotationAxisIsWhiteInBothModes) {
  display();
  rotating = true;
  // Off the cow's own axes, so that its gizmo does not cover the line.
  rotAxis = normalize(1, 1, 0);
  // Four units from the cow's origin, clear of the box: model (2.83, 2.83, 0).
  Pixel p = project({0, 3 + 2 * std::sqrt(2.0), -8 + 2 * std::sqrt(2.0)});
  int white = 0;
  for (int x = p.x - 3; x <= p.x + 3; ++x) {
    int id = pickIdAt(x, p.y);
    EXPECT_TRUE(id == pickRotationAxis || id == pickGround || id == pickChecker) << id;
    white += id == pickRotationAxis;
  }
  EXPECT_GE(white, 1);
  display();
  int shown = 0;
  for (int x = p.x - 3; x <= p.x + 3; ++x) shown += backBufferPixel(x, p.y) == Rgb{255, 255, 255};
  EXPECT_EQ(shown, white);
}

TEST_F(Scene, CowStandsOnTheGroundEightUnitsAlongMinusZ) {
  display();
  const double expected[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 3, -8, 1};
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(cowMatrix[static_cast<size_t>(k)], expected[k], stackError) << k;
  EXPECT_EQ(cowMatrix[13], 3);
  EXPECT_EQ(cowMatrix[14], -8);
}

// Cows with positions that are not finite numbers stand on their lowest
// finite point, where their finite twin (the box, lifted by 3) stands; a cow
// with no finite y at all, or no vertices, stands with its origin at y = 0.
struct NonFiniteCow {
  const char* name;
  std::string cow;
  double lift;
};

void PrintTo(const NonFiniteCow& c, std::ostream* out) { *out << c.name; }

class CowWithNonFinitePoints : public testing::TestWithParam<NonFiniteCow> {};

TEST_P(CowWithNonFinitePoints, StandsOnItsLowestFinitePoint) {
  MeshFolder folder(GetParam().cow, cameraBox);
  resetViewerState();
  display();
  EXPECT_EQ(cowMatrix[13], GetParam().lift);
  EXPECT_EQ(cowMatrix[14], -8);
  for (double e : cowMatrix) EXPECT_TRUE(std::isfinite(e));
}

INSTANTIATE_TEST_SUITE_P(Scene, CowWithNonFinitePoints,
                         testing::Values(NonFiniteCow{"NoVertices", "", 0},
                                         NonFiniteCow{"MinusInfinityFirst", "v 0 -inf 0\n" + cowBox, 3},
                                         NonFiniteCow{"NanFirst", "v 0 nan 0\n" + cowBox, 3},
                                         NonFiniteCow{"AmongFinite", cowBox + "v inf -inf inf\nv nan nan nan\n", 3},
                                         NonFiniteCow{"NoFiniteY", "v 0 inf 0\nv 1 nan 1\nv 2 -inf 2\n", 0}),
                         [](const testing::TestParamInfo<NonFiniteCow>& info) { return std::string(info.param.name); });

TEST_F(Scene, FrameCountGrowsPerPassAndStopsAtTheTop) {
  display();
  EXPECT_EQ(frameCount, 1);
  pickIdAt(400, 300);
  EXPECT_EQ(frameCount, 2);
  display();
  EXPECT_EQ(frameCount, 3);
  frameCount = INT_MAX - 1;
  display();
  EXPECT_EQ(frameCount, INT_MAX);
  display();
  pickIdAt(400, 300);
  EXPECT_EQ(frameCount, INT_MAX);
}

std::array<double, 16> projectionMatrix() {
  std::array<double, 16> m{};
  glGetDoublev(GL_PROJECTION_MATRIX, m.data());
  return m;
}

TEST_F(Scene, ReshapeFollowsTheWindow) {
  reshape(300, 600);
  EXPECT_EQ(windowWidth, 300);
  EXPECT_EQ(windowHeight, 600);
  GLint viewport[4], mode;
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 300);
  EXPECT_EQ(viewport[3], 600);
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
  std::array<double, 16> p = projectionMatrix();
  EXPECT_NEAR(p[0] / p[5], 1 / 0.5, stackError);
  EXPECT_NEAR(p[5], 1 / std::tan(22.5 * M_PI / 180), stackError);
  // No height: the quotient alone would be infinite, or NaN with no width.
  for (int width : {800, 0}) {
    reshape(width, 0);
    EXPECT_EQ(windowHeight, 0);
    for (double e : projectionMatrix()) EXPECT_TRUE(std::isfinite(e)) << width << ": " << e;
  }
  reshape(800, 600);
  p = projectionMatrix();
  EXPECT_NEAR(p[0] / p[5], 600.0 / 800.0, stackError);
}

TEST_F(Scene, AxesAndGroundLeaveLightingOff) {
  display();
  glEnable(GL_LIGHTING);
  drawAxes(5.0f);
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  // Only normal mode textures, so only it has texturing to switch off.
  for (int mode : {0, 1}) {
    pickMode = mode;
    glEnable(GL_LIGHTING);
    if (mode == 0) glEnable(GL_TEXTURE_2D);
    glPushMatrix();
    drawGround();
    glPopMatrix();
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING)) << mode;
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << mode;
  }
  pickMode = 0;
}

}  // namespace
