// The camera rig: five fixed cameras. Loads the current one's view and shows
// every other one as the camera.obj mesh with its gizmo (pick ids 1 to 5).
// Owns cameraViews, cameraPoses, cameraModel, cameraList; sets currentCamera
// once, when it is built.
#include "app/app.h"
#include "app/gl.h"
#include "app/viewer_state.h"
#include "scene/scene.h"

const CameraSpec cameraTable[5] = {
    {{28, 18, 28}, {0, 2, 0}, {0, 1, 0}},
    {{28, 18, -28}, {0, 2, 0}, {0, 1, 0}},
    {{-28, 18, 28}, {0, 2, 0}, {0, 1, 0}},
    {{-12, 12, 0}, {0, 2, 0}, {0, 1, 0}},
    {{0, 100, 0}, {0, 0, 0}, {1, 0, 0}},  // straight down, +x up in the image
};

namespace {

const char* const cameraFile = "camera.obj";
const GLfloat markerGrey[] = {0.2f, 0.2f, 0.2f, 1.0f};

Mat4 lookAtMatrix(const CameraSpec& c) {
  Mat4 view{};
  glPushMatrix();
  glLoadIdentity();
  gluLookAt(c.eye.x, c.eye.y, c.eye.z, c.center.x, c.center.y, c.center.z, c.up.x, c.up.y, c.up.z);
  glGetDoublev(GL_MODELVIEW_MATRIX, view.data());
  glPopMatrix();
  return view;
}

void buildRig() {
  cameraModel = loadObj(cameraFile, new Model);
  cameraList = compileMeshList(cameraModel, cameraFile);
  for (const CameraSpec& camera : cameraTable) {
    cameraViews.push_back(lookAtMatrix(camera));
    cameraPoses.push_back(affineInverse(cameraViews.back()));
  }
  currentCamera = 0;
}

void setMarkerLook(int cameraIndex) {
  if (!pickMode) {
    drawAxes(5.0f);
    glEnable(GL_LIGHTING);
    glMaterialfv(GL_FRONT, GL_AMBIENT, markerGrey);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, markerGrey);
    return;
  }
  glDisable(GL_LIGHTING);
  int id = cameraPickId(cameraIndex);
  glColor3f(static_cast<float>((id & 255) / 255.0), static_cast<float>(((id >> 8) & 255) / 255.0),
            static_cast<float>(((id >> 16) & 255) / 255.0));
}

}  // namespace

void drawCameras() {
  if (frameCount == 0) buildRig();
  glLoadMatrixd(cameraViews[static_cast<size_t>(currentCamera)].data());
  for (size_t i = 0; i < cameraViews.size(); ++i) {
    if (static_cast<int>(i) == currentCamera) continue;
    glPushMatrix();
    glMultMatrixd(cameraPoses[i].data());
    setMarkerLook(static_cast<int>(i));
    // The offset is in mesh units, before the halving.
    glScaled(0.5, 0.5, 0.5);
    glTranslated(1.1, 1.1, 0.0);
    glCallList(cameraList);
    glPopMatrix();
  }
}
