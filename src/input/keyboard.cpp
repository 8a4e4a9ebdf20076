// Keyboard commands. Writes currentCamera, dragAxis, rotating and, through
// randomAxis, rotAxis; installs and removes the idle callback.
#include <cstdio>
#include <iostream>

#include "app/gl.h"
#include "app/viewer_state.h"
#include "input/input.h"

namespace {

void setRotation(bool on) {
  if (on) {
    // The axis is in place before the first idle step can run.
    randomAxis();
    glutIdleFunc(idleRotate);
  } else {
    glutIdleFunc(nullptr);
  }
  std::cout << (on ? "rotate on" : "rotate off") << std::endl;
  rotating = on;
}

}  // namespace

void keyboard(unsigned char key, int, int) {
  if (key == ' ' || key == 'c') {
    printf("Toggle camera %d\n", currentCamera);
    ++currentCamera;
  } else if (key >= '0' && key <= '9') {
    currentCamera = key - '0';
  }
  if (key == 'x' || key == 'y' || key == 'z') {
    if (rotating) setRotation(false);
    dragAxis = key - 'x';
  }
  if (key == 'r') setRotation(!rotating);
  // Also covers keys pressed before the first frame, when there are no cameras.
  if (currentCamera >= static_cast<int>(cameraViews.size())) currentCamera = 0;
  glutPostRedisplay();
}
