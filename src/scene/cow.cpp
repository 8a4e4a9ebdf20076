// The cow: the cow.obj mesh, stood on the ground eight units along -z and
// facing +z, lit purple (pick id 32), with its rotation axis drawn as a
// white line while it turns. Owns cowModel, cowList and the initial cowMatrix.
#include <cmath>

#include "app/app.h"
#include "app/gl.h"
#include "app/viewer_state.h"
#include "scene/scene.h"

namespace {

const char* const cowFile = "cow.obj";
const GLfloat cowPurple[] = {0.8f, 0.2f, 0.9f, 1.0f};

// The lowest finite y of the mesh, or 0 when it has none. The box's
// minimum is it when finite; it is not when some vertex has y = -inf or
// the first has y = NaN (which no comparison replaces), and then the
// vertices are searched.
double lowestFiniteY(const Model& model) {
  if (std::isfinite(model.bboxMin.y)) return model.bboxMin.y;
  double lowest = INFINITY;
  for (const Vec3& v : model.vertices)
    if (std::isfinite(v.y) && v.y < lowest) lowest = v.y;
  return std::isfinite(lowest) ? lowest : 0.0;
}

// Lifts the lowest finite point to y = 0, so that positions that are not
// finite numbers leave the mesh standing where its finite twin stands.
void placeCow() {
  glPushMatrix();
  glLoadIdentity();
  glTranslated(0, -lowestFiniteY(*cowModel), -8);
  glRotated(-90, 0, 1, 0);
  glGetDoublev(GL_MODELVIEW_MATRIX, cowMatrix.data());
  glPopMatrix();
}

void buildCow() {
  cowModel = loadObj(cowFile, new Model);
  cowList = compileMeshList(cowModel, cowFile);
  placeCow();
}

// Lighting is off here in both modes (the ground left it so): plain white.
void drawRotationAxis() {
  glBegin(GL_LINES);
  glColor3d(1, 1, 1);
  glVertex3d(-5 * rotAxis.x, -5 * rotAxis.y, -5 * rotAxis.z);
  glVertex3d(5 * rotAxis.x, 5 * rotAxis.y, 5 * rotAxis.z);
  glEnd();
}

}  // namespace

void drawCow() {
  if (frameCount == 0) buildCow();
  glPushMatrix();
  glMultMatrixd(cowMatrix.data());
  if (rotating) drawRotationAxis();
  if (pickMode) {
    glDisable(GL_LIGHTING);
    glColor3d(pickCow / 255.0, 0 / 255.0, 0 / 255.0);
  } else {
    drawAxes(5.0f);
    glEnable(GL_LIGHTING);
    glMaterialfv(GL_FRONT, GL_AMBIENT, cowPurple);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, cowPurple);
  }
  glCallList(cowList);
  glPopMatrix();
}
