// Projection of scene points into window pixels, for the tests that click.
#include "support/scene_points.h"

#include <cmath>

#include <GL/glu.h>

#include "app/app.h"
#include "app/viewer_state.h"
#include "scene/scene.h"
#include "support/gl_test_support.h"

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

std::optional<WindowPoint> visibleAxisPixel() {
  const Vec3 eye = cameraTable[0].eye;
  const Vec3 origin = cowToWorld({0, 0, 0});
  for (double end : {3.5, -3.5}) {
    Vec3 p = cowToWorld({end * rotAxis.x, end * rotAxis.y, end * rotAxis.z});
    // Distance from the cow's origin to the sight line from the eye to p.
    Vec3 d{p.x - eye.x, p.y - eye.y, p.z - eye.z}, o{origin.x - eye.x, origin.y - eye.y, origin.z - eye.z};
    double t = (o.x * d.x + o.y * d.y + o.z * d.z) / (d.x * d.x + d.y * d.y + d.z * d.z);
    t = std::fmax(0, std::fmin(1, t));
    double gap = std::hypot(o.x - t * d.x, o.y - t * d.y, o.z - t * d.z);
    // Farther than any corner of the cow box from its origin.
    if (gap < 1.3) continue;
    WindowPoint q = windowPointOf(p);
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (pickIdAt(q.x + dx, 599 - (q.y + dy)) == pickRotationAxis) return WindowPoint{q.x + dx, q.y + dy};
  }
  return std::nullopt;
}
