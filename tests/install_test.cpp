// The install: this build tree installed into a fresh prefix holds the
// viewer and the fitting tool in bin, our two meshes in share/varnholt, the
// desktop entry (naming that prefix), its icons, the AppStream data and the
// man pages, and nothing else; the installed viewer, started in the installed share
// folder, opens its window and answers a pick as this process, drawing the
// same meshes, does. A mesh far from our cow's size, fitted by the installed
// tool, is shown whole by the installed viewer and answers a pick.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/viewer_state.h"
#include "support/e2e_support.h"
#include "support/gl_test_support.h"
#include "support/scene_points.h"
#include "support/temporary_file.h"

namespace {

namespace fs = std::filesystem;

class Install : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varnholt-prefix-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    prefix_ = pattern;
    binary = prefix_ / "bin/varnholt";
    tool = prefix_ / "bin/varnholt-fit";
    share = prefix_ / "share/varnholt";
  }
  void TearDown() override {
    if (chdir("/") != 0) perror("chdir");
    resetViewerState();
    fs::remove_all(prefix_);
  }
  void install() {
    std::string command = std::string("\"") + CMAKE_COMMAND + "\" --install \"" + BUILD_DIR + "\" --prefix \"" +
                          prefix_.string() + "\" > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  fs::path prefix_, binary, tool, share;  // the prefix and what is installed into it
};

TEST_F(Install, PutsTheViewerInBinAndItsMeshesInShareAndTheyRunThere) {
  if (underWine()) GTEST_SKIP() << "installs the Linux build";
  ASSERT_NO_FATAL_FAILURE(install());
  std::set<fs::path> installed;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(prefix_))
    if (!entry.is_directory()) installed.insert(entry.path());
  const fs::path desktopEntry = prefix_ / "share/applications/org.varnholt.varnholt.desktop";
  std::set<fs::path> expected = {binary, tool, share / "camera.obj", share / "cow.obj", desktopEntry,
                                 prefix_ / "share/metainfo/org.varnholt.varnholt.metainfo.xml"};
  for (int size : {16, 32, 48, 64, 128, 256}) {
    std::string folder = std::to_string(size) + "x" + std::to_string(size);
    expected.insert(prefix_ / "share/icons/hicolor" / folder / "apps/org.varnholt.varnholt.png");
  }
  if (MAN_PAGES)
    for (const char* page : {"varnholt.1", "varnholt-fit.1"}) expected.insert(prefix_ / "share/man/man1" / page);
  EXPECT_EQ(installed, expected);
  // The entry starts the installed viewer in its meshes' folder.
  std::string entry = fileText(desktopEntry);
  EXPECT_NE(entry.find("\nExec=\"" + binary.string() + "\"\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nPath=" + share.string() + "\n"), std::string::npos) << entry;
  EXPECT_EQ(access(binary.c_str(), X_OK), 0);
  EXPECT_EQ(access(tool.c_str(), X_OK), 0);
  const char* source = std::getenv("VARNHOLT_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  for (const char* mesh : {"cow.obj", "camera.obj"}) {
    EXPECT_TRUE(fileText(share / mesh) == fileText(fs::path(source) / "data" / mesh)) << mesh << " differs from data/";
  }

  // Where the cow's origin shows, and what a pick finds there, with the
  // installed meshes drawn in this process.
  ASSERT_EQ(chdir(share.c_str()), 0);
  resetViewerState();
  display();
  WindowPoint cow = windowPointOf(cowToWorld({0, 0, 0}));
  int fy = 599 - cow.y;
  ASSERT_EQ(pickIdAt(cow.x, fy), pickCow);

  ViewerSession viewer(share.string(), binary.string());
  ASSERT_TRUE(viewer.waitForFirstFrame()) << viewer.errorText();
  EXPECT_EQ(viewer.nextLine(), "Pixel depth = 8 : 8 : 8");
  viewer.click(1, cow.x, cow.y);
  EXPECT_EQ(viewer.lines(2), (std::vector<std::string>{"Left mouse click at (" + std::to_string(cow.x) + ", " +
                                                           std::to_string(fy) + ")",
                                                       "pixel = 32"}));
  EXPECT_EQ(viewer.errorText(), "");
}

// Meshes as users bring them: one the size of a scanned bunny (0.15 units),
// off its own origin, and one the size of a scanned alligator (1000 x 176),
// flat, its face written with relative numbers. Drawn as they are, the one
// is a few pixels and the other nothing at all.
struct OwnMesh {
  const char* name;
  std::string text;
};

// The box of the pixels of pick id 32 in the frame that display() draws.
struct PixelBox {
  int left = 800, top = 600, right = -1, bottom = -1, pixels = 0;
};

PixelBox cowPixels() {
  pickMode = 1;
  display();
  pickMode = 0;
  Image ids = backBufferImage();
  PixelBox box;
  for (int y = 0; y < ids.height; ++y)
    for (int x = 0; x < ids.width; ++x) {
      if (ids.at(x, y) != std::array<unsigned char, 3>{pickCow, 0, 0}) continue;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y),
             box.pixels + 1};
    }
  return box;
}

// Whole: the mesh's pixels stay off the window's edges, and they are
// many; centred: the mesh's origin, the centre of its fitted box, shows
// near the middle of them, and a click there picks the cow.
TEST_F(Install, TheInstalledToolFitsAMeshThatTheViewerThenShowsWhole) {
  if (underWine()) GTEST_SKIP() << "installs the Linux build";
  ASSERT_NO_FATAL_FAILURE(install());
  const OwnMesh meshes[] = {
      {"bunny", boxObj(-0.0947, 0.0330, -0.0619, 0.0610, 0.1873, 0.0588)},
      {"alligator", "v -500 0 0\nv 500 0 0\nv 500 176 0\nv -500 176 0\nf -1 -2 -3 -4\n"},
  };
  for (const OwnMesh& mesh : meshes) {
    SCOPED_TRACE(mesh.name);
    const fs::path folder = prefix_ / mesh.name;
    fs::create_directory(folder);
    std::ofstream(folder / "yours.obj", std::ios::binary) << mesh.text;
    fs::copy_file(share / "camera.obj", folder / "camera.obj");
    std::string command = "cd \"" + folder.string() + "\" && \"" + tool.string() + "\" yours.obj cow.obj";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    ASSERT_EQ(chdir(folder.c_str()), 0);
    resetViewerState();
    display();
    PixelBox box = cowPixels();
    EXPECT_GT(box.left, 0);
    EXPECT_GT(box.top, 0);
    EXPECT_LT(box.right, 799);
    EXPECT_LT(box.bottom, 599);
    EXPECT_GT(box.pixels, 500);
    WindowPoint origin = windowPointOf(cowToWorld({0, 0, 0}));
    EXPECT_NEAR(origin.x, (box.left + box.right) / 2.0, (box.right - box.left) / 10.0);
    EXPECT_NEAR(origin.y, (box.top + box.bottom) / 2.0, (box.bottom - box.top) / 10.0);

    ViewerSession viewer(folder.string(), binary.string());
    ASSERT_TRUE(viewer.waitForFirstFrame()) << viewer.errorText();
    EXPECT_EQ(viewer.nextLine(), "Pixel depth = 8 : 8 : 8");
    viewer.click(1, origin.x, origin.y);
    EXPECT_EQ(viewer.lines(2), (std::vector<std::string>{"Left mouse click at (" + std::to_string(origin.x) + ", " +
                                                             std::to_string(599 - origin.y) + ")",
                                                         "pixel = 32"}));
    EXPECT_EQ(viewer.errorText(), "");
  }
}

}  // namespace
