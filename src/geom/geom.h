// Geometry and models: the value types shared by the whole viewer, the vector
// and matrix routines, the polygon mesh read from an OBJ file, its reader and
// the routine that turns it into OpenGL geometry.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <vector>

struct Vec3 {
  double x, y, z;
};

struct Vec2 {
  double u, v;
};

// Column-major like OpenGL: element 4 * column + row; 12, 13, 14 are the
// translation. Passed to glLoadMatrixd / filled by glGetDoublev as stored.
using Mat4 = std::array<double, 16>;

// Unit vector of (x, y, z), formed by multiplying by the reciprocal of the
// length; a zero length gives the zero vector. Defined here, so that the
// reader, which forms one per normal and per face, has it inline.
inline Vec3 normalize(double x, double y, double z) {
  double length = std::sqrt((x * x + y * y) + z * z);
  // A NaN length compares unequal to 0, so NaN spreads into the result.
  double factor = length != 0 ? 1 / length : 0;
  return {x * factor, y * factor, z * factor};
}

// Unit normal of the plane through a, b, c (counter-clockwise side), or zero
// for collinear points.
inline Vec3 faceNormal(const Vec3& a, const Vec3& b, const Vec3& c) {
  Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z};
  Vec3 v{c.x - a.x, c.y - a.y, c.z - a.z};
  return normalize(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
}

// Inverse of an affine matrix. A matrix that is not affine or is singular
// prints one "ERROR: ..." line on standard output and gives all zeros.
Mat4 affineInverse(const Mat4& m);

// Restores the upper-left 3 x 3 block of m to a rotation (Gram-Schmidt on its
// columns), leaving the translation and the bottom row alone. Zero columns
// stay zero.
void orthonormalizeRotation(Mat4& m);

struct Face {
  int32_t count;  // number of corners
  int32_t first;  // position of the first corner in the per-corner arrays
  Vec3 normal;    // from the first three corners that name positions read before
                  // the face; zero when fewer than three do
};

struct Model {
  std::vector<Vec3> vertices;            // "v" lines, in file order
  std::vector<Vec3> normals;             // "vn" lines, made unit length
  std::vector<Vec2> texcoords;           // "vt" lines
  std::vector<Face> faces;               // "f" lines
  std::vector<int32_t> vertexIndices;    // per corner, zero-based; -1 absent
  std::vector<int32_t> normalIndices;    // per corner, zero-based; -1 absent
  std::vector<int32_t> texcoordIndices;  // per corner, zero-based; -1 absent
  bool flatShading;                      // no corner carried a normal number
  uint32_t primitive;                    // GL_POLYGON, the primitive of every face
  Vec3 bboxMin;                          // per-axis minimum of vertices
  Vec3 bboxMax;                          // per-axis maximum of vertices
};

// Reads the OBJ file fileName into model (just obtained with new) and returns
// it. A file that cannot be used ends the process with status -1 after one
// line on standard error: "Cannot open file: NAME exiting." for a path that
// cannot be opened as a regular file, "Cannot read file: NAME exiting." when
// reading fails before the end, "Not enough memory to read file: NAME
// exiting." when the mesh does not fit.
Model* loadObj(const char* fileName, Model* model);

// Ends the process for a mesh file that cannot be used: problem, fileName and
// " exiting." as one line on standard error, after whatever standard output
// still holds; status -1. It does not wait for the GL driver's threads.
[[noreturn]] void refuseFile(const char* problem, const char* fileName);

// Reads OBJ text from in into model, from its initial values on; what loadObj
// does once the file is open. Unrecognised lines are echoed to standard output.
// False when the stream failed before its end (model then holds what came).
bool readObj(std::istream& in, Model* model);

// Asks the system to back the bytes [data, data + size) of an array that is
// about to be written from end to end with huge pages, where it gives them
// on request (huge_pages_linux.cpp): faulting such an array in 4 KiB at a
// time is a good part of the reading's cost. Elsewhere it does nothing
// (huge_pages_portable.cpp).
void adviseHugePages(void* data, size_t size);

// Sets bboxMin and bboxMax from the vertices; (0, 0, 0) when there are none.
void computeBounds(Model* model);

// Issues one glBegin/glEnd primitive per face that has a vertex to issue,
// with its normals, texture coordinates and positions. Indices outside their
// arrays are skipped. The attributes of corners after a face's last vertex
// come after its glEnd, and the first normal and texture coordinate also
// before their face's glBegin (see draw_model.cpp). beforeStretch, when
// given, is called before the first face and again after every drawStretch
// faces and corners, also between two corners of a face, inside its glBegin
// and glEnd: it must not call OpenGL.
const size_t drawStretch = 8192;
void drawModel(const Model* model, const std::function<void()>& beforeStretch = {});
