// Torus grid meshes as OBJ text. Numbers are written the way exporters
// usually write them: positions and normals with six decimals.
#include "torus_mesh.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>

#include "text_buffer.h"

namespace {

const double majorRadius = 1.0;
const double minorRadius = 0.4;
const double twoPi = 6.283185307179586;

struct Writer : TextBuffer {
  void put(const char* s) { text += s; }
  void put(char c) { text += c; }
  void put(long n) {
    char digits[24];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
  }
  void put(double x) {
    char digits[64];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, x, std::chars_format::fixed, 6).ptr);
  }
};

void writeTriple(Writer& w, const char* keyword, double a, double b, double c) {
  w.put(keyword);
  w.put(' ');
  w.put(a);
  w.put(' ');
  w.put(b);
  w.put(' ');
  w.put(c);
  w.put('\n');
  w.flushIfFull();
}

// The positions of the grid points, or their outward unit normals.
void writeGridPoints(Writer& w, TorusGrid g, bool normals) {
  for (int i = 0; i < g.rings; ++i)
    for (int j = 0; j < g.sides; ++j) {
      double u = twoPi * i / g.rings, v = twoPi * j / g.sides;
      double cu = std::cos(u), su = std::sin(u), cv = std::cos(v), sv = std::sin(v);
      double a = majorRadius + minorRadius * cv;
      if (normals) writeTriple(w, "vn", cv * cu, sv, cv * su);
      else writeTriple(w, "v", a * cu, minorRadius * sv, a * su);
    }
}

void writeTexcoords(Writer& w, TorusGrid g) {
  for (int i = 0; i <= g.rings; ++i)
    for (int j = 0; j <= g.sides; ++j) {
      w.put("vt ");
      w.put(static_cast<double>(i) / g.rings);
      w.put(' ');
      w.put(static_cast<double>(j) / g.sides);
      w.put('\n');
      w.flushIfFull();
    }
}

// One-based numbers of grid point (i, j), the grid wrapping round.
long pointNumber(TorusGrid g, int i, int j) {
  return static_cast<long>(i % g.rings) * g.sides + j % g.sides + 1;
}

long texcoordNumber(TorusGrid g, int i, int j) { return static_cast<long>(i) * (g.sides + 1) + j + 1; }

void writeCorner(Writer& w, TorusGrid g, TorusForm form, int i, int j) {
  long p = pointNumber(g, i, j);
  w.put(' ');
  w.put(p);
  w.put('/');
  if (form == TorusForm::texturedTriangles) w.put(texcoordNumber(g, i, j));
  w.put('/');
  w.put(p);
}

// Cell (i, j) spans grid points i..i+1 round the ring and j..j+1 round the
// tube; this corner order faces outward.
void writeCell(Writer& w, TorusGrid g, TorusForm form, int i, int j) {
  const int ci[4] = {i, i, i + 1, i + 1}, cj[4] = {j, j + 1, j + 1, j};
  const int quad[] = {0, 1, 2, 3}, triangles[] = {0, 1, 2, 0, 2, 3};
  int faces = form == TorusForm::quads ? 1 : 2, corners = form == TorusForm::quads ? 4 : 3;
  const int* order = form == TorusForm::quads ? quad : triangles;
  for (int f = 0; f < faces; ++f) {
    w.put('f');
    for (int k = 0; k < corners; ++k) writeCorner(w, g, form, ci[order[f * corners + k]], cj[order[f * corners + k]]);
    w.put('\n');
  }
  w.flushIfFull();
}

}  // namespace

long torusFaceCount(TorusGrid grid, TorusForm form) {
  long cells = static_cast<long>(grid.rings) * grid.sides;
  return form == TorusForm::quads ? cells : 2 * cells;
}

TorusGrid torusGridFor(long faces, TorusForm form) {
  long cells = form == TorusForm::quads ? faces : (faces + 1) / 2;
  // Twice as many cells round the ring as round the tube, as the torus is
  // about twice as long that way.
  int sides = std::max(3, static_cast<int>(std::lround(std::sqrt(cells / 2.0))));
  int rings = std::max(3, static_cast<int>((cells + sides - 1) / sides));
  return {rings, sides};
}

void writeTorus(std::ostream& out, TorusGrid grid, TorusForm form) {
  Writer w{{out, {}}};
  w.put("# torus ");
  w.put(static_cast<long>(grid.rings));
  w.put(" x ");
  w.put(static_cast<long>(grid.sides));
  w.put('\n');
  // All positions first, then all normals, as exporters write them.
  writeGridPoints(w, grid, false);
  writeGridPoints(w, grid, true);
  if (form == TorusForm::texturedTriangles) writeTexcoords(w, grid);
  for (int i = 0; i < grid.rings; ++i)
    for (int j = 0; j < grid.sides; ++j) writeCell(w, grid, form, i, j);
  w.flush();
}

bool writeTorusFile(const std::string& path, TorusGrid grid, TorusForm form) {
  std::ofstream out(path, std::ios::binary);
  writeTorus(out, grid, form);
  out.close();
  return !out.fail();
}
