// Writes the viewer's default meshes, cow.obj and camera.obj, into a folder.
// Regenerate the committed ones from the repository root with
//   build/make_meshes data
// Every part is a closed smooth surface, a superellipsoid or a tube around a
// curve, sampled on rings; parts overlap and the depth test sorts them out.
// Only this file decides the output: fixed sampling and fixed number
// formatting give the same bytes on every run.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "geom/geom.h"

namespace {

const double pi = 3.14159265358979323846;

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec3 a, Vec3 b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 unit(Vec3 a) { return normalize(a.x, a.y, a.z); }
Vec3 mirrored(Vec3 a) { return {a.x, a.y, -a.z}; }

// A named run of positions and faces, written as one "g" group.
struct Part {
  std::string name;
  size_t firstVertex;
  size_t firstFace;
};

// One normal per position, under the same index, so every corner is "i//i".
struct Mesh {
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;
  std::vector<std::vector<int>> faces;  // zero-based, counter-clockwise seen from outside
  std::vector<Part> parts;
};

// A closed surface sampled on rings 0 to `rings`: rings 0 and `rings` are
// single points (poles), the others have `segments` points each.
using Surface = std::function<Vec3(int ring, int segment)>;

int ringIndex(size_t base, int rings, int segments, int ring, int segment) {
  if (ring == 0) return static_cast<int>(base);
  if (ring == rings) return static_cast<int>(base) + 1 + (rings - 1) * segments;
  return static_cast<int>(base) + 1 + (ring - 1) * segments + segment % segments;
}

// Poles give triangles, the rest quads; the fan triangles are the quads with
// their two pole corners merged, so every face shares one winding.
void addRingFaces(Mesh& mesh, size_t base, int rings, int segments) {
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      int a = ringIndex(base, rings, segments, r, s), b = ringIndex(base, rings, segments, r, s + 1);
      int c = ringIndex(base, rings, segments, r + 1, s + 1), d = ringIndex(base, rings, segments, r + 1, s);
      if (r == 0) mesh.faces.push_back({a, c, d});
      else if (r == rings - 1) mesh.faces.push_back({a, b, c});
      else mesh.faces.push_back({a, b, c, d});
    }
}

// Six times the enclosed volume: negative when the faces wind inward.
double signedVolume(const Mesh& mesh, size_t firstFace) {
  double sum = 0;
  for (size_t f = firstFace; f < mesh.faces.size(); ++f) {
    const std::vector<int>& c = mesh.faces[f];
    for (size_t k = 1; k + 1 < c.size(); ++k)
      sum += dot(mesh.positions[c[0]], cross(mesh.positions[c[k]], mesh.positions[c[k + 1]]));
  }
  return sum;
}

// Area-weighted average of the normals of the faces around each position.
void smoothNormals(Mesh& mesh, const Part& part) {
  std::vector<Vec3> sum(mesh.positions.size() - part.firstVertex, Vec3{0, 0, 0});
  for (size_t f = part.firstFace; f < mesh.faces.size(); ++f) {
    const std::vector<int>& c = mesh.faces[f];
    Vec3 n{0, 0, 0};
    for (size_t k = 1; k + 1 < c.size(); ++k)
      n = n + cross(mesh.positions[c[k]] - mesh.positions[c[0]], mesh.positions[c[k + 1]] - mesh.positions[c[0]]);
    for (int i : c) sum[i - part.firstVertex] = sum[i - part.firstVertex] + n;
  }
  for (const Vec3& n : sum) mesh.normals.push_back(unit(n));
}

// Which way round the rings run depends on each part's frame (and mirrored
// parts turn it over), so the winding is settled afterwards by the volume.
void addSurface(Mesh& mesh, const std::string& name, int rings, int segments, const Surface& at) {
  Part part{name, mesh.positions.size(), mesh.faces.size()};
  mesh.positions.push_back(at(0, 0));
  for (int r = 1; r < rings; ++r)
    for (int s = 0; s < segments; ++s) mesh.positions.push_back(at(r, s));
  mesh.positions.push_back(at(rings, 0));
  addRingFaces(mesh, part.firstVertex, rings, segments);
  if (signedVolume(mesh, part.firstFace) < 0)
    for (size_t f = part.firstFace; f < mesh.faces.size(); ++f)
      mesh.faces[f] = std::vector<int>(mesh.faces[f].rbegin(), mesh.faces[f].rend());
  smoothNormals(mesh, part);
  mesh.parts.push_back(part);
}

