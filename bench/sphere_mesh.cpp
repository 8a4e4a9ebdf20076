// The noisy sphere as OBJ text. Its radius is 0.5 mm in metres, so about a
// fifth of the position numbers fall below 1e-4 and %.9g writes them with an
// exponent; the others carry up to nine digits after leading zeros.
#include "sphere_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "text_buffer.h"

namespace {

const double radius = 5e-4;
const double roughness = 0.02;  // relative spread of the radius
const double pi = 3.141592653589793;

// splitmix64: a fixed sequence on every platform, unlike the standard
// library's distributions.
struct Noise {
  uint64_t state;
  // Uniform in [-1, 1).
  double next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1p-52 - 1.0;
  }
};

struct Writer : TextBuffer {
  void triple(const char* keyword, double a, double b, double c) {
    char line[128];
    int n = snprintf(line, sizeof line, "%s %.9g %.9g %.9g\r\n", keyword, a, b, c);
    text.append(line, static_cast<size_t>(n));
    flushIfFull();
  }
  void triangle(long a, long b, long c) {
    char line[128];
    int n = snprintf(line, sizeof line, "f %ld//%ld %ld//%ld %ld//%ld\r\n", a, a, b, b, c, c);
    text.append(line, static_cast<size_t>(n));
    flushIfFull();
  }
};

long pointCount(SphereGrid g) { return 2 + static_cast<long>(g.rings - 1) * g.segments; }

// One-based number of point j on latitude circle i (1 to rings - 1); the
// north pole is 1 and the south pole the last.
long pointNumber(SphereGrid g, int i, int j) {
  if (i == 0) return 1;
  if (i == g.rings) return pointCount(g);
  return 2 + static_cast<long>(i - 1) * g.segments + j % g.segments;
}

// Direction of point j on circle i, the poles on the y axis.
void direction(SphereGrid g, int i, int j, double d[3]) {
  double theta = pi * i / g.rings, phi = 2 * pi * j / g.segments;
  d[0] = std::sin(theta) * std::cos(phi);
  d[1] = std::cos(theta);
  d[2] = std::sin(theta) * std::sin(phi);
}

// Positions and normals in point-number order: each point moves along its
// direction by the noise, and its normal tilts by a little of it.
void writePoints(Writer& w, SphereGrid g, bool normals) {
  Noise noise{normals ? 2u : 1u};
  auto point = [&](int i, int j) {
    double d[3];
    direction(g, i, j, d);
    if (normals) {
      double n[3] = {d[0] + 0.1 * noise.next(), d[1] + 0.1 * noise.next(), d[2] + 0.1 * noise.next()};
      double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      w.triple("vn", n[0] / length, n[1] / length, n[2] / length);
    } else {
      double r = radius * (1 + roughness * noise.next());
      w.triple("v", r * d[0], r * d[1], r * d[2]);
    }
  };
  point(0, 0);
  for (int i = 1; i < g.rings; ++i)
    for (int j = 0; j < g.segments; ++j) point(i, j);
  point(g.rings, 0);
}

// Counter-clockwise seen from outside.
void writeFaces(Writer& w, SphereGrid g) {
  for (int i = 0; i < g.rings; ++i)
    for (int j = 0; j < g.segments; ++j) {
      long a = pointNumber(g, i, j), b = pointNumber(g, i, j + 1);
      long c = pointNumber(g, i + 1, j), d = pointNumber(g, i + 1, j + 1);
      if (i > 0) w.triangle(a, b, d);
      if (i + 1 < g.rings) w.triangle(a, d, c);
    }
}

}  // namespace

long sphereFaceCount(SphereGrid grid) { return 2L * grid.segments * (grid.rings - 1); }

SphereGrid sphereGridFor(long faces) {
  int rings = std::max(2, static_cast<int>(std::ceil(std::sqrt(std::max(faces, 1L) / 4.0))) + 1);
  int segments = std::max(3, static_cast<int>((faces + 2L * (rings - 1) - 1) / (2L * (rings - 1))));
  return {rings, segments};
}

void writeNoisySphere(std::ostream& out, SphereGrid grid) {
  Writer w{{out, {}}};
  char header[96];
  int n = snprintf(header, sizeof header, "# noisy sphere %d x %d\r\ng sphere\r\n", grid.rings, grid.segments);
  w.text.append(header, static_cast<size_t>(n));
  writePoints(w, grid, false);
  writePoints(w, grid, true);
  writeFaces(w, grid);
  w.flush();
}

bool writeNoisySphereFile(const std::string& path, SphereGrid grid) {
  std::ofstream out(path, std::ios::binary);
  writeNoisySphere(out, grid);
  out.close();
  return !out.fail();
}
