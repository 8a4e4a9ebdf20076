// The OpenGL, GLU and toolkit headers, wherever the system keeps them:
// Apple's frameworks, or freeglut's, installed as GL/glut.h or only as
// GL/freeglut.h, or, in the browser, the viewer's own fixed-function layer
// and the page's toolkit. On Windows freeglut's header first brings in
// windows.h, which gl.h needs, without its min and max macros.
#pragma once

#if defined(__EMSCRIPTEN__)
#include "web/gl.h"
#elif defined(__APPLE__)
#include <GLUT/glut.h>
#include <OpenGL/gl.h>
#include <OpenGL/glu.h>
#else
#if __has_include(<GL/glut.h>)
#include <GL/glut.h>
#else
#include <GL/freeglut.h>
#endif
#include <GL/gl.h>
#include <GL/glu.h>
#endif