// Sign-preserving power: the superellipsoid's rounding.
double signedPow(double x, double e) { return x < 0 ? -std::pow(-x, e) : std::pow(x, e); }

// A superellipsoid around `centre`: half-lengths a along `axis`, b along
// `up` (made square to the axis) and c across both. Roundness 1 is an
// ellipsoid; towards 0 it becomes a box with rounded edges, `lengthwise`
// along the axis and `around` in the cross-section.
struct Blob {
  Vec3 centre, axis, up;
  double a, b, c;
  double lengthwise, around;
};

void addBlob(Mesh& mesh, const std::string& name, const Blob& blob, int rings, int segments) {
  Vec3 u = unit(blob.axis);
  Vec3 v = unit(blob.up - u * dot(blob.up, u));
  Vec3 w = cross(u, v);
  addSurface(mesh, name, rings, segments, [&](int r, int s) {
    double eta = -pi / 2 + pi * r / rings, omega = 2 * pi * s / segments;
    double along = blob.a * signedPow(std::sin(eta), blob.lengthwise);
    double radial = signedPow(std::cos(eta), blob.lengthwise);
    double side = blob.b * radial * signedPow(std::cos(omega), blob.around);
    double across = blob.c * radial * signedPow(std::sin(omega), blob.around);
    return blob.centre + u * along + v * side + w * across;
  });
}

// A round tube around the quadratic curve from `from` past `bend` to `to`,
// its radius interpolated along the curve between evenly spaced `radii`,
// closed by domes whose height is a fraction of the end radius (1 a
// hemisphere, near 0 flat). `side` is any direction off the curve.
struct Tube {
  Vec3 from, bend, to;
  std::vector<double> radii;
  double startDome, endDome;
  Vec3 side;
};

Vec3 tubeCentre(const Tube& t, double s) {
  return t.from * ((1 - s) * (1 - s)) + t.bend * (2 * s * (1 - s)) + t.to * (s * s);
}

double tubeRadius(const Tube& t, double s) {
  double x = s * static_cast<double>(t.radii.size() - 1);
  size_t i = std::min(static_cast<size_t>(x), t.radii.size() - 2);
  double f = x - static_cast<double>(i);
  return t.radii[i] * (1 - f) + t.radii[i + 1] * f;
}

void addTube(Mesh& mesh, const std::string& name, const Tube& tube, int lengthRings, int segments) {
  const int domeRings = 3;
  int rings = 2 * domeRings + lengthRings;
  addSurface(mesh, name, rings, segments, [&](int r, int s) {
    double t = 0, offset = 0, scale = 1;
    if (r < domeRings || r > domeRings + lengthRings) {
      bool start = r < domeRings;
      double angle = pi / 2 * (start ? domeRings - r : r - domeRings - lengthRings) / domeRings;
      t = start ? 0 : 1;
      offset = (start ? -tube.startDome : tube.endDome) * tubeRadius(tube, t) * std::sin(angle);
      scale = std::cos(angle);
    } else {
      t = static_cast<double>(r - domeRings) / lengthRings;
    }
    Vec3 tangent = unit(tubeCentre(tube, std::min(t + 0.01, 1.0)) - tubeCentre(tube, std::max(t - 0.01, 0.0)));
    Vec3 b = unit(cross(tangent, tube.side)), n = cross(b, tangent);
    double omega = 2 * pi * s / segments, radius = tubeRadius(tube, t) * scale;
    return tubeCentre(tube, t) + tangent * offset + n * (radius * std::cos(omega)) + b * (radius * std::sin(omega));
  });
}

