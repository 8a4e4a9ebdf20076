// What the viewer calls of OpenGL, GLU and GLUT, in the browser: GL and GLU
// by their names, made by the fixed-function layer (fixed_gl.h), and GLUT
// by the page's toolkit (toolkit_web.cpp). app/gl.h includes this in place
// of the system's headers.
#pragma once

#include "web/fixed_gl.h"

// Lets code written against GL and GLU compile unchanged: the macros turn GL's names into the
// layer's constants, and each inline function passes its arguments straight to its fixedgl
// counterpart. No state is held here; matrices, attributes, the list being compiled and the bound
// texture live once in the layer, so all callers share them and the order of calls matters.
// fixedgl::start has to succeed before anything is drawn or a texture is made. The GLUT functions
// are only declared.
typedef unsigned int GLenum;
typedef unsigned int GLbitfield;
// GLuint, GLint, GLfloat and GLdouble have to stay exactly these types, since pointers to them are
// handed on without a cast.
typedef unsigned int GLuint;
typedef int GLint;
typedef int GLsizei;
typedef float GLfloat;
typedef double GLdouble;
typedef unsigned char GLubyte;
typedef unsigned char GLboolean;
typedef void GLvoid;

// These expand to typed constants in a namespace, so they work in expressions and case labels but
// not in an #if.
#define GL_POLYGON fixedgl::POLYGON
#define GL_LINES fixedgl::LINES
#define GL_COMPILE fixedgl::COMPILE
#define GL_DEPTH_TEST fixedgl::DEPTH_TEST
#define GL_LIGHTING fixedgl::LIGHTING
#define GL_LIGHT0 fixedgl::LIGHT0
#define GL_TEXTURE_2D fixedgl::TEXTURE_2D
#define GL_LEQUAL fixedgl::LEQUAL
#define GL_SMOOTH fixedgl::SMOOTH
#define GL_PERSPECTIVE_CORRECTION_HINT fixedgl::PERSPECTIVE_CORRECTION_HINT
#define GL_NICEST fixedgl::NICEST
#define GL_COLOR_BUFFER_BIT fixedgl::COLOR_BUFFER_BIT
#define GL_DEPTH_BUFFER_BIT fixedgl::DEPTH_BUFFER_BIT
#define GL_MODELVIEW fixedgl::MODELVIEW
#define GL_PROJECTION fixedgl::PROJECTION
#define GL_MODELVIEW_MATRIX fixedgl::MODELVIEW_MATRIX
#define GL_PROJECTION_MATRIX fixedgl::PROJECTION_MATRIX
#define GL_VIEWPORT fixedgl::VIEWPORT
#define GL_RED_BITS fixedgl::RED_BITS
#define GL_GREEN_BITS fixedgl::GREEN_BITS
#define GL_BLUE_BITS fixedgl::BLUE_BITS
#define GL_AMBIENT fixedgl::AMBIENT
#define GL_DIFFUSE fixedgl::DIFFUSE
#define GL_POSITION fixedgl::POSITION
#define GL_FRONT fixedgl::FRONT
#define GL_TEXTURE_MAG_FILTER fixedgl::TEXTURE_MAG_FILTER
// A texture is drawn only once this has been set to a filter without mipmaps, such as GL_NEAREST;
// until then the layer draws as if texturing were off.
#define GL_TEXTURE_MIN_FILTER fixedgl::TEXTURE_MIN_FILTER
#define GL_TEXTURE_WRAP_S fixedgl::TEXTURE_WRAP_S
#define GL_TEXTURE_WRAP_T fixedgl::TEXTURE_WRAP_T
#define GL_NEAREST fixedgl::NEAREST
#define GL_CLAMP fixedgl::CLAMP
#define GL_TEXTURE_ENV fixedgl::TEXTURE_ENV
#define GL_TEXTURE_ENV_MODE fixedgl::TEXTURE_ENV_MODE
#define GL_REPLACE fixedgl::REPLACE
#define GL_RGB fixedgl::RGB
#define GL_RGBA fixedgl::RGBA
#define GL_UNSIGNED_BYTE fixedgl::UNSIGNED_BYTE
#define GL_BACK fixedgl::BACK
#define GL_PACK_ALIGNMENT fixedgl::PACK_ALIGNMENT

