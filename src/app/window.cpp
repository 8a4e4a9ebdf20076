// One-time OpenGL state and the projection that follows the window size.

#include "app/app.h"
#include "app/gl.h"
#include "app/viewer_state.h"

void openWindow(int* argc, char** argv) {
  // Stored before any toolkit call: the window is made from them.
  windowWidth = initialWindowWidth;
  windowHeight = initialWindowHeight;
  frameCount = 0;
  endAtOnceWithoutTheServer();
  startToolkit(argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
  glutInitWindowSize(windowWidth, windowHeight);
  glutInitWindowPosition(100, 100);
  nameTheWindow();
  glutCreateWindow("Varnholt - Reference");
  endWithTheWindow();
}

void initGL() {
  glShadeModel(GL_SMOOTH);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  reshape(windowWidth, windowHeight);
  // Given while the modelview matrix is the identity, so the light keeps its
  // direction relative to the viewer whatever camera is in use.
  const GLfloat ambient[] = {0.1f, 0.1f, 0.1f, 1.0f};
  const GLfloat diffuse[] = {0.9f, 0.9f, 0.9f, 1.0f};
  const GLfloat position[] = {1.0f, 1.0f, 1.0f, 0.0f};
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glEnable(GL_LIGHT0);
}

void reshape(int width, int height) {
  windowWidth = width;
  windowHeight = height;
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // A zero height would give a quotient that is not finite.
  double aspect = static_cast<double>(windowWidth) / static_cast<double>(windowHeight != 0 ? windowHeight : 1);
  gluPerspective(45.0, aspect, 1.0, 1024.0);
  // The only place that changes the matrix mode: everything else composes
  // its matrices on the modelview stack.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}
