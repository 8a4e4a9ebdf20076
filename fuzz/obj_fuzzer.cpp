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
#include "support/model_invariants.h"

namespace {

// Unrecognised lines are echoed; the echo still runs but goes nowhere.
class DiscardBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

DiscardBuffer discard;

[[noreturn]] void fail(const char* what) {
  std::cerr.write(what, static_cast<std::streamsize>(std::char_traits<char>::length(what)));
  std::cerr << std::endl;
  abort();
}

void drawIntoList(const Model& m) {
  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  drawModel(&m);
  glEndList();
  GLenum error = glGetError();
  if (error != GL_NO_ERROR && error != GL_OUT_OF_MEMORY) fail("GL error while compiling the list");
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
  if (const char* broken = brokenInvariant(model)) fail(broken);
  drawIntoList(model);
  return 0;
}
