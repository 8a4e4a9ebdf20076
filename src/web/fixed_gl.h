// The fixed-function OpenGL 1.1 that the viewer draws with, as far as it
// uses it, made of a programmable GPU (gpu.h): immediate mode, display
// lists, the matrix stacks, light 0 and materials lit as OpenGL 1.1 lights
// them, a 2-D texture, and a back buffer that is read back and shown by a
// swap. It is the browser's GL (WebGL 2 has none of this), and it runs on
// Mesa too, where the tests compare it with Mesa's own. The functions take
// what the GL functions of the same names take (web/gl.h names them so);
// a call outside what the viewer uses is left out, not emulated.
#pragma once

#include <cstddef>

namespace fixedgl {

using Enum = unsigned int;

// Makes the GPU's resources for a window of width x height pixels; the GPU's
// context must be current. False when the GPU lacks what it needs.
bool start(int width, int height);

// ---- state ----
void enable(Enum capability);
void disable(Enum capability);
void shadeModel(Enum mode);
void depthFunc(Enum function);
void hint(Enum target, Enum mode);
void clearColor(float red, float green, float blue, float alpha);
void clear(unsigned mask);
void viewport(int x, int y, int width, int height);
void getIntegerv(Enum name, int* values);
void getDoublev(Enum name, double* values);

// ---- matrices, kept in single precision as GL keeps them ----
void matrixMode(Enum mode);
void loadIdentity();
void pushMatrix();
void popMatrix();
void loadMatrix(const double* m);
void multMatrix(const double* m);
void multMatrix(const float* m);
void translate(double x, double y, double z);
void rotate(double angleDegrees, double x, double y, double z);
void scale(double x, double y, double z);
// GLU's perspective and look-at, multiplied onto the current matrix.
void perspective(double fovyDegrees, double aspect, double zNear, double zFar);
void lookAt(double eyeX, double eyeY, double eyeZ, double centerX, double centerY, double centerZ, double upX,
            double upY, double upZ);

// ---- light 0 and the front material ----
void light(Enum light, Enum name, const float* values);
void material(Enum face, Enum name, const float* values);

// ---- geometry: points, lines and polygons, immediate or into a list ----
void begin(Enum mode);
void end();
void vertex(double x, double y, double z);
void normal(double x, double y, double z);
void texCoord(double s, double t);
void color(double red, double green, double blue);
unsigned genLists(int range);
void newList(unsigned list, Enum mode);
void endList();
void callList(unsigned list);

// ---- the texture ----
void genTextures(int count, unsigned* names);
void bindTexture(Enum target, unsigned name);
void texParameter(Enum target, Enum name, float value);
void texEnv(Enum target, Enum name, float value);
void texImage2D(Enum target, int level, int internalFormat, int width, int height, int border, Enum format,
                Enum type, const void* pixels);

// ---- the buffers ----
void readBuffer(Enum buffer);
void pixelStore(Enum name, int value);
void readPixels(int x, int y, int width, int height, Enum format, Enum type, void* pixels);
void flush();
// Shows the back buffer (what GLUT's swap does); the back buffer keeps its
// contents.
void swapBuffers();

// ---- GL's enumerants, as far as they are used ----
const Enum POINTS = 0x0000, LINES = 0x0001, TRIANGLES = 0x0004, POLYGON = 0x0009;
const Enum COMPILE = 0x1300;
const Enum DEPTH_TEST = 0x0B71, LIGHTING = 0x0B50, LIGHT0 = 0x4000, TEXTURE_2D = 0x0DE1, NORMALIZE = 0x0BA1;
const Enum LEQUAL = 0x0203, LESS = 0x0201;
const Enum SMOOTH = 0x1D01, FLAT = 0x1D00;
const Enum PERSPECTIVE_CORRECTION_HINT = 0x0C50, NICEST = 0x1102;
const unsigned COLOR_BUFFER_BIT = 0x4000, DEPTH_BUFFER_BIT = 0x0100;
const Enum MODELVIEW = 0x1700, PROJECTION = 0x1701;
const Enum MODELVIEW_MATRIX = 0x0BA6, PROJECTION_MATRIX = 0x0BA7, VIEWPORT = 0x0BA2;
const Enum RED_BITS = 0x0D52, GREEN_BITS = 0x0D53, BLUE_BITS = 0x0D54;
const Enum AMBIENT = 0x1200, DIFFUSE = 0x1201, SPECULAR = 0x1202, POSITION = 0x1203, EMISSION = 0x1600,
           SHININESS = 0x1601, FRONT = 0x0404, FRONT_AND_BACK = 0x0408;
const Enum TEXTURE_MAG_FILTER = 0x2800, TEXTURE_MIN_FILTER = 0x2801, TEXTURE_WRAP_S = 0x2802,
           TEXTURE_WRAP_T = 0x2803, NEAREST = 0x2600, LINEAR = 0x2601, CLAMP = 0x2900, REPEAT = 0x2901;
const Enum TEXTURE_ENV = 0x2300, TEXTURE_ENV_MODE = 0x2200, REPLACE = 0x1E01, MODULATE = 0x2100;
const Enum RGB = 0x1907, RGBA = 0x1908, UNSIGNED_BYTE = 0x1401;
const Enum BACK = 0x0405, PACK_ALIGNMENT = 0x0D05;

}  // namespace fixedgl
