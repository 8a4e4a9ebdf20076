// Projection of scene points into window pixels, for the tests that click.
#include "support/scene_points.h"

#include <cmath>

#include <GL/glu.h>

#include "app/viewer_state.h"

namespace {

Vec3 transformPoint(const Mat4& m, const Vec3& p) {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

}  // namespace

WindowPoint windowPointOf(const Vec3& p) {
  double projection[16];
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  double wx, wy, wz;
  gluProject(p.x, p.y, p.z, cameraViews[static_cast<size_t>(currentCamera)].data(), projection, viewport, &wx,
             &wy, &wz);
  // gluProject counts y from the bottom; the pointer counts from the top.
  return {static_cast<int>(std::floor(wx)), windowHeight - 1 - static_cast<int>(std::floor(wy))};
}

Vec3 cowToWorld(const Vec3& model) { return transformPoint(cowMatrix, model); }

Vec3 markerCentre(int camera) {
  // The marker mesh is halved and then shifted by (1.1, 1.1, 0) mesh units.
  return transformPoint(cameraPoses[static_cast<size_t>(camera)], {0.55, 0.55, 0.0});
}
