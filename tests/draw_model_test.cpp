// What drawModel issues, seen through GL feedback on replaying its display
// list: positions, texture coordinates and, through lighting, normals.
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "geom/geom.h"
#include "support/gl_test_support.h"

namespace {

// One vertex as feedback reports it. Three white directional lights along
// +x, +y and +z, each feeding one colour channel, with black ambient and a
// white diffuse material make the colour (max(0, n.x), max(0, n.y),
// max(0, n.z)) for the current normal n.
struct Seen {
  float x, y, z;
  float nx, ny, nz;
  float s, t;
};

struct Primitive {
  GLenum token;
  std::vector<Seen> vertices;
};

const int floatsPerVertex = 11;  // GL_3D_COLOR_TEXTURE: xyz, rgba, strq

Seen vertexAt(const std::vector<GLfloat>& b, size_t i) {
  // Identity matrices and the 800 x 600 viewport: window = (ndc + 1) * half size.
  return {b[i] / 400 - 1, b[i + 1] / 300 - 1, b[i + 2] * 2 - 1, b[i + 3], b[i + 4], b[i + 5], b[i + 7], b[i + 8]};
}

std::vector<Primitive> parseFeedback(const std::vector<GLfloat>& b, size_t size) {
  std::vector<Primitive> out;
  size_t i = 0;
  while (i < size) {
    GLenum token = static_cast<GLenum>(b[i++]);
    size_t n = 1;
    if (token == GL_POLYGON_TOKEN) n = static_cast<size_t>(b[i++]);
    else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) n = 2;
    Primitive p{token, {}};
    for (size_t k = 0; k < n; ++k, i += floatsPerVertex) p.vertices.push_back(vertexAt(b, i));
    out.push_back(p);
  }
  return out;
}