// A part and its twin on the other side of the x-y plane.
void addBlobPair(Mesh& mesh, const std::string& name, Blob blob, int rings, int segments) {
  addBlob(mesh, name + " right", blob, rings, segments);
  blob.centre = mirrored(blob.centre);
  blob.axis = mirrored(blob.axis);
  blob.up = mirrored(blob.up);
  addBlob(mesh, name + " left", blob, rings, segments);
}

void addTubePair(Mesh& mesh, const std::string& name, Tube tube, int lengthRings, int segments) {
  addTube(mesh, name + " right", tube, lengthRings, segments);
  tube.from = mirrored(tube.from);
  tube.bend = mirrored(tube.bend);
  tube.to = mirrored(tube.to);
  tube.side = mirrored(tube.side);
  addTube(mesh, name + " left", tube, lengthRings, segments);
}

const Vec3 xAxis{1, 0, 0}, yAxis{0, 1, 0}, zAxis{0, 0, 1};

// The legs stand a little wider at the hooves than at the body, so that the
// hooves still show from straight above.
void addLegs(Mesh& mesh) {
  Tube front{{1.55, -0.2, 0.5}, {1.6, -1.3, 0.66}, {1.6, -2.35, 0.82}, {0.36, 0.28, 0.2, 0.21, 0.18}, 0.5, 0.5, xAxis};
  Tube rear{{-1.55, -0.1, 0.5}, {-1.95, -1.3, 0.7}, {-1.6, -2.35, 0.9}, {0.45, 0.32, 0.2, 0.19, 0.18}, 0.5, 0.5, xAxis};
  for (const Tube& leg : {front, rear}) {
    std::string name = leg.from.x > 0 ? "front" : "rear";
    addTubePair(mesh, name + " leg", leg, 10, 16);
    Vec3 ankle = leg.to + Vec3{0, 0.05, 0};
    Tube hoof{ankle, ankle + Vec3{0.03, -0.2, 0.03}, ankle + Vec3{0.06, -0.4, 0.06}, {0.19, 0.25}, 0.5, 0.15, xAxis};
    addTubePair(mesh, name + " hoof", hoof, 3, 16);
  }
}

void addHead(Mesh& mesh) {
  Tube neck{{1.4, 0.3, 0}, {2.3, 0.65, 0}, {2.75, 0.85, 0}, {0.66, 0.5, 0.42}, 0.5, 0.5, zAxis};
  addTube(mesh, "neck", neck, 8, 24);
  addBlob(mesh, "head", {{3.05, 0.75, 0}, {1, -0.55, 0}, yAxis, 0.7, 0.42, 0.47, 0.9, 0.9}, 16, 24);
  addBlob(mesh, "muzzle", {{3.55, 0.4, 0}, {1, -0.4, 0}, yAxis, 0.38, 0.32, 0.4, 0.9, 0.9}, 12, 24);
  addBlobPair(mesh, "ear", {{2.8, 1.0, 0.72}, {-0.1, -0.1, 1}, {-1, 1, 0}, 0.5, 0.24, 0.07, 1, 1}, 8, 12);
  Tube horn{{2.9, 1.15, 0.22}, {2.9, 1.35, 0.75}, {3.1, 1.75, 0.8}, {0.13, 0.09, 0.05, 0.015}, 0.3, 1, xAxis};
  addTubePair(mesh, "horn", horn, 6, 12);
}

void addUdder(Mesh& mesh) {
  addBlob(mesh, "udder", {{-1.0, -0.8, 0}, xAxis, yAxis, 0.5, 0.38, 0.42, 1, 1}, 10, 20);
  for (double x : {-1.2, -0.8}) {
    Tube teat{{x, -1.0, 0.18}, {x, -1.15, 0.18}, {x, -1.35, 0.18}, {0.07, 0.05}, 1, 1, xAxis};
    addTubePair(mesh, "teat", teat, 2, 8);
  }
}

