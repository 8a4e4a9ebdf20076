// The scenes of fixed_gl_scenes.inc, drawn with Mesa's GL (onMesa) and with
// the browser's fixed-function layer (onLayer).
#pragma once

#define FIXED_GL_SCENES                                                    \
  void setUpFrame();                                                       \
  void litFanHalfScaled();                                                 \
  void listsAndCurrentNormals(bool asList);                                \
  void texturedSquareLinesAndDepth();                                      \
  void pickColours(const int* ids, int count);                             \
  void matrices(int sequence, double modelview[16], double projection[16]); \
  void readFrame(unsigned char* rgb);

namespace onMesa {
FIXED_GL_SCENES
}
namespace onLayer {
FIXED_GL_SCENES
}

#undef FIXED_GL_SCENES
