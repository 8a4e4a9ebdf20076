// Entry point: seeds the viewer state, opens the window, registers the
// callbacks and hands the thread to the toolkit.
#include <cstdio>

#include "app/app.h"
#include "app/gl.h"
#include "app/viewer_state.h"
#include "input/input.h"

int main(int argc, char** argv) {
  prepareStandardStreams();
  // Before the window and the meshes allocate: every frame reuses what the
  // last one freed.
  keepFreedHeap();
  shareOneHeapUnderAddressLimit();
  fitDriverThreadsToAddressLimit();
  openWindow(&argc, argv);
  glutDisplayFunc(display);
  glutReshapeFunc(reshape);
  glutKeyboardFunc(keyboard);
  glutMouseFunc(mouse);
  glutMotionFunc(motion);
  GLint red, green, blue;
  glGetIntegerv(GL_RED_BITS, &red);
  glGetIntegerv(GL_GREEN_BITS, &green);
  glGetIntegerv(GL_BLUE_BITS, &blue);
  printf("Pixel depth = %d : %d : %d\n", red, green, blue);
  initGL();
  glutMainLoop();
  return 0;
}
