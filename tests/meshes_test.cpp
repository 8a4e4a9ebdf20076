// The default meshes in data/: the generator still makes them byte for byte,
// and the real reader finds in them what the scene relies on (a smooth cow
// of about 7 x 4.5 units standing on four hooves, facing +x, its origin in
// the body; a camera marker of about 2 units looking along -z, top at +y).
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "geom/geom.h"

namespace {

std::string sourceDir() {
  const char* dir = std::getenv("VARNHOLT_SOURCE_DIR");
  return dir ? dir : "";
}

std::string dataPath(const std::string& name) { return sourceDir() + "/data/" + name; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return in ? text.str() : "";
}

std::unique_ptr<Model> load(const std::string& name) {
  return std::unique_ptr<Model>(loadObj(dataPath(name).c_str(), new Model));
}

TEST(Meshes, GeneratorRemakesTheCommittedFiles) {
  ASSERT_FALSE(sourceDir().empty()) << "VARNHOLT_SOURCE_DIR is not set";
  char pattern[] = "/tmp/varnholt-meshes-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string folder = pattern;
  std::string command = std::string("'") + MAKE_MESHES + "' '" + folder + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* name : {"cow.obj", "camera.obj"}) {
    std::string made = readFile(folder + "/" + name), committed = readFile(dataPath(name));
    EXPECT_FALSE(made.empty()) << name;
    // Compared without printing: a mismatch would dump half a megabyte.
    EXPECT_TRUE(made == committed) << name << " differs from data/" << name << ": run make_meshes data";
    std::remove((folder + "/" + name).c_str());
  }
  rmdir(folder.c_str());
}

// Every corner names a position and a normal that exist, and no texture
// coordinate; every face is a polygon that winds the same way as its corner
// normals point, so the normals face outward where the faces do.
void expectSoundSmoothMesh(const Model& m) {
  EXPECT_FALSE(m.flatShading);
  EXPECT_TRUE(m.texcoords.empty());
  int outOfRange = 0, against = 0;
  for (size_t c = 0; c < m.vertexIndices.size(); ++c) {
    if (m.vertexIndices[c] < 0 || m.vertexIndices[c] >= static_cast<int>(m.vertices.size())) ++outOfRange;
    if (m.normalIndices[c] < 0 || m.normalIndices[c] >= static_cast<int>(m.normals.size())) ++outOfRange;
    if (m.texcoordIndices[c] != -1) ++outOfRange;
  }
  ASSERT_EQ(outOfRange, 0);
  for (const Face& f : m.faces) {
    ASSERT_GE(f.count, 3);
    Vec3 sum{0, 0, 0};
    for (int k = 0; k < f.count; ++k) {
      const Vec3& n = m.normals[m.normalIndices[f.first + k]];
      sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
    }
    if (f.normal.x * sum.x + f.normal.y * sum.y + f.normal.z * sum.z <= 0) ++against;
  }
  EXPECT_EQ(against, 0) << "faces wound against their normals, or degenerate";
}

TEST(Meshes, CowIsSmoothAndSound) {
  std::unique_ptr<Model> cow = load("cow.obj");
  EXPECT_GE(cow->faces.size(), 2000u);
  EXPECT_LE(cow->faces.size(), 8000u);
  expectSoundSmoothMesh(*cow);
}

TEST(Meshes, CowHasTheSizeTheSceneExpects) {
  std::unique_ptr<Model> cow = load("cow.obj");
  Vec3 lo = cow->bboxMin, hi = cow->bboxMax;
  EXPECT_NEAR(hi.x - lo.x, 7.0, 0.5) << "nose to tail";
  EXPECT_GE(hi.y - lo.y, 4.0);
  EXPECT_LE(hi.y - lo.y, 5.0);
  EXPECT_LT(hi.z - lo.z, hi.x - lo.x);
  // The gizmo starts at the model origin: it must lie inside the body.
  EXPECT_TRUE(lo.x < 0 && 0 < hi.x && lo.y < 0 && 0 < hi.y && lo.z < 0 && 0 < hi.z);
}

// Stood on its lowest point, the cow must rest on four feet around its
// origin, and its head (the highest point, between the horns) must be at
// the front, +x, which the scene turns to face world +z.
TEST(Meshes, CowStandsOnFourFeetAndFacesPlusX) {
  std::unique_ptr<Model> cow = load("cow.obj");
  bool quadrant[2][2] = {};
  Vec3 top = cow->vertices.at(0);
  for (const Vec3& v : cow->vertices) {
    if (v.y < cow->bboxMin.y + 0.05 && v.x != 0 && v.z != 0) quadrant[v.x > 0][v.z > 0] = true;
    if (v.y > top.y) top = v;
  }
  EXPECT_TRUE(quadrant[0][0] && quadrant[0][1] && quadrant[1][0] && quadrant[1][1]);
  EXPECT_GT(top.x, 0.5 * cow->bboxMax.x);
}

TEST(Meshes, CameraMarkerIsSoundAndLooksAlongMinusZ) {
  std::unique_ptr<Model> camera = load("camera.obj");
  EXPECT_GE(camera->faces.size(), 100u);
  EXPECT_LE(camera->faces.size(), 1000u);
  expectSoundSmoothMesh(*camera);
  Vec3 lo = camera->bboxMin, hi = camera->bboxMax;
  for (double extent : {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}) {
    EXPECT_GT(extent, 1.5);
    EXPECT_LT(extent, 2.6);
  }
  EXPECT_GT(-lo.z, hi.z) << "the lens points along -z";
  EXPECT_GT(hi.y, -lo.y) << "the top shows at +y";
  EXPECT_NEAR(hi.x, -lo.x, 1e-9) << "left and right alike";
}

}  // namespace
