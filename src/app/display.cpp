// The frame: clear, cameras (which load the view), ground, cow; swapped in
// normal mode, left in the back buffer for the mouse to read in picking mode.
#include <climits>

#include "app/app.h"
#include "app/gl.h"
#include "app/viewer_state.h"
#include "scene/scene.h"

namespace {

// The GL driver may keep the buffers that it made with the window until its
// first swap, although the window has another size by then: under a window
// manager that resizes the window as it maps it (a tiling one, or one on a
// smaller screen) the first frame, and a pick made before it, would be drawn
// at the size the window was made with, and only in part shown. A swap of a
// cleared frame first makes the driver take the window's size; until its
// first frame the window shows nothing either way.
void followTheWindowsSize() {
  if (framePresented || (windowWidth == initialWindowWidth && windowHeight == initialWindowHeight)) return;
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glutSwapBuffers();
  framePresented = true;
}

}  // namespace

void display() {
  followTheWindowsSize();
  if (pickMode)
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  else
    glClearColor(0.0f, 0.6f, 0.8f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  drawCameras();
  drawGround();
  drawCow();
  glFlush();
  if (!pickMode) {
    glutSwapBuffers();
    framePresented = true;
  }
  // Only the comparison with 0 matters; stop at the top rather than overflow.
  if (frameCount < INT_MAX) ++frameCount;
}

void drawAxes(float length) {
  double l = length;
  glDisable(GL_LIGHTING);
  glBegin(GL_LINES);
  glColor3d(1, 0, 0);
  glVertex3d(0, 0, 0);
  glVertex3d(l, 0, 0);
  glColor3d(0, 1, 0);
  glVertex3d(0, 0, 0);
  glVertex3d(0, l, 0);
  glColor3d(0, 0, 1);
  glVertex3d(0, 0, 0);
  glVertex3d(0, 0, l);
  glEnd();
}
