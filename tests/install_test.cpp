// The install: this build tree installed into a fresh prefix holds the
// viewer in bin and our two meshes in share/varnholt, and nothing else; the
// installed viewer, started in the installed share folder, opens its window
// and answers a pick as this process, drawing the same meshes, does.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "support/e2e_support.h"
#include "support/gl_test_support.h"
#include "support/scene_points.h"

namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Install : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varnholt-prefix-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    prefix_ = pattern;
  }
  void TearDown() override {
    if (chdir("/") != 0) perror("chdir");
    resetViewerState();
    fs::remove_all(prefix_);
  }
  fs::path prefix_;
};

TEST_F(Install, PutsTheViewerInBinAndItsMeshesInShareAndTheyRunThere) {
  std::string command = std::string("\"") + CMAKE_COMMAND + "\" --install \"" + BUILD_DIR + "\" --prefix \"" +
                        prefix_.string() + "\" > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const fs::path binary = prefix_ / "bin/varnholt", share = prefix_ / "share/varnholt";
  std::set<fs::path> installed;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(prefix_))
    if (!entry.is_directory()) installed.insert(entry.path());
  EXPECT_EQ(installed, (std::set<fs::path>{binary, share / "camera.obj", share / "cow.obj"}));
  EXPECT_EQ(access(binary.c_str(), X_OK), 0);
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

}  // namespace
