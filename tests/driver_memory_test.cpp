// The real viewer under an address-space limit (ulimit -v). At 1 or 2 GB,
// with small meshes: the GL driver starts all its threads within it, the
// first frame shows, a pick answers and the cow turns. From the lowest limit
// at which it starts up to 2 GB: a missing or too big camera.obj or cow.obj
// ends it with its message and status 255, also where the driver's threads
// only just fit. And from that lowest limit up, with our
// own meshes and a driver that believes in 16 processors: the scene shows
// or the viewer ends with a message and a status, never a black window.
#include <stdio.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e_support.h"
#include "support/gl_test_support.h"

namespace {

class AddressLimit : public testing::TestWithParam<long> {};

TEST_P(AddressLimit, TheViewerStartsDrawsAndAnswers) {
  if (underWine()) GTEST_SKIP() << "an address-space limit on Wine limits Wine, not the Windows program";
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer's shadow memory needs more address space than such a limit allows";
#endif
  MeshFolder meshes{cowBox(), markerBox()};
  ViewerSession viewer(meshes.path(), ViewerSession::viewerBinary(), {-1, false, GetParam(), {}});
  ASSERT_TRUE(viewer.waitForFirstFrame()) << "exit status " << viewer.waitForExit(0).value_or(-1) << ": "
                                          << viewer.errorText();
  EXPECT_EQ(viewer.nextLine(), "Pixel depth = 8 : 8 : 8");
  viewer.click(1, 400, 3);
  EXPECT_EQ(viewer.lines(2), (std::vector<std::string>{"Left mouse click at (400, 596)", "pixel = 0"}));
  Image before = viewer.grab();
  viewer.typeChar('r');
  EXPECT_EQ(viewer.nextLine(), "rotate on");
  EXPECT_TRUE(viewer.waitForChange(before));
  // Still answering while it turns.
  EXPECT_EQ(viewer.linesBeforeMark(), std::vector<std::string>{});
  EXPECT_EQ(viewer.errorText(), "");
}

INSTANTIATE_TEST_SUITE_P(Limits, AddressLimit, testing::Values(1024, 2048),
                         [](const testing::TestParamInfo<long>& info) { return std::to_string(info.param) + "MB"; });

// ---- refusals under a table of limits ----

struct RefusedFile {
  const char* name;
  const char* file;  // camera.obj, read first, or cow.obj
  bool tooBig;       // too big to read under 2 GB, or else missing
};

void PrintTo(const RefusedFile& r, std::ostream* out) { *out << r.name; }

const RefusedFile refusedFiles[] = {
    {"MissingCamera", "camera.obj", false},
    {"MissingCow", "cow.obj", false},
    {"TooBigCamera", "camera.obj", true},
    {"TooBigCow", "cow.obj", true},
};

// 64 Mi faces without corners, 2 bytes each in the file and 32 in memory:
// 2 GiB, more than any limit of the table leaves.
std::string tooBigMesh() {
  std::string text(size_t(128) << 20, 'f');
  for (size_t i = 1; i < text.size(); i += 2) text[i] = '\n';
  return text;
}

const char* const pixelDepth = "Pixel depth = 8 : 8 : 8";

ViewerStart limitedTo(long megabytes, std::vector<std::string> environment = {}) {
  return {-1, false, megabytes, std::move(environment)};
}

// Whether the viewer gets as far as its first report under the limit: the
// window and its context are made; below, the driver cannot even load.
bool startsUnder(long megabytes, const std::vector<std::string>& environment = {}) {
  MeshFolder meshes{cowBox(), markerBox()};
  std::remove((meshes.path() + "/camera.obj").c_str());
  ViewerSession viewer(meshes.path(), ViewerSession::viewerBinary(), limitedTo(megabytes, environment));
  return viewer.nextLine() == std::optional<std::string>(pixelDepth);
}

// The lowest limit, to the megabyte, at which the viewer starts; it depends
// on the number of processors, for which the driver starts threads.
long lowestStartingLimit(const std::vector<std::string>& environment = {}) {
  long low = 64, high = 1024;  // does not start, starts (the test above)
  while (high - low > 1) {
    long middle = (low + high) / 2;
    (startsUnder(middle, environment) ? high : low) = middle;
  }
  return high;
}

// From there up to 2 GB, closer together near the bottom, where the driver
// has room for few threads, if any.
std::vector<long> limitTable(long lowest) {
  std::vector<long> table = {lowest, lowest + 2, lowest + 16, lowest + 64, lowest + 160, 1024, 2048};
  std::sort(table.begin(), table.end());
  table.erase(std::unique(table.begin(), table.end()), table.end());
  table.erase(std::remove_if(table.begin(), table.end(), [](long mb) { return mb > 2048; }), table.end());
  return table;
}

// Whether, under the limit, the viewer gets as far as reading cow.obj: the
// camera and the ground are drawn before, and where the driver gives out
// drawing them (its shader compiler cannot map its code, say), the viewer
// never gets to the cow.
bool readsTheCowUnder(long megabytes) {
  const std::string reached = "o cow.obj reached";
  MeshFolder meshes{reached + "\n" + cowBox(), markerBox()};
  ViewerSession viewer(meshes.path(), ViewerSession::viewerBinary(), limitedTo(megabytes));
  while (auto line = viewer.nextLine())
    if (*line == reached) return true;
  return false;
}

class RefusalUnderLimit : public testing::TestWithParam<RefusedFile> {};

TEST_P(RefusalUnderLimit, EndsWithTheMessageAndStatus255) {
  if (underWine()) GTEST_SKIP() << "an address-space limit on Wine limits Wine, not the Windows program";
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer's shadow memory needs more address space than such a limit allows";
#endif
  const RefusedFile& r = GetParam();
  std::string file = r.file, cow = cowBox(), camera = markerBox();
  (file == "cow.obj" ? cow : camera) = r.tooBig ? tooBigMesh() : "";
  MeshFolder meshes{cow, camera};
  if (!r.tooBig) std::remove((meshes.path() + "/" + file).c_str());
  std::string message = (r.tooBig ? "Not enough memory to read file: " : "Cannot open file: ") + file + " exiting.\n";
  ASSERT_TRUE(startsUnder(1024));
  for (long megabytes : limitTable(lowestStartingLimit())) {
    SCOPED_TRACE(testing::Message() << "ulimit -v " << megabytes * 1024);
    if (file == "cow.obj" && !readsTheCowUnder(megabytes)) {
      EXPECT_LT(megabytes, 1024) << "the viewer never gets to cow.obj";
      continue;
    }
    ViewerSession viewer(meshes.path(), ViewerSession::viewerBinary(), limitedTo(megabytes));
    std::optional<int> status = viewer.waitForExit();
    ASSERT_TRUE(status) << "still running " << patienceMs / 1000 << " s after its start";
    std::vector<std::string> lines = viewer.remainingLines();
    if (lines.empty() && megabytes < 1024) continue;  // did not start after all, nor hang
    EXPECT_EQ(lines, std::vector<std::string>{pixelDepth});
    EXPECT_EQ(viewer.errorText(), message);
    EXPECT_EQ(status, 255);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RefusalUnderLimit, testing::ValuesIn(refusedFiles),
                         [](const testing::TestParamInfo<RefusedFile>& info) { return std::string(info.param.name); });

// ---- drawing threads under a table of limits ----

// The driver starts a drawing thread per processor it counts, and every
// frame waits for all of them: where the limit leaves no room for some of
// their stacks, the window stays black for ever. With 16 processors that is
// so for some 150 MB above the lowest limit, on any machine. The viewer
// counts processors as the driver does, so it sees the 16 too.
TEST(DrawingThreadsUnderLimit, TheSceneShowsOrTheViewerEndsWithAMessage) {
  if (underWine()) GTEST_SKIP() << "an address-space limit on Wine limits Wine, and the fault library is for Linux programs";
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer's shadow memory needs more address space than such a limit allows";
#endif
  const std::vector<std::string> sixteenProcessors = faultEnvironment(FILE_FAULTS, {"VARNHOLT_FAULT=processors:16"});
  MeshFolder meshes(sourceText("data/cow.obj"), sourceText("data/camera.obj"));
  const std::array<unsigned char, 3> sky = {0, 153, 204}, ground = {89, 51, 26};
  for (long megabytes : limitTable(lowestStartingLimit(sixteenProcessors))) {
    SCOPED_TRACE(testing::Message() << "ulimit -v " << megabytes * 1024);
    ViewerSession viewer(meshes.path(), ViewerSession::viewerBinary(), limitedTo(megabytes, sixteenProcessors));
    if (viewer.waitForFirstFrame()) {
      // Through camera 0: the sky along the top, the ground along the bottom.
      Image frame = viewer.grab();
      EXPECT_EQ(frame.at(400, 5), sky);
      EXPECT_EQ(frame.at(400, 590), ground);
      continue;
    }
    std::optional<int> status = viewer.waitForExit(0);
    ASSERT_TRUE(status) << "a window without a picture " << patienceMs / 1000 << " s after the start";
    EXPECT_NE(status, 0);
    EXPECT_NE(viewer.errorText(), "");
  }
}


}  // namespace
