// Long runs: the cow's matrix after hundreds of thousands of idle steps, and
// of idle steps mixed with drags, is still a rotation about its model origin
// (no growth, shrinking or shear from rounding on the single-precision
// matrix stack), and the steps really turned it.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/viewer_state.h"
#include "input/input.h"
#include "support/gl_test_support.h"

namespace {

// max |M^T M - I| over the upper-left 3 x 3 block.
double orthonormalityError(const Mat4& m) {
  double worst = 0;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      double dot = 0;
      for (int r = 0; r < 3; ++r) dot += m[4 * a + r] * m[4 * b + r];
      worst = std::max(worst, std::fabs(dot - (a == b ? 1 : 0)));
    }
  return worst;
}

double determinant(const Mat4& m) {
  return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
         m[8] * (m[1] * m[6] - m[5] * m[2]);
}

// Rotation by degrees about the unit axis u, in double precision throughout.
Mat4 rotation(double degrees, const Vec3& u) {
  double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a), t = 1 - c;
  return {t * u.x * u.x + c,       t * u.x * u.y + s * u.z, t * u.x * u.z - s * u.y, 0,
          t * u.x * u.y - s * u.z, t * u.y * u.y + c,       t * u.y * u.z + s * u.x, 0,
          t * u.x * u.z + s * u.y, t * u.y * u.z - s * u.x, t * u.z * u.z + c,       0,
          0,                       0,                       0,                       1};
}

Mat4 translation(double x, double y, double z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

// The angle of the rotation that takes block a to block b (a^T b).
double angleBetween(const Mat4& a, const Mat4& b) {
  double trace = 0;
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) trace += a[4 * c + r] * b[4 * c + r];
  return std::acos(std::clamp((trace - 1) / 2, -1.0, 1.0)) * 180 / M_PI;
}

class LongRun : public testing::Test {
 protected:
  void SetUp() override {
    resetViewerState();
    display();
    rotAxis = {0.48, 0.6, 0.64};
    start = cowMatrix;
  }
  void TearDown() override { resetViewerState(); }

  MeshFolder meshes{boxObj(-0.5, -0.5, -1, 0.5, 0.5, 1), boxObj(-1, -1, -1, 1, 1, 1)};
  Mat4 start{};
};

TEST_F(LongRun, TwoHundredThousandIdleStepsKeepARotationInPlace) {
  const int steps = 200000;
  for (int i = 0; i < steps; ++i) idleRotate();
  EXPECT_LT(orthonormalityError(cowMatrix), 1e-6);
  EXPECT_NEAR(determinant(cowMatrix), 1, 1e-6);
  for (int i = 12; i < 16; ++i) EXPECT_EQ(cowMatrix[i], start[i]) << "element " << i;
  for (int i : {3, 7, 11}) EXPECT_EQ(cowMatrix[i], 0);
  // 400000 degrees are 40 past a whole number of turns; rounding on the
  // stack may have moved that by a little, not by a step's worth.
  EXPECT_NEAR(angleBetween(start, cowMatrix), 40, 0.5);
}

TEST_F(LongRun, IdleStepsMixedWithDragsKeepARotation) {
  // Drags back and forth along each of the cow's axes in turn, between idle
  // steps, followed by the same products formed in double precision.
  const int rounds = 20000;
  Mat4 turn = rotation(2, rotAxis);
  Mat4 reference = start;
  for (int i = 0; i < rounds; ++i) {
    double d = (i % 2 ? -1 : 1) * 0.08;
    int axis = (i / 2) % 3;
    double dx = axis == 0 ? d : 0, dy = axis == 1 ? d : 0, dz = axis == 2 ? d : 0;
    idleRotate();
    translateCow(dx, dy, dz);
    idleRotate();
    reference = product(product(product(reference, turn), translation(dx, dy, dz)), turn);
    for (double e : cowMatrix) ASSERT_TRUE(std::isfinite(e)) << "round " << i;
  }
  EXPECT_LT(orthonormalityError(cowMatrix), 1e-6);
  EXPECT_NEAR(determinant(cowMatrix), 1, 1e-6);
  for (int i : {3, 7, 11}) EXPECT_EQ(cowMatrix[i], 0);
  EXPECT_EQ(cowMatrix[15], 1);
  for (int i = 12; i < 15; ++i) EXPECT_NEAR(cowMatrix[i], reference[i], 1e-4) << "element " << i;
  EXPECT_NEAR(angleBetween(reference, cowMatrix), 0, 0.1);
}

}  // namespace
