// The real viewer's standard streams. Started with one of them closed, it
// draws, answers and ends as it does with all three open: nothing it opens
// later (its meshes, its X connection) takes the closed descriptor. With
// standard output on a small non-blocking pipe that is read late, every
// report still arrives, in order, whichever way it is printed.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e_support.h"
#include "support/gl_test_support.h"

namespace {

using Lines = std::vector<std::string>;

const Lines skyClick = {"Left mouse click at (400, 596)", "pixel = 0"};

struct ClosedCase {
  const char* name;
  int descriptor;
  bool cowThere;
};

void PrintTo(const ClosedCase& c, std::ostream* out) { *out << c.name; }

class ClosedStream : public testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedStream, TheViewerRunsAndEndsAsWithAllStreamsOpen) {
  const ClosedCase& c = GetParam();
  MeshFolder meshes{"o cow\n" + cowBox(), markerBox()};
  if (!c.cowThere) {
    ASSERT_EQ(std::remove((meshes.path() + "/cow.obj").c_str()), 0);
  }
  ViewerSession viewer(meshes.path(), ViewerSession::viewerBinary(), {c.descriptor, false, 0, {}});
  // What comes through the streams that are there.
  auto expectOutput = [&](const Lines& lines) {
    if (c.descriptor != 1) {
      EXPECT_EQ(viewer.lines(lines.size()), lines);
    }
  };
  auto expectErrors = [&](const std::string& text) {
    if (c.descriptor != 2) {
      EXPECT_EQ(viewer.errorText(), text);
    }
  };
  if (!c.cowThere) {
    EXPECT_EQ(viewer.waitForExit(), 255);
    expectErrors("Cannot open file: cow.obj exiting.\n");
    expectOutput({"Pixel depth = 8 : 8 : 8"});
    EXPECT_EQ(viewer.remainingLines(), Lines{});
    return;
  }
  ASSERT_TRUE(viewer.waitForFirstFrame()) << viewer.errorText();
  expectOutput({"Pixel depth = 8 : 8 : 8", "o cow"});
  viewer.click(1, 400, 3);
  expectOutput(skyClick);
  // The cow turns: the picture keeps changing.
  Image before = viewer.grab();
  viewer.typeChar('r');
  EXPECT_TRUE(viewer.waitForChange(before));
  expectOutput({"rotate on"});
  EXPECT_FALSE(viewer.waitForExit(0));
  expectErrors("");
}

const ClosedCase closedCases[] = {
    {"Input", 0, true},        {"Output", 1, true},      {"Error", 2, true},
    {"OutputNoCow", 1, false}, {"ErrorNoCow", 2, false},
};

INSTANTIATE_TEST_SUITE_P(Streams, ClosedStream, testing::ValuesIn(closedCases),
                         [](const testing::TestParamInfo<ClosedCase>& info) { return std::string(info.param.name); });

struct KeyCase {
  char key;
  Lines printed;
};

// The echo of the meshes fills the pipe many times over before anything is
// read; afterwards keys and a click report through both kinds of output.
TEST(FullOutputPipe, NoReportIsLost) {
  const int echoed = 3000;
  std::string cow = cowBox();
  Lines expected = {"Pixel depth = 8 : 8 : 8"};
  for (int i = 0; i < echoed; ++i) {
    expected.push_back("o part " + std::to_string(i));
    cow += expected.back() + "\n";
  }
  MeshFolder meshes{cow, markerBox()};
  ViewerSession viewer(meshes.path(), ViewerSession::viewerBinary(), {-1, true, 0, {}});
  // Nothing is read until the next echoed line no longer fits into the pipe.
  ASSERT_TRUE(viewer.waitForOutputRoomBelow(std::string("o part 2999\n").size())) << viewer.errorText();
  ASSERT_TRUE(viewer.waitForFirstFrame()) << viewer.errorText();
  Lines got = viewer.lines(expected.size());
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "line " << i;

  const KeyCase keys[] = {
      {'r', {"rotate on"}},  {'r', {"rotate off"}}, {' ', {"Toggle camera 0"}},
      {'r', {"rotate on"}},  {'x', {"rotate off"}},
  };
  for (const KeyCase& k : keys) {
    SCOPED_TRACE(testing::Message() << "key '" << k.key << "'");
    viewer.typeChar(k.key);
    EXPECT_EQ(viewer.lines(k.printed.size()), k.printed);
  }
  viewer.click(1, 400, 3);
  EXPECT_EQ(viewer.lines(2), skyClick);
  EXPECT_EQ(viewer.linesBeforeMark(), Lines{});
  EXPECT_EQ(viewer.errorText(), "");
}

// A report with nobody left to read it ends the viewer by SIGPIPE, as it
// ends any program whose output goes nowhere any more.
TEST(OutputReaderGone, TheNextReportEndsTheViewer) {
  if (underWine()) GTEST_SKIP() << "Windows has no SIGPIPE";
  MeshFolder meshes{cowBox(), markerBox()};
  ViewerSession viewer(meshes.path());
  ASSERT_TRUE(viewer.waitForFirstFrame()) << viewer.errorText();
  ASSERT_EQ(viewer.nextLine(), "Pixel depth = 8 : 8 : 8");
  viewer.closeOutput();
  viewer.typeChar('c');
  EXPECT_EQ(viewer.waitForExit(), 128 + SIGPIPE);
}

}  // namespace