// Lighting takes effect only while both GL_LIGHTING and GL_LIGHT0 are enabled.
inline void glEnable(GLenum c) { fixedgl::enable(c); }
inline void glDisable(GLenum c) { fixedgl::disable(c); }
inline void glShadeModel(GLenum m) { fixedgl::shadeModel(m); }
inline void glDepthFunc(GLenum f) { fixedgl::depthFunc(f); }
inline void glHint(GLenum t, GLenum m) { fixedgl::hint(t, m); }
inline void glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { fixedgl::clearColor(r, g, b, a); }
inline void glClear(GLbitfield mask) { fixedgl::clear(mask); }
inline void glViewport(GLint x, GLint y, GLsizei w, GLsizei h) { fixedgl::viewport(x, y, w, h); }
// GL_VIEWPORT writes four ints, the colour bit queries one; for a name the layer doesn't know, v
// is left unwritten.
inline void glGetIntegerv(GLenum name, GLint* v) { fixedgl::getIntegerv(name, v); }
inline void glGetDoublev(GLenum name, GLdouble* v) { fixedgl::getDoublev(name, v); }
inline void glMatrixMode(GLenum m) { fixedgl::matrixMode(m); }
inline void glLoadIdentity() { fixedgl::loadIdentity(); }
// The modelview stack holds 32 levels and the projection stack 2; a push beyond that is dropped,
// while its pop still removes a level.
inline void glPushMatrix() { fixedgl::pushMatrix(); }
inline void glPopMatrix() { fixedgl::popMatrix(); }
inline void glLoadMatrixd(const GLdouble* m) { fixedgl::loadMatrix(m); }
inline void glMultMatrixd(const GLdouble* m) { fixedgl::multMatrix(m); }
inline void glTranslated(GLdouble x, GLdouble y, GLdouble z) { fixedgl::translate(x, y, z); }
inline void glRotated(GLdouble a, GLdouble x, GLdouble y, GLdouble z) { fixedgl::rotate(a, x, y, z); }
inline void glScaled(GLdouble x, GLdouble y, GLdouble z) { fixedgl::scale(x, y, z); }
// A GL_POSITION is transformed by the modelview matrix of this moment, so the camera's view has to
// be loaded first.
inline void glLightfv(GLenum l, GLenum name, const GLfloat* v) { fixedgl::light(l, name, v); }
inline void glMaterialfv(GLenum f, GLenum name, const GLfloat* v) { fixedgl::material(f, name, v); }
inline void glBegin(GLenum m) { fixedgl::begin(m); }
// Drawing or recording happens here, not at each vertex: a polygon of 5 vertices becomes a fan of
// 3 triangles.
inline void glEnd() { fixedgl::end(); }
// The vertex copies the current normal, texture coordinate and colour, so set those before it.
inline void glVertex3d(GLdouble x, GLdouble y, GLdouble z) { fixedgl::vertex(x, y, z); }
inline void glVertex3f(GLfloat x, GLfloat y, GLfloat z) { fixedgl::vertex(x, y, z); }
inline void glNormal3d(GLdouble x, GLdouble y, GLdouble z) { fixedgl::normal(x, y, z); }
inline void glTexCoord2d(GLdouble s, GLdouble t) { fixedgl::texCoord(s, t); }
inline void glColor3d(GLdouble r, GLdouble g, GLdouble b) { fixedgl::color(r, g, b); }
inline void glColor3f(GLfloat r, GLfloat g, GLfloat b) { fixedgl::color(r, g, b); }
// Only reserves names, counting from 1: a first call with range 3 returns 1, the next call 4.
inline GLuint glGenLists(GLsizei range) { return fixedgl::genLists(range); }
// Only geometry and its attributes are recorded; matrix, material and texture calls made before
// glEndList act at once and are not replayed.
inline void glNewList(GLuint list, GLenum mode) { fixedgl::newList(list, mode); }
inline void glEndList() { fixedgl::endList(); }
inline void glCallList(GLuint list) { fixedgl::callList(list); }
inline void glGenTextures(GLsizei n, GLuint* names) { fixedgl::genTextures(n, names); }
inline void glBindTexture(GLenum target, GLuint name) { fixedgl::bindTexture(target, name); }
// The enumerant survives the trip through float because whole numbers this small are exact in it.
inline void glTexParameterf(GLenum target, GLenum name, GLfloat v) { fixedgl::texParameter(target, name, v); }
inline void glTexEnvf(GLenum target, GLenum name, GLfloat v) { fixedgl::texEnv(target, name, v); }
// Rows of pixels must be padded to 4 bytes: an RGB row 3 pixels wide has 9 bytes and takes 12.
// Levels other than 0 are ignored.
inline void glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                         GLenum format, GLenum type, const GLvoid* pixels) {
  fixedgl::texImage2D(target, level, internal, w, h, border, format, type, pixels);
}
inline void glReadBuffer(GLenum b) { fixedgl::readBuffer(b); }
// Affects glReadPixels only: an RGB row of 5 pixels, 15 bytes, takes 16 at the default alignment
// of 4 and 15 at 1.
inline void glPixelStorei(GLenum name, GLint v) { fixedgl::pixelStore(name, v); }
inline void glReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, GLvoid* pixels) {
  fixedgl::readPixels(x, y, w, h, format, type, pixels);
}
inline void glFlush() { fixedgl::flush(); }

inline void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
  fixedgl::perspective(fovy, aspect, zNear, zFar);
}
// Multiplies onto the current matrix, so load the identity first where the view should stand
// alone.
inline void gluLookAt(GLdouble ex, GLdouble ey, GLdouble ez, GLdouble cx, GLdouble cy, GLdouble cz, GLdouble ux,
                      GLdouble uy, GLdouble uz) {
  fixedgl::lookAt(ex, ey, ez, cx, cy, cz, ux, uy, uz);
}

// ---- GLUT, as the page gives it (toolkit_web.cpp) ----

#define GLUT_RGB 0
// Zero, like GLUT_RGB, so it adds no bit to a display mode: with GLUT_DOUBLE and GLUT_DEPTH the
// mode is 18.
#define GLUT_RGBA 0
#define GLUT_DOUBLE 2
#define GLUT_DEPTH 16
#define GLUT_LEFT_BUTTON 0
#define GLUT_MIDDLE_BUTTON 1
#define GLUT_RIGHT_BUTTON 2
#define GLUT_DOWN 0
#define GLUT_UP 1

void glutInit(int* argc, char** argv);
void glutInitDisplayMode(unsigned int mode);
void glutInitWindowSize(int width, int height);
void glutInitWindowPosition(int x, int y);
int glutCreateWindow(const char* title);
// The callbacks are plain function pointers with no user data, so what they work on has to be
// reachable globally.
void glutDisplayFunc(void (*callback)());
void glutReshapeFunc(void (*callback)(int width, int height));
void glutKeyboardFunc(void (*callback)(unsigned char key, int x, int y));
void glutMouseFunc(void (*callback)(int button, int state, int x, int y));
void glutMotionFunc(void (*callback)(int x, int y));
void glutIdleFunc(void (*callback)());
void glutPostRedisplay();
void glutSwapBuffers();
void glutMainLoop();
