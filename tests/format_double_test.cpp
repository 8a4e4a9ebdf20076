// The fitting tool's numbers where the C++ library cannot write doubles
// (src/fit/format_double_portable.cpp, the browser's): the same bytes as
// std::to_chars writes, in both notations, for the doubles where the
// shortest digits, their layout or the choice of notation are hardest.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fit/format_double.h"

namespace {

double fromBits(uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

std::string written(double x, bool scientific) {
  char text[32];
  return std::string(text, writeShortest(text, x, scientific));
}

std::string library(double x, bool scientific) {
  char text[64];
  char* end = scientific ? std::to_chars(text, text + sizeof text, x, std::chars_format::scientific).ptr
                         : std::to_chars(text, text + sizeof text, x).ptr;
  return std::string(text, end);
}

std::vector<double> hardCases() {
  std::vector<double> xs = {0.0, -0.0, 1, -1, 0.1, 0.5, 1.0 / 3, 2.0 / 3, 3.45, -3.45, 6.9, 1.725, 100, 1e7,
                            10000000.01, 123456789012.0, 1e15, 1e16, 1e21, 1e22, 1e23, 9007199254740992.0,
                            9007199254740993.0, 5e-324, 1e-320, 2.2250738585072014e-308,
                            std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::denorm_min(), 1e-5, 1e-4, 0.001, 1.5e-7, 123.456,
                            0.30000000000000004, 1.0000000000000002, 0.9999999999999999};
  // Powers of two, whose interval of numbers that read as them is wider
  // above than below; and powers of ten, where the notations trade places.
  for (int e = -1074; e <= 1023; ++e) xs.push_back(std::ldexp(1.0, e));
  for (int e = -30; e <= 30; ++e) xs.push_back(std::pow(10.0, e));
  for (int e = -30; e <= 30; ++e) xs.push_back(1.5 * std::pow(10.0, e));
  return xs;
}

TEST(WriteShortest, WritesWhatToCharsWrites) {
  std::vector<double> xs = hardCases();
  std::mt19937_64 rng(20270102);
  for (int i = 0; i < 20000; ++i) {
    double x = fromBits(rng());
    if (std::isfinite(x)) xs.push_back(x);
  }
  // Numbers as meshes hold them: few digits, of every size.
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int i = 0; i < 20000; ++i) xs.push_back(std::ldexp(unit(rng), static_cast<int>(rng() % 80) - 40));
  int differing = 0;
  for (double x : xs)
    for (bool scientific : {false, true})
      if (written(x, scientific) != library(x, scientific) && ++differing <= 10)
        ADD_FAILURE() << library(x, scientific) << (scientific ? " (scientific)" : "") << " written as "
                      << written(x, scientific);
  EXPECT_EQ(differing, 0);
}

}  // namespace
