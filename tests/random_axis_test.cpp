// randomAxis fed by a scripted generator: this program's own rand takes the
// place of the C library's, so the test chooses every draw.
#include <cmath>
#include <cstdlib>
#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include "app/viewer_state.h"
#include "input/input.h"

namespace {

std::deque<int> script;

}  // namespace

extern "C" int rand() noexcept {
  if (script.empty()) {
    ADD_FAILURE() << "randomAxis drew more values than the script holds";
    return 1;
  }
  int value = script.front();
  script.pop_front();
  return value;
}

namespace {

struct AxisCase {
  const char* name;
  std::vector<int> draws;
  Vec3 axis;
};

TEST(RandomAxis, NormalisesThreeDrawsAndNeverGivesANonFiniteAxis) {
  const double third = 1 / std::sqrt(3.0);
  const AxisCase cases[] = {
      {"0, 0, positive: the cow's z axis", {0, 0, 5}, {0, 0, 1}},
      {"3, 0, 4", {3, 0, 4}, {0.6, 0, 0.8}},
      {"largest draws", {RAND_MAX, RAND_MAX, RAND_MAX}, {third, third, third}},
      {"three zeros, then a fresh three", {0, 0, 0, 0, 7, 0}, {0, 1, 0}},
      {"zeros twice", {0, 0, 0, 0, 0, 0, 2, 0, 0}, {1, 0, 0}},
  };
  for (const AxisCase& c : cases) {
    SCOPED_TRACE(c.name);
    script.assign(c.draws.begin(), c.draws.end());
    script.push_back(99);  // must be left for the next switch-on
    randomAxis();
    EXPECT_DOUBLE_EQ(rotAxis.x, c.axis.x);
    EXPECT_DOUBLE_EQ(rotAxis.y, c.axis.y);
    EXPECT_DOUBLE_EQ(rotAxis.z, c.axis.z);
    EXPECT_EQ(script, std::deque<int>{99});
  }
}

}  // namespace
