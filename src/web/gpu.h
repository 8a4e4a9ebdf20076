// The programmable GPU beneath the fixed-function layer (fixed_gl.h): one
// shader program that lights a vertex as OpenGL 1.1 lights it with light 0
// and textures a fragment, vertex buffers, one texture, and a back buffer of
// the window's size (a framebuffer of its own, so that a picking pass is
// never shown) that is read back and copied onto the screen. Written
// against OpenGL ES 3.0, which is WebGL 2 in a browser and which Mesa runs
// too (gles.h picks the headers).
#pragma once

#include <cstddef>

namespace gpu {

// Where a vertex's attributes come from: each vertex of a buffer carries its
// position (3 floats), then the normal (3), the texture coordinate (2) and
// the colour (4) where the layout carries them, then, where it carries
// them, four bytes of flags (255 or 0) that say whether the vertex takes its
// normal, texture coordinate, colour from DrawState's current ones instead,
// as the vertices of a display list before it set a normal (say) take the
// normal current when it is called. An attribute that a buffer does not
// carry is the current one for all its vertices.
struct Layout {
  bool normal;
  bool texcoord;
  bool color;
  bool fromCurrent;
  // A vertex's size in 4-byte words.
  int words() const { return 3 + (normal ? 3 : 0) + (texcoord ? 2 : 0) + (color ? 4 : 0) + (fromCurrent ? 1 : 0); }
};

// Everything a draw is lit, textured and placed with.
struct DrawState {
  float modelview[16];   // column-major
  float projection[16];
  float normalMatrix[9];  // the inverse transpose of modelview's upper 3 x 3, column-major
  bool lighting;          // GL_LIGHTING and GL_LIGHT0 both on (light 0 is the only light)
  float lightAmbient[4], lightDiffuse[4], lightSpecular[4];
  float lightPosition[4];  // in eye coordinates
  float modelAmbient[4];   // the light model's ambient colour
  float materialAmbient[4], materialDiffuse[4], materialSpecular[4], materialEmission[4];
  float shininess;
  bool texturing;  // GL_TEXTURE_2D on, with a texture bound
  bool replace;    // texture environment GL_REPLACE, else GL_MODULATE
  bool depthTest;
  bool depthLessOrEqual;  // GL_LEQUAL, else GL_LESS
  float currentNormal[3], currentTexcoord[2], currentColor[4];
};

// Lines or triangles.
enum class Primitive { lines, triangles };

bool start(int width, int height);

// A buffer of count words of vertices, for drawing again and again (a
// display list's); 0 when the GPU cannot hold it.
unsigned makeBuffer(const float* words, size_t count);
// Draws count vertices from vertex first of buffer.
void draw(unsigned buffer, const Layout& layout, Primitive primitive, int first, int count, const DrawState& state);
// Draws count vertices handed over for this draw only (immediate mode's).
void drawOnce(const float* words, const Layout& layout, Primitive primitive, int count, const DrawState& state);

unsigned makeTexture();
// Binds the texture for the draws that texture.
void useTexture(unsigned texture);
// An image of width x height RGB or RGBA bytes (rows packed, from the bottom)
// into the texture.
void textureImage(unsigned texture, int width, int height, bool alpha, const unsigned char* pixels);
// The filter for magnifying, or else for minifying: nearest or linear.
void textureFilter(unsigned texture, bool magnifying, bool nearest);
// The wrap of s, or else of t: clamped to the edge or repeated.
void textureWrap(unsigned texture, bool s, bool clamp);

void clear(bool color, bool depth, const float rgba[4]);
void viewport(int x, int y, int width, int height);
// width x height RGBA bytes of the back buffer, from (x, y) (bottom-left origin).
void readPixels(int x, int y, int width, int height, unsigned char* rgba);
void flush();
// Copies the back buffer onto the screen.
void present();

}  // namespace gpu
