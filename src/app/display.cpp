// The frame: clear, cameras (which load the view), ground, cow; swapped in
// normal mode, left in the back buffer for the mouse to read in picking mode.
#include <climits>

#include "app/app.h"
#include "app/gl.h"
#include "app/viewer_state.h"
#include "scene/scene.h"

void display() {
  if (pickMode)
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  else
    glClearColor(0.0f, 0.6f, 0.8f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  drawCameras();
  drawGround();
  drawCow();
  glFlush();
  if (!pickMode) glutSwapBuffers();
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
