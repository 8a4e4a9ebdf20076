// The real viewer under an address-space limit (ulimit -v) of 1 or 2 GB,
// with small meshes: the GL driver starts all its threads within it, the
// first frame shows, a pick answers and the cow turns.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e_support.h"
#include "support/gl_test_support.h"

namespace {

class AddressLimit : public testing::TestWithParam<long> {};

TEST_P(AddressLimit, TheViewerStartsDrawsAndAnswers) {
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

}  // namespace
