// Idle rotation: 2 degrees per idle call about rotAxis, a line through the
// cow's model origin. Writes rotAxis and cowMatrix.
#include <cmath>
#include <cstdlib>

#include "app/gl.h"
#include "app/viewer_state.h"
#include "input/input.h"

void randomAxis() {
  double x, y, z, length;
  // Three zero draws leave no direction; draw again rather than divide by 0.
  do {
    x = rand();
    y = rand();
    z = rand();
    length = std::sqrt(x * x + y * y + z * z);
  } while (length == 0);
  rotAxis = {x / length, y / length, z / length};
}

void idleRotate() {
  // Each step is formed on the single-precision stack; left alone its errors
  // pile up over a long run and the cow grows or shrinks. A rotation on the
  // right moves nothing at the model origin, so the translation is kept and
  // the block is restored to a rotation.
  double tx = cowMatrix[12], ty = cowMatrix[13], tz = cowMatrix[14];
  glPushMatrix();
  glLoadMatrixd(cowMatrix.data());
  glRotated(2.0, rotAxis.x, rotAxis.y, rotAxis.z);
  glGetDoublev(GL_MODELVIEW_MATRIX, cowMatrix.data());
  glPopMatrix();
  orthonormalizeRotation(cowMatrix);
  cowMatrix[12] = tx;
  cowMatrix[13] = ty;
  cowMatrix[14] = tz;
  glutPostRedisplay();
}