class DrawModel : public testing::Test {
 protected:
  void SetUp() override {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glViewport(0, 0, 800, 600);
    const GLfloat black[] = {0, 0, 0, 1}, white[] = {1, 1, 1, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
    for (int axis = 0; axis < 3; ++axis) {
      GLfloat position[] = {0, 0, 0, 0}, diffuse[] = {0, 0, 0, 1};
      position[axis] = diffuse[axis] = 1;
      GLenum light = static_cast<GLenum>(GL_LIGHT0 + axis);
      glLightfv(light, GL_POSITION, position);
      glLightfv(light, GL_DIFFUSE, diffuse);
      glLightfv(light, GL_AMBIENT, black);
      glLightfv(light, GL_SPECULAR, black);
      glEnable(light);
    }
    glEnable(GL_LIGHTING);
  }

  void TearDown() override {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  // Compiles the model into a list as the scene does, sets the normal and
  // texture coordinate that are current before the replay, and replays the
  // list in feedback mode.
  std::vector<Primitive> replay(const Model& model, Vec3 normalBefore = {0.25, 0.5, 0.75},
                                Vec2 texBefore = {0.875, 0.125}) {
    GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    drawModel(&model);
    glEndList();
    glNormal3d(normalBefore.x, normalBefore.y, normalBefore.z);
    glTexCoord2d(texBefore.u, texBefore.v);
    std::vector<GLfloat> buffer(1 << 16);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    glCallList(list);
    GLint size = glRenderMode(GL_RENDER);
    glDeleteLists(list, 1);
    EXPECT_GE(size, 0) << "feedback buffer overflow";
    return parseFeedback(buffer, static_cast<size_t>(std::max(size, 0)));
  }

  // The same, with every face drawn as points, so that feedback lists each
  // glVertex in the order issued with the attributes current at it.
  std::vector<Seen> replayAsPoints(Model model, Vec3 normalBefore = {0.25, 0.5, 0.75},
                                   Vec2 texBefore = {0.875, 0.125}) {
    model.primitive = GL_POINTS;
    std::vector<Seen> points;
    for (const Primitive& p : replay(model, normalBefore, texBefore)) {
      EXPECT_EQ(p.token, static_cast<GLenum>(GL_POINT_TOKEN));
      points.insert(points.end(), p.vertices.begin(), p.vertices.end());
    }
    return points;
  }
};

Model fromText(const std::string& text) {
  Model m;
  std::istringstream in(text);
  readObj(in, &m);
  return m;
}

const float tolerance = 1e-5f;

void expectPosition(const Seen& s, float x, float y, float z) {
  EXPECT_NEAR(s.x, x, 1e-3f);
  EXPECT_NEAR(s.y, y, 1e-3f);
  EXPECT_NEAR(s.z, z, 1e-3f);
}

void expectNormal(const Seen& s, float x, float y, float z) {
  EXPECT_NEAR(s.nx, x, tolerance);
  EXPECT_NEAR(s.ny, y, tolerance);
  EXPECT_NEAR(s.nz, z, tolerance);
}

void expectTexcoord(const Seen& s, float u, float v) {
  EXPECT_NEAR(s.s, u, tolerance);
  EXPECT_NEAR(s.t, v, tolerance);
}

std::array<GLfloat, 4> current(GLenum which) {
  std::array<GLfloat, 4> value{};
  glGetFloatv(which, value.data());
  return value;
}

const char* triangleAndQuad =
    "v -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0 0.5 0\n"
    "v 0.5 -0.5 -0.5\nv 0.5 0.5 -0.5\nv 0.5 0.5 0.5\nv 0.5 -0.5 0.5\n"
    "vt 0.125 0.25\nvt 0.5 0.75\nvt 1 0\n";

TEST_F(DrawModel, EmptyModelAndCornerlessFacesIssueNothing) {
  Model empty = fromText("");
  EXPECT_TRUE(replay(empty, {0.25, 0.5, 0.75}, {0.875, 0.125}).empty());
  EXPECT_EQ(current(GL_CURRENT_NORMAL), (std::array<GLfloat, 4>{0.25f, 0.5f, 0.75f, 0}));
  EXPECT_EQ(current(GL_CURRENT_TEXTURE_COORDS), (std::array<GLfloat, 4>{0.875f, 0.125f, 0, 1}));
  // A face without corners has no first corner to carry the flat normal.
  Model cornerless = fromText("v 0 0 0\nf\nf\n");
  ASSERT_EQ(cornerless.faces.size(), 2u);
  EXPECT_TRUE(replay(cornerless, {0.25, 0.5, 0.75}).empty());
  EXPECT_EQ(current(GL_CURRENT_NORMAL), (std::array<GLfloat, 4>{0.25f, 0.5f, 0.75f, 0}));
}

// What the list compiler keeps of a model, in bytes of the heap.
size_t heapKeptForList(const Model& model) {
  auto inUse = [] {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  size_t before = inUse();
  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  drawModel(&model);
  glEndList();
  size_t kept = inUse() - before;
  glDeleteLists(list, 1);
  return kept;
}

// An empty primitive each would cost the compiler some 40 bytes, all in one
// array that it doubles as it grows. (A face whose corners name nothing
// still issues their attributes, which are kept.)
TEST_F(DrawModel, FacesWithoutCornersCostTheListNothing) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator does not count the heap as glibc's does";
#endif
  std::string faces;
  for (int i = 0; i < 1000000; ++i) faces += "f\n";
  Model m = fromText("v 0 0 0\n" + faces);
  ASSERT_EQ(m.faces.size(), 1000000u);
  EXPECT_LT(heapKeptForList(m), size_t(1) << 20);
}

// How often drawModel calls beforeStretch for the model.
int stretchesOf(const Model& model) {
  int calls = 0;
  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  drawModel(&model, [&calls] { ++calls; });
  glEndList();
  glDeleteLists(list, 1);
  return calls;
}

TEST_F(DrawModel, BeforeStretchComesEveryDrawStretchFacesAndCorners) {
  std::string triangles, oneFace = "f";
  for (int i = 0; i < 5000; ++i) triangles += "f 1 2 3\n";
  for (int i = 0; i < 20000; ++i) oneFace += " 1";
  const std::string vertices = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  // 20,000 faces and corners each: stretches begin at 0, 8,192 and 16,384,
  // within the one face as well.
  EXPECT_EQ(stretchesOf(fromText(vertices + triangles)), 3);
  EXPECT_EQ(stretchesOf(fromText(vertices + oneFace + "\n")), 3);
  EXPECT_EQ(stretchesOf(fromText(vertices + "f 1 2 3\n")), 1);
  EXPECT_EQ(stretchesOf(fromText(vertices)), 0);
}

TEST_F(DrawModel, EachFaceIsOnePolygonOfItsCorners) {
  Model m = fromText(std::string(triangleAndQuad) + "f 1/1 2/2 3/3\nf 4 5 6 7\n");
  std::vector<Primitive> seen = replay(m);
  // The rasteriser hands polygons to feedback as fans of triangles.
  ASSERT_EQ(seen.size(), 3u);
  for (const Primitive& p : seen) {
    EXPECT_EQ(p.token, static_cast<GLenum>(GL_POLYGON_TOKEN));
    EXPECT_EQ(p.vertices.size(), 3u);
  }
  auto has = [](const Primitive& p, float x, float y, float z) {
    for (const Seen& s : p.vertices)
      if (std::abs(s.x - x) < 1e-3f && std::abs(s.y - y) < 1e-3f && std::abs(s.z - z) < 1e-3f) return true;
    return false;
  };
  EXPECT_TRUE(has(seen[0], -0.5f, -0.5f, 0) && has(seen[0], 0.5f, -0.5f, 0) && has(seen[0], 0, 0.5f, 0));
  int quadCorners = 0;
  for (float y : {-0.5f, 0.5f})
    for (float z : {-0.5f, 0.5f}) quadCorners += has(seen[1], 0.5f, y, z) + has(seen[2], 0.5f, y, z);
  EXPECT_EQ(quadCorners, 6);
  for (const Seen& s : seen[0].vertices) expectNormal(s, 0, 0, 1);
  for (const Primitive& p : {seen[1], seen[2]})
    for (const Seen& s : p.vertices) expectNormal(s, 1, 0, 0);
}

TEST_F(DrawModel, FlatShadingIssuesTheFaceNormalBeforeTheFirstCorner) {
  // Faces facing +z and +x, then one of two corners, whose normal is zero.
  Model m = fromText(std::string(triangleAndQuad) + "f 1/1 2/2 3/3\nf 4 5 6 7\nf 1 2\n");
  ASSERT_TRUE(m.flatShading);
  std::vector<Seen> points = replayAsPoints(m, {0.25, 0.5, 0.75});
  ASSERT_EQ(points.size(), 9u);
  for (int i = 0; i < 3; ++i) expectNormal(points[static_cast<size_t>(i)], 0, 0, 1);
  for (int i = 3; i < 7; ++i) expectNormal(points[static_cast<size_t>(i)], 1, 0, 0);
  for (int i = 7; i < 9; ++i) expectNormal(points[static_cast<size_t>(i)], 0, 0, 0);
  expectPosition(points[0], -0.5f, -0.5f, 0);
  expectPosition(points[6], 0.5f, -0.5f, 0.5f);
  expectTexcoord(points[0], 0.125f, 0.25f);
  expectTexcoord(points[2], 1, 0);
  EXPECT_EQ(current(GL_CURRENT_NORMAL), (std::array<GLfloat, 4>{0, 0, 0, 0}));
}

TEST_F(DrawModel, SmoothShadingIssuesOnlyTheCornersNormals) {
  Model m = fromText(std::string(triangleAndQuad) +
                     "vn 1 0 0\nvn 0 2 0\nvn 0 0.6 0.8\n"
                     "f 1 2//1 3\n"           // the list's first normal, also issued before glBegin
                     "f 4//2 5//3 6 7/1/0\n"  // the last two keep the third normal
                     "f 1 2 3\n");            // no normal numbers: still no face normal
  ASSERT_FALSE(m.flatShading);
  std::vector<Seen> points = replayAsPoints(m, {0.25, 0.5, 0.75});
  ASSERT_EQ(points.size(), 10u);
  const float expected[10][3] = {{1, 0, 0},            {1, 0, 0},       {1, 0, 0},       {0, 1, 0},
                                 {0, 0.6f, 0.8f},      {0, 0.6f, 0.8f}, {0, 0.6f, 0.8f}, {0, 0.6f, 0.8f},
                                 {0, 0.6f, 0.8f},      {0, 0.6f, 0.8f}};
  for (size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    expectNormal(points[i], expected[i][0], expected[i][1], expected[i][2]);
  }
  expectPosition(points[9], 0, 0.5f, 0);
}

TEST_F(DrawModel, CornerWithoutTextureNumberKeepsThePreviousOne) {
  // The list's first texture coordinate is also issued before its face's
  // glBegin, so the first corner takes it too.
  Model m = fromText(std::string(triangleAndQuad) + "f 1 2/2 3\nf 4/3 5 6/1 7\n");
  std::vector<Seen> points = replayAsPoints(m, {0, 0, 1}, {0.875, 0.125});
  ASSERT_EQ(points.size(), 7u);
  const float expected[7][2] = {{0.5f, 0.75f},    {0.5f, 0.75f}, {0.5f, 0.75f},  {1, 0},
                                {1, 0},           {0.125f, 0.25f}, {0.125f, 0.25f}};
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    expectTexcoord(points[i], expected[i][0], expected[i][1]);
  }
}

TEST_F(DrawModel, CornerWithoutPositionIssuesItsAttributesButNoVertex) {
  // The second corner, /2/2, leaves its texture coordinate and normal to the
  // third, which has neither.
  Model m = fromText(std::string(triangleAndQuad) + "vn 1 0 0\nvn 0 1 0\nf 1/1/1 /2/2 2 3/3\n");
  ASSERT_EQ(m.vertexIndices[1], -1);
  std::vector<Seen> points = replayAsPoints(m);
  ASSERT_EQ(points.size(), 3u);
  expectPosition(points[0], -0.5f, -0.5f, 0);
  expectPosition(points[1], 0.5f, -0.5f, 0);
  expectPosition(points[2], 0, 0.5f, 0);
  expectNormal(points[0], 1, 0, 0);
  expectNormal(points[1], 0, 1, 0);
  expectNormal(points[2], 0, 1, 0);
  expectTexcoord(points[1], 0.5f, 0.75f);
  expectTexcoord(points[2], 1, 0);
}

TEST_F(DrawModel, IndicesPastTheEndAreSkippedLikeNegativeOnes) {
  Model m{};
  m.vertices = {{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {0, 0.5, 0}};
  m.normals = {{1, 0, 0}};
  m.texcoords = {{0.125, 0.25}, {0.5, 0.75}};
  m.flatShading = false;
  m.primitive = GL_POLYGON;
  // Corners: full; texture and normal past the end; position past the end;
  // position only.
  m.vertexIndices = {0, 1, 3, 2};
  m.texcoordIndices = {0, 2, 1, -1};
  m.normalIndices = {0, 1, -5, 7};
  // Added, not assigned from a list of one: g++ 14 with the sanitizers takes
  // that list's copy for a read past its end (-Warray-bounds).
  m.faces.push_back({4, 0, {0, 0, 1}});
  std::vector<Seen> points = replayAsPoints(m, {0.25, 0.5, 0.75});
  ASSERT_EQ(points.size(), 3u);
  expectPosition(points[0], -0.5f, -0.5f, 0);
  expectPosition(points[1], 0.5f, -0.5f, 0);
  expectPosition(points[2], 0, 0.5f, 0);
  for (const Seen& s : points) expectNormal(s, 1, 0, 0);
  expectTexcoord(points[0], 0.125f, 0.25f);
  expectTexcoord(points[1], 0.125f, 0.25f);
  expectTexcoord(points[2], 0.5f, 0.75f);
  // The same model drawn as the scene draws it still gives one triangle.
  std::vector<Primitive> polygon = replay(m);
  ASSERT_EQ(polygon.size(), 1u);
  EXPECT_EQ(polygon[0].vertices.size(), 3u);
}

}  // namespace
