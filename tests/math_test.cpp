#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <utility>

#include <gtest/gtest.h>

#include "geom/geom.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Mat4 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

TEST(Normalize, MultipliesByTheReciprocal) {
  Vec3 n = normalize(3, 0, 4);
  EXPECT_TRUE(sameBits(n.x, 0.6000000000000001));
  EXPECT_TRUE(sameBits(n.x, 3 * (1.0 / 5)));
  EXPECT_FALSE(sameBits(n.x, 0.6));
  EXPECT_TRUE(sameBits(n.y, 0.0));
  EXPECT_TRUE(sameBits(n.z, 0.8));
}

TEST(Normalize, ZeroStaysZeroAndNanSpreads) {
  testing::internal::CaptureStdout();
  Vec3 z = normalize(0, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(sameBits(z.x, 0.0) && sameBits(z.y, 0.0) && sameBits(z.z, 0.0));
  Vec3 n = normalize(NAN, 1, 0);
  EXPECT_TRUE(std::isnan(n.x) && std::isnan(n.y));
}

TEST(FaceNormal, FollowsTheWindingAndIsZeroWhenCollinear) {
  Vec3 o{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0};
  Vec3 ccw = faceNormal(o, x, y), cw = faceNormal(o, y, x);
  EXPECT_EQ(ccw.x, 0);
  EXPECT_EQ(ccw.y, 0);
  EXPECT_EQ(ccw.z, 1);
  EXPECT_EQ(cw.z, -1);
  Vec3 line = faceNormal(o, x, {2, 0, 0});
  EXPECT_TRUE(line.x == 0 && line.y == 0 && line.z == 0);
}

TEST(AffineInverse, IdentityAndTranslation) {
  EXPECT_EQ(affineInverse(identity()), identity());
  Mat4 t = identity();
  t[12] = 3;
  t[13] = -4;
  t[14] = 5.5;
  Mat4 expected = identity();
  expected[12] = -3;
  expected[13] = 4;
  expected[14] = -5.5;
  EXPECT_EQ(affineInverse(t), expected);
}

TEST(AffineInverse, RigidMatrixGivesTransposeAndUndoesIt) {
  double c = std::cos(0.7), s = std::sin(0.7);
  Mat4 m = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 2, -1, 7, 1};
  Mat4 r = affineInverse(m);
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row) EXPECT_NEAR(r[4 * col + row], m[4 * row + col], 1e-15);
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += m[4 * k + row] * r[4 * col + k];
      EXPECT_NEAR(sum, row == col ? 1 : 0, 1e-15);
    }
}

// The translation is summed from the unscaled terms and scaled last.
TEST(AffineInverse, TranslationIsScaledLast) {
  // With a block of 3s, each translation term is 9 * t * (1/27). Summing the
  // unscaled terms and scaling last gives -0.09999999999999998 for t = 0.3;
  // forming it from the already scaled elements would give -0.09999999999999999.
  Mat4 m = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0.3, 1.1, 0.7, 1};
  Mat4 r = affineInverse(m);
  EXPECT_TRUE(sameBits(r[0], 9.0 * (1 / 27.0)));
  EXPECT_TRUE(sameBits(r[12], -0.09999999999999998));
  EXPECT_TRUE(sameBits(r[13], -0.36666666666666664));
  EXPECT_FALSE(sameBits(r[12], -(0.3 * r[0])));
  EXPECT_FALSE(sameBits(r[13], -(1.1 * r[5])));
}

// An affine matrix with entries in [-2, 2), from a generator whose sequence
// the C++ standard fixes, so every platform searches the same matrices.
Mat4 randomAffine(std::mt19937_64& generator) {
  Mat4 m = identity();
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14}) m[i] = static_cast<double>(generator() >> 11) * 0x1p-51 - 2;
  return m;
}

// The nine 2 x 2 terms of affineInverse, as it forms them.
double q0(const Mat4& m) { return m[5] * m[10] - m[9] * m[6]; }
double q4(const Mat4& m) { return m[8] * m[6] - m[4] * m[10]; }
double q8(const Mat4& m) { return m[9] * m[4] - m[8] * m[5]; }
double q1(const Mat4& m) { return m[9] * m[2] - m[1] * m[10]; }
double q5(const Mat4& m) { return m[0] * m[10] - m[8] * m[2]; }
double q9(const Mat4& m) { return m[8] * m[1] - m[9] * m[0]; }
double q2(const Mat4& m) { return m[1] * m[6] - m[2] * m[5]; }
double q6(const Mat4& m) { return m[4] * m[2] - m[0] * m[6]; }
double q10(const Mat4& m) { return m[5] * m[0] - m[4] * m[1]; }

