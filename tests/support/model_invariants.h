// What every Model must satisfy whatever file it came from: the invariants
// that drawModel relies on and the box that the cow's placement reads. Shared
// by the corpus tests and the fuzzer, so both judge a Model the same way.
#pragma once

#include <GL/gl.h>

#include "geom/geom.h"

// The first invariant that m breaks, or nullptr when it keeps them all.
inline const char* brokenInvariant(const Model& m) {
  size_t corners = m.vertexIndices.size();
  if (m.normalIndices.size() != corners || m.texcoordIndices.size() != corners) return "index arrays differ";
  size_t next = 0;
  for (const Face& f : m.faces) {
    if (f.count < 0 || f.first < 0 || static_cast<size_t>(f.first) != next) return "faces leave a gap";
    if (f.count < 3 && !(f.normal.x == 0 && f.normal.y == 0 && f.normal.z == 0)) return "normal of a small face";
    next += static_cast<size_t>(f.count);
  }
  if (next != corners) return "faces do not cover the corners";
  bool allAbsent = true;
  for (int32_t n : m.normalIndices) allAbsent = allAbsent && n == -1;
  if (m.flatShading != allAbsent) return "flatShading disagrees with the normal indices";
  if (m.primitive != GL_POLYGON) return "primitive changed";
  for (const Vec3& v : m.vertices)
    if (v.x < m.bboxMin.x || v.y < m.bboxMin.y || v.z < m.bboxMin.z || v.x > m.bboxMax.x || v.y > m.bboxMax.y ||
        v.z > m.bboxMax.z)
      return "vertex outside the box";
  bool zeroBox = m.bboxMin.x == 0 && m.bboxMin.y == 0 && m.bboxMin.z == 0 && m.bboxMax.x == 0 &&
                 m.bboxMax.y == 0 && m.bboxMax.z == 0;
  if (m.vertices.empty() && !zeroBox) return "box of an empty model";
  return nullptr;
}
