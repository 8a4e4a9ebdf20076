// Matrix routines; the vector routines are inline in geom.h. Every result is
// fixed to the last bit by the order of evaluation written here (the build
// forbids fused multiply-add).
#include <cmath>
#include <cstdio>

#include "geom/geom.h"

Mat4 affineInverse(const Mat4& m) {
  Mat4 r{};
  if (!(m[3] == 0 && m[7] == 0 && m[11] == 0 && m[15] == 1)) {
    printf("ERROR: Matrix is not Affine\n");
    return r;
  }
  double q0 = m[5] * m[10] - m[9] * m[6];
  double q4 = m[8] * m[6] - m[4] * m[10];
  double q8 = m[9] * m[4] - m[8] * m[5];
  double det = (m[0] * q0 + m[1] * q4) + m[2] * q8;
  if (det == 0) {
    printf("ERROR: Matrix is singular\n");
    return r;
  }
  double inv = 1 / det;
  double q1 = m[9] * m[2] - m[1] * m[10];
  double q5 = m[0] * m[10] - m[8] * m[2];
  double q9 = m[8] * m[1] - m[9] * m[0];
  double q2 = m[1] * m[6] - m[2] * m[5];
  double q6 = m[4] * m[2] - m[0] * m[6];
  double q10 = m[5] * m[0] - m[4] * m[1];
  r[0] = q0 * inv;
  r[1] = q1 * inv;
  r[2] = q2 * inv;
  r[4] = q4 * inv;
  r[5] = q5 * inv;
  r[6] = q6 * inv;
  r[8] = q8 * inv;
  r[9] = q9 * inv;
  r[10] = q10 * inv;
  // Summed from the unscaled terms and scaled last, not from r[0..10].
  r[12] = -((m[12] * q0 + m[13] * q4) + m[14] * q8) * inv;
  r[13] = -((m[12] * q1 + m[13] * q5) + m[14] * q9) * inv;
  r[14] = -((m[12] * q2 + m[13] * q6) + m[14] * q10) * inv;
  r[15] = 1;
  return r;
}

namespace {

Vec3 column(const Mat4& m, int c) { return {m[4 * c], m[4 * c + 1], m[4 * c + 2]}; }

void setColumn(Mat4& m, int c, const Vec3& v) {
  m[4 * c] = v.x;
  m[4 * c + 1] = v.y;
  m[4 * c + 2] = v.z;
}

double dot(const Vec3& a, const Vec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

// a minus its component along the unit vector u.
Vec3 withoutComponent(const Vec3& a, const Vec3& u) {
  double d = dot(a, u);
  return {a.x - d * u.x, a.y - d * u.y, a.z - d * u.z};
}

Vec3 unit(const Vec3& v) { return normalize(v.x, v.y, v.z); }

}  // namespace

void orthonormalizeRotation(Mat4& m) {
  Vec3 c0 = unit(column(m, 0));
  Vec3 c1 = unit(withoutComponent(column(m, 1), c0));
  Vec3 c2 = unit(withoutComponent(withoutComponent(column(m, 2), c0), c1));
  setColumn(m, 0, c0);
  setColumn(m, 1, c1);
  setColumn(m, 2, c2);
}