// A sum of three products m[i] * q(m) and the element of the result it
// ends up in: element 0 is q0 / det, each translation element -sum / det.
struct Sum {
  const char* name;
  int element;
  int m[3];
  double (*q[3])(const Mat4&);
};

const Sum sums[] = {
    {"determinant", 0, {0, 1, 2}, {q0, q4, q8}},
    {"translation x", 12, {12, 13, 14}, {q0, q4, q8}},
    {"translation y", 13, {12, 13, 14}, {q1, q5, q9}},
    {"translation z", 14, {12, 13, 14}, {q2, q6, q10}},
};

using Products = std::array<double, 3>;

Products productsOf(const Sum& sum, const Mat4& m) {
  return {m[sum.m[0]] * sum.q[0](m), m[sum.m[1]] * sum.q[1](m), m[sum.m[2]] * sum.q[2](m)};
}

double leftToRight(const Products& p) { return (p[0] + p[1]) + p[2]; }

double resultOf(const Sum& sum, const Mat4& m, double value) {
  if (sum.element == 0) return q0(m) * (1 / value);
  return -value * (1 / leftToRight(productsOf(sums[0], m)));
}

// For each sum and each other way of bracketing it, a matrix found here on
// which that bracketing changes a bit of the result; on it affineInverse
// must give the bits of (a + b) + c.
TEST(AffineInverse, SumsAreBracketedLeftToRight) {
  const std::pair<const char*, double (*)(const Products&)> others[] = {
      {"a + (b + c)", [](const Products& p) { return p[0] + (p[1] + p[2]); }},
      {"(a + c) + b", [](const Products& p) { return (p[0] + p[2]) + p[1]; }},
  };
  std::mt19937_64 generator(8);
  for (const Sum& sum : sums)
    for (const auto& [name, other] : others) {
      SCOPED_TRACE(testing::Message() << sum.name << ", not " << name);
      std::optional<Mat4> telling;
      for (int tries = 0; tries < 10000 && !telling; ++tries) {
        Mat4 m = randomAffine(generator);
        Products p = productsOf(sum, m);
        if (!sameBits(resultOf(sum, m, leftToRight(p)), resultOf(sum, m, other(p)))) telling = m;
      }
      ASSERT_TRUE(telling) << "no matrix tells the two apart";
      double expected = resultOf(sum, *telling, leftToRight(productsOf(sum, *telling)));
      EXPECT_TRUE(sameBits(affineInverse(*telling)[static_cast<size_t>(sum.element)], expected));
    }
}

struct Failure {
  const char* what;
  Mat4 m;
  const char* line;
};

TEST(AffineInverse, FailuresPrintOneLineAndGiveZeros) {
  Mat4 bottom2 = identity(), element3 = identity(), singular{}, both{};
  bottom2[15] = 2;
  element3[3] = 0.5;
  singular[15] = 1;
  both[15] = 2;  // not affine and singular: only the first message
  Mat4 nanRow = identity();
  nanRow[7] = NAN;
  const Failure cases[] = {
      {"element 15 is 2", bottom2, "ERROR: Matrix is not Affine\n"},
      {"element 3 is 0.5", element3, "ERROR: Matrix is not Affine\n"},
      {"NaN in the bottom row", nanRow, "ERROR: Matrix is not Affine\n"},
      {"zero block", singular, "ERROR: Matrix is singular\n"},
      {"both faults", both, "ERROR: Matrix is not Affine\n"},
  };
  for (const Failure& f : cases) {
    testing::internal::CaptureStdout();
    Mat4 r = affineInverse(f.m);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), f.line) << f.what;
    for (double e : r) EXPECT_TRUE(sameBits(e, 0.0)) << f.what;
  }
}

TEST(AffineInverse, NegativeZeroPassesTheAffinityTest) {
  Mat4 m = identity();
  m[3] = m[7] = m[11] = -0.0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(affineInverse(m), identity());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