Mesh makeCow() {
  Mesh mesh;
  addBlob(mesh, "body", {{0, 0.1, 0}, xAxis, yAxis, 2.45, 1.05, 0.82, 0.55, 0.75}, 32, 48);
  addBlob(mesh, "hips", {{-1.5, 0.35, 0}, xAxis, yAxis, 0.9, 0.7, 0.9, 0.8, 0.8}, 12, 24);
  addLegs(mesh);
  addHead(mesh);
  addUdder(mesh);
  Tube tail{{-2.3, 0.85, 0}, {-3.1, 0.7, 0}, {-2.85, -1.35, 0}, {0.1, 0.07, 0.05}, 1, 1, zAxis};
  addTube(mesh, "tail", tail, 10, 10);
  addBlob(mesh, "tail tuft", {{-2.85, -1.55, 0}, yAxis, xAxis, 0.28, 0.13, 0.13, 1, 1}, 8, 12);
  return mesh;
}

// A movie camera: a rounded box, the lens barrel along -z (where the camera
// looks) and two film reels on top (+y), so its heading and its up read at a
// glance.
Mesh makeCamera() {
  Mesh mesh;
  addBlob(mesh, "body", {{0, 0, 0}, xAxis, yAxis, 1.0, 0.65, 0.5, 0.25, 0.25}, 12, 20);
  Tube lens{{0, 0, -0.45}, {0, 0, -0.85}, {0, 0, -1.25}, {0.36, 0.32, 0.33, 0.44}, 0.05, 0.1, yAxis};
  addTube(mesh, "lens", lens, 3, 14);
  for (double z : {-0.15, 0.62}) {
    Tube reel{{-0.12, 1.0, z}, {0, 1.0, z}, {0.12, 1.0, z}, {0.4, 0.4}, 0.15, 0.15, yAxis};
    addTube(mesh, "reel", reel, 1, 14);
  }
  return mesh;
}

// Four decimals, and never "-0.0000": the same shape gives the same text.
std::string number(double x) {
  char text[32];
  snprintf(text, sizeof text, "%.4f", x);
  std::string s = text;
  return s == "-0.0000" ? "0.0000" : s;
}

void writeTriple(FILE* out, const char* keyword, Vec3 a) {
  fprintf(out, "%s %s %s %s\n", keyword, number(a.x).c_str(), number(a.y).c_str(), number(a.z).c_str());
}

void writePart(FILE* out, const Mesh& mesh, size_t p) {
  const Part& part = mesh.parts[p];
  bool last = p + 1 == mesh.parts.size();
  size_t endVertex = last ? mesh.positions.size() : mesh.parts[p + 1].firstVertex;
  size_t endFace = last ? mesh.faces.size() : mesh.parts[p + 1].firstFace;
  fprintf(out, "g %s\n", part.name.c_str());
  for (size_t i = part.firstVertex; i < endVertex; ++i) writeTriple(out, "v", mesh.positions[i]);
  for (size_t i = part.firstVertex; i < endVertex; ++i) writeTriple(out, "vn", mesh.normals[i]);
  for (size_t f = part.firstFace; f < endFace; ++f) {
    fputs("f", out);
    for (int i : mesh.faces[f]) fprintf(out, " %d//%d", i + 1, i + 1);
    fputs("\n", out);
  }
}

bool writeObj(const std::string& path, const char* title, const Mesh& mesh) {
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) {
    fprintf(stderr, "make_meshes: cannot write %s\n", path.c_str());
    return false;
  }
  fprintf(out, "# %s, made by tools/make_meshes.cpp: regenerate, do not edit.\n", title);
  fprintf(out, "# %zu vertices, %zu faces\n", mesh.positions.size(), mesh.faces.size());
  for (size_t p = 0; p < mesh.parts.size(); ++p) writePart(out, mesh, p);
  bool ok = !ferror(out);
  if (fclose(out) != 0 || !ok) {
    fprintf(stderr, "make_meshes: error writing %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_meshes FOLDER (writes FOLDER/cow.obj and FOLDER/camera.obj)\n");
    return 2;
  }
  std::string folder = argv[1];
  bool ok = writeObj(folder + "/cow.obj", "Cow, facing +x, origin inside the body", makeCow());
  ok = writeObj(folder + "/camera.obj", "Camera marker, looking along -z, +y up", makeCamera()) && ok;
  return ok ? 0 : 1;
}
