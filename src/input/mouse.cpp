// Mouse picking and drag. Writes pickMode (around the picking pass), clickX,
// clickY, lastX, and cowMatrix through translateCow.
#include <cstdio>

#include "app/app.h"
#include "app/gl.h"
#include "app/viewer_state.h"
#include "input/input.h"

namespace {

// 25 pixels of horizontal motion per unit of translation.
const double dragPixelsPerUnit = 25.0;

// Draws a picking pass into the back buffer (never shown) and reads the id
// of the object at framebuffer pixel (x, y).
int pickAt(int x, int y) {
  pickMode = 1;
  display();
  glReadBuffer(GL_BACK);
  unsigned char rgb[3] = {0, 0, 0};
  glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  pickMode = 0;
  return pickIdFromRgb(rgb);
}

}  // namespace

void mouse(int button, int state, int x, int y) {
  int fy = windowHeight - y - 1;
  if (button == GLUT_LEFT_BUTTON && state == GLUT_DOWN) {
    printf("Left mouse click at (%d, %d)\n", x, fy);
    printf("pixel = %d\n", pickAt(x, fy));
    clickX = x;
    clickY = fy;
    lastX = x;
  } else if (button == GLUT_RIGHT_BUTTON) {
    printf("Right mouse click at (%d, %d)\n", x, fy);
  }
  glutPostRedisplay();
}

void motion(int x, int y) {
  printf("in drag (%d, %d)\n", x - clickX, (windowHeight - y - 1) - clickY);
  if (!rotating) {
    double d = static_cast<double>(x - lastX) / dragPixelsPerUnit;
    translateCow(dragAxis == 0 ? d : 0, dragAxis == 1 ? d : 0, dragAxis == 2 ? d : 0);
  }
  // Followed while rotating too, so stopping the rotation mid-drag is no jump.
  lastX = x;
  glutPostRedisplay();
}

void translateCow(double dx, double dy, double dz) {
  // The stack works in single precision, but a translation on the right
  // leaves the rotation block as it was: keep the block's own doubles, so
  // that drags never wear the rotation down.
  Mat4 before = cowMatrix;
  glPushMatrix();
  glLoadIdentity();
  glMultMatrixd(cowMatrix.data());
  glTranslated(dx, dy, dz);
  glGetDoublev(GL_MODELVIEW_MATRIX, cowMatrix.data());
  glPopMatrix();
  for (int i = 0; i < 12; ++i) cowMatrix[i] = before[i];
}
