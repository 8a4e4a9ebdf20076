// compileMeshList: a mesh's display list, compiled while the room the GL
// driver keeps of it is there, and the viewer ended with its message, not by
// the driver's crash, when that room runs out part-way. Each case runs in a
// child process that limits its own address space (ulimit -v) to so much
// room beyond what it holds.
#include <malloc.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/viewer_state.h"
#include "scene/scene.h"
#include "support/address_limit.h"
#include "support/gl_test_support.h"

namespace {

#ifdef __SANITIZE_ADDRESS__
const bool addressSanitizer = true;
#else
const bool addressSanitizer = false;
#endif

const rlim_t megabyte = 1 << 20;

// A mesh that is small to read and large to compile: 2,000,000 corners that
// name no position but a texture coordinate and a normal, each of which the
// driver keeps as a node of its own (some 70 MB in all), while the reader
// keeps 12 bytes a corner (24 MB).
std::string attributeHeavyMesh() {
  std::string face = "f 1/1/1 2/1/1 3/1/1";
  for (int i = 0; i < 997; ++i) face += " 0/1/1";
  face += '\n';
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvt 0.5 0.5\n";
  text.reserve(text.size() + 2000 * face.size());
  for (int i = 0; i < 2000; ++i) text += face;
  return text;
}

Model* heavyModel() {
  std::istringstream text(attributeHeavyMesh());
  Model* model = new Model;
  readObj(text, model);
  return model;
}

// What the heap hands out, in bytes.
size_t heapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

class MeshList : public testing::Test {
 protected:
  void SetUp() override {
    if (addressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory leaves no address space to limit";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

// The mesh is compiled once without a limit to see what the driver keeps of
// it; with that room and 48 MiB more the same list is compiled again whole.
TEST_F(MeshList, WithTheRoomTheDriverNeedsTheListIsCompiled) {
  EXPECT_EXIT(
      {
        Model* model = heavyModel();
        size_t before = heapInUse();
        compileMeshList(model, "cow.obj");
        size_t kept = heapInUse() - before;
        if (kept < 32 * megabyte) _exit(2);  // not the mesh this test is about
        limitAddressSpaceToRoom(kept + 48 * megabyte);
        compileMeshList(model, "cow.obj");
        _exit(0);
      },
      testing::ExitedWithCode(0), testing::Eq(""));
}

// 48 MiB hold the first stretches of the list but not the whole of it.
TEST_F(MeshList, RunningOutOfRoomEndsTheViewerWithTheMessage) {
  EXPECT_EXIT(
      {
        Model* model = heavyModel();
        limitAddressSpaceToRoom(48 * megabyte);
        compileMeshList(model, "cow.obj");
        _exit(0);
      },
      testing::ExitedWithCode(255), testing::Eq("Not enough memory to draw file: cow.obj exiting.\n"));
}

// The child is forked from this process as it stands, in the folder this
// process made, rather than started afresh: one started afresh would make a
// folder of its own, which nothing would remove once the viewer ends it.
// The GL driver's threads are not in the child, and need not be: the frame
// ends before the driver rasterises anything.
class MeshFile : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (addressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory leaves no address space to limit";
    GTEST_FLAG_SET(death_test_style, "fast");
  }
};

// The first frame reads the heavy mesh (in 24 MB) as either file, and ends
// the viewer naming that file when it runs out of room compiling it.
TEST_P(MeshFile, TheFirstFrameNamesTheFileItCannotDraw) {
  std::string file = GetParam();
  std::string heavy = attributeHeavyMesh();
  MeshFolder folder(file == "cow.obj" ? heavy : cowBox(), file == "camera.obj" ? heavy : markerBox());
  EXPECT_EXIT(
      {
        resetViewerState();
        limitAddressSpaceToRoom(48 * megabyte);
        display();
        _exit(0);
      },
      testing::ExitedWithCode(255), testing::Eq("Not enough memory to draw file: " + file + " exiting.\n"));
}

INSTANTIATE_TEST_SUITE_P(Files, MeshFile, testing::Values("cow.obj", "camera.obj"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "cow.obj" ? "Cow" : "Camera";
                         });

}  // namespace
