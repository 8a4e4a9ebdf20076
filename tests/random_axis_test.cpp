// randomAxis fed by a scripted generator: this program's own rand takes the
// place of the C library's, so the test chooses every draw.
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <random>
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

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// For each component, three draws found here for which multiplying by the
// reciprocal of the length instead of dividing by it changes that
// component's last bit; on them the axis must have the quotients' bits.
TEST(RandomAxis, DividesEachDrawByTheLength) {
  // The C++ standard fixes this generator's sequence: every platform
  // searches the same draws.
  std::mt19937 generator(8);
  for (int component = 0; component < 3; ++component) {
    SCOPED_TRACE(testing::Message() << "component " << "xyz"[component]);
    std::optional<std::array<int, 3>> telling;
    for (int tries = 0; tries < 10000 && !telling; ++tries) {
      std::array<int, 3> draws;
      for (int& d : draws) d = static_cast<int>(generator() % (static_cast<unsigned>(RAND_MAX) + 1u));
      double x = draws[0], y = draws[1], z = draws[2];
      double length = std::sqrt(x * x + y * y + z * z), draw = draws[static_cast<size_t>(component)];
      if (!sameBits(draw / length, draw * (1 / length))) telling = draws;
    }
    ASSERT_TRUE(telling) << "no draws tell the two apart";
    script.assign(telling->begin(), telling->end());
    randomAxis();
    double x = (*telling)[0], y = (*telling)[1], z = (*telling)[2];
    double length = std::sqrt(x * x + y * y + z * z);
    EXPECT_TRUE(sameBits(rotAxis.x, x / length));
    EXPECT_TRUE(sameBits(rotAxis.y, y / length));
    EXPECT_TRUE(sameBits(rotAxis.z, z / length));
    EXPECT_TRUE(script.empty());
  }
}

}  // namespace
