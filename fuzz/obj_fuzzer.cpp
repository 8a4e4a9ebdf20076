// libFuzzer target: any bytes as an OBJ file, read with readObj and drawn
// with drawModel into a display list on a real GL context (one GLUT window,
// made once; run it with DISPLAY set, as fuzz/run.sh does). Beyond what the
// sanitizers catch, a Model that breaks the invariants drawModel relies on,
// or a GL error from drawing it, is a finding.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

#include <GL/glut.h>

#include "geom/geom.h"

namespace {

// Unrecognised lines are echoed; the echo still runs but goes nowhere.
class DiscardBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

DiscardBuffer discard;

void require(bool condition, const char* what) {
  if (condition) return;
  std::cerr.write(what, static_cast<std::streamsize>(std::char_traits<char>::length(what)));
  std::cerr << std::endl;
  abort();
}

bool insideBounds(const Model& m, const Vec3& v) {
  return !(v.x < m.bboxMin.x || v.y < m.bboxMin.y || v.z < m.bboxMin.z || v.x > m.bboxMax.x ||
           v.y > m.bboxMax.y || v.z > m.bboxMax.z);
}

void checkModel(const Model& m) {
  size_t corners = m.vertexIndices.size();
  require(m.normalIndices.size() == corners && m.texcoordIndices.size() == corners, "index arrays differ");
  size_t next = 0;
  for (const Face& f : m.faces) {
    require(f.count >= 0 && static_cast<size_t>(f.first) == next, "faces leave a gap");
    require(f.count >= 3 || (f.normal.x == 0 && f.normal.y == 0 && f.normal.z == 0), "normal of a small face");
    next += static_cast<size_t>(f.count);
  }
  require(next == corners, "faces do not cover the corners");
  bool allAbsent = true;
  for (int32_t n : m.normalIndices) allAbsent = allAbsent && n == -1;
  require(m.flatShading == allAbsent, "flatShading disagrees with the normal indices");
  require(m.primitive == GL_POLYGON, "primitive changed");
  for (const Vec3& v : m.vertices) require(insideBounds(m, v), "vertex outside the box");
  if (m.vertices.empty())
    require(m.bboxMin.x == 0 && m.bboxMin.y == 0 && m.bboxMin.z == 0 && m.bboxMax.x == 0 && m.bboxMax.y == 0 &&
                m.bboxMax.z == 0,
            "box of an empty model");
}

void drawIntoList(const Model& m) {
  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  drawModel(&m);
  glEndList();
  GLenum error = glGetError();
  require(error == GL_NO_ERROR || error == GL_OUT_OF_MEMORY, "GL error while compiling the list");
  glDeleteLists(list, 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int argc = 1;
  char name[] = "obj_fuzzer";
  char* argv[] = {name, nullptr};
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
  glutInitWindowSize(64, 64);
  glutCreateWindow("obj_fuzzer");
  std::cout.rdbuf(&discard);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  Model model;
  readObj(in, &model);
  checkModel(model);
  drawIntoList(model);
  return 0;
}
