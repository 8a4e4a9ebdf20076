// The GPU beneath the fixed-function layer (gpu.h), on OpenGL ES 3.0: one
// program whose vertex shader lights as OpenGL 1.1 lights with one light
// (the terms of its lighting equation in its order, the normal transformed
// but not made unit length, each colour clamped to [0, 1]) and whose
// fragment shader applies GL_REPLACE or GL_MODULATE; and a framebuffer of
// the window's size, with a 24-bit depth buffer, drawn into without
// dithering or multisampling, so that a flat colour is written as given.
#include "web/gpu.h"

#include <cstdio>
#include <cstring>

#include "web/gles.h"

namespace gpu {

namespace {

// Runs once per vertex. Each aFromCurrent component above 0.5 swaps that vertex's own normal,
// texture coordinate or colour for the matching uniform; a flag byte of 255 arrives as 1.0 and one
// of 0 as 0.0. With lighting on, the colour chosen this way goes unused and lit() works from the
// material alone, taking alpha from the diffuse colour. A shininess of 0 is handled apart because
// GLSL leaves pow(0, 0) undefined. The specular term is added only where the diffuse factor is
// above 0, so a face turned from the light gets no highlight.
const char* const vertexShader = R"(#version 300 es
precision highp float;
in vec3 aPosition;
in vec3 aNormal;
in vec2 aTexcoord;
in vec4 aColor;
in vec4 aFromCurrent;
uniform mat4 uModelview, uProjection;
uniform mat3 uNormalMatrix;
uniform bool uLighting;
uniform vec4 uLightAmbient, uLightDiffuse, uLightSpecular, uLightPosition, uModelAmbient;
uniform vec4 uMaterialAmbient, uMaterialDiffuse, uMaterialSpecular, uMaterialEmission;
uniform float uShininess;
uniform vec3 uNormal;
uniform vec2 uTexcoord;
uniform vec4 uColor;
out vec4 vColor;
out vec2 vTexcoord;

// OpenGL 1.1's lighting equation with light 0, directional or positional,
// without attenuation or spot; the viewer is at infinity, lighting
// one-sided.
vec4 lit(vec3 n, vec3 eye) {
  vec4 c = uMaterialEmission + uMaterialAmbient * uModelAmbient;
  vec3 toLight = uLightPosition.w == 0.0 ? normalize(uLightPosition.xyz) : normalize(uLightPosition.xyz - eye);
  float diffuse = max(dot(n, toLight), 0.0);
  c += uMaterialAmbient * uLightAmbient + diffuse * uMaterialDiffuse * uLightDiffuse;
  if (diffuse > 0.0) {
    float f = max(dot(n, normalize(toLight + vec3(0.0, 0.0, 1.0))), 0.0);
    c += (uShininess == 0.0 ? 1.0 : pow(f, uShininess)) * uMaterialSpecular * uLightSpecular;
  }
  c = clamp(c, 0.0, 1.0);
  c.a = clamp(uMaterialDiffuse.a, 0.0, 1.0);
  return c;
}

void main() {
  vec3 normal = aFromCurrent.x > 0.5 ? uNormal : aNormal;
  vTexcoord = aFromCurrent.y > 0.5 ? uTexcoord : aTexcoord;
  vec4 color = aFromCurrent.z > 0.5 ? uColor : aColor;
  vec4 eye = uModelview * vec4(aPosition, 1.0);
  gl_Position = uProjection * eye;
  vColor = uLighting ? lit(uNormalMatrix * normal, eye.xyz / eye.w) : color;
}
)";

// The lit or plain vertex colour arrives interpolated. Replacing takes the texel's red, green and
// blue but keeps the vertex's alpha; modulating multiplies all four channels, and an RGB texture
// samples with alpha 1, so alpha is then unchanged too.
const char* const fragmentShader = R"(#version 300 es
precision highp float;
in vec4 vColor;
in vec2 vTexcoord;
uniform bool uTexturing, uReplace;
uniform sampler2D uTexture;
out vec4 fragColor;

void main() {
  vec4 c = vColor;
  if (uTexturing) {
    vec4 t = texture(uTexture, vTexcoord);
    c = uReplace ? vec4(t.rgb, c.a) : c * t;
  }
  fragColor = c;
}
)";

// The values double as attribute locations: makeProgram binds names[i] to location i, so a change
// of order here must be made in that array as well.
enum Attribute { position, normal, texcoord, color, fromCurrent };

// Names of the one set of GL objects, all made by start(); they stay 0 until then.
GLuint program = 0, vertexArray = 0, streamBuffer = 0, framebuffer = 0;
int width = 0, height = 0;

// Locations looked up once after linking. makeProgram fills this by position, so its list of names
// must keep the order of these members.
struct Uniforms {
  GLint modelview, projection, normalMatrix, lighting, lightAmbient, lightDiffuse, lightSpecular, lightPosition,
      modelAmbient, materialAmbient, materialDiffuse, materialSpecular, materialEmission, shininess, normal,
      texcoord, color, texturing, replace, texture;
} uniforms;

// A failed compilation is only logged; the shader is returned all the same, and the failure
// reaches the caller when the program does not link.
GLuint compiled(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = "";
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    fprintf(stderr, "fixed-function layer: shader: %s\n", log);
  }
  return shader;
}

bool makeProgram() {
  program = glCreateProgram();
  glAttachShader(program, compiled(GL_VERTEX_SHADER, vertexShader));
  glAttachShader(program, compiled(GL_FRAGMENT_SHADER, fragmentShader));
  const char* names[] = {"aPosition", "aNormal", "aTexcoord", "aColor", "aFromCurrent"};
  // Locations take effect only at the next link, so they must be bound before glLinkProgram.
  for (GLuint i = 0; i < 5; ++i) glBindAttribLocation(program, i, names[i]);
  glLinkProgram(program);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) return false;
  // glUniform calls act on the program in use. This one is never exchanged for another, so
  // setState need not select it again.
  glUseProgram(program);
  auto at = [](const char* name) { return glGetUniformLocation(program, name); };
  uniforms = {at("uModelview"), at("uProjection"), at("uNormalMatrix"), at("uLighting"), at("uLightAmbient"),
              at("uLightDiffuse"), at("uLightSpecular"), at("uLightPosition"), at("uModelAmbient"),
              at("uMaterialAmbient"), at("uMaterialDiffuse"), at("uMaterialSpecular"), at("uMaterialEmission"),
              at("uShininess"), at("uNormal"), at("uTexcoord"), at("uColor"), at("uTexturing"), at("uReplace"),
              at("uTexture")};
  // The sampler reads texture unit 0, the unit useTexture binds to.
  glUniform1i(uniforms.texture, 0);
  return true;
}

// Needs width and height set beforehand. It leaves the new framebuffer bound, so draws land there
// and not on the screen.
bool makeFramebuffer() {
  GLuint color = 0, depth = 0;
  glGenRenderbuffers(1, &color);
  glBindRenderbuffer(GL_RENDERBUFFER, color);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glGenRenderbuffers(1, &depth);
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Uploads the whole state for each draw, so nothing carries over from the draw before. The
// matrices are already column-major, hence GL_FALSE for transposing.
void setState(const DrawState& s) {
  glUniformMatrix4fv(uniforms.modelview, 1, GL_FALSE, s.modelview);
  glUniformMatrix4fv(uniforms.projection, 1, GL_FALSE, s.projection);
  glUniformMatrix3fv(uniforms.normalMatrix, 1, GL_FALSE, s.normalMatrix);
  glUniform1i(uniforms.lighting, s.lighting);
  glUniform4fv(uniforms.lightAmbient, 1, s.lightAmbient);
  glUniform4fv(uniforms.lightDiffuse, 1, s.lightDiffuse);
  glUniform4fv(uniforms.lightSpecular, 1, s.lightSpecular);
  glUniform4fv(uniforms.lightPosition, 1, s.lightPosition);
  glUniform4fv(uniforms.modelAmbient, 1, s.modelAmbient);
  glUniform4fv(uniforms.materialAmbient, 1, s.materialAmbient);
  glUniform4fv(uniforms.materialDiffuse, 1, s.materialDiffuse);
  glUniform4fv(uniforms.materialSpecular, 1, s.materialSpecular);
  glUniform4fv(uniforms.materialEmission, 1, s.materialEmission);
  glUniform1f(uniforms.shininess, s.shininess);
  glUniform3fv(uniforms.normal, 1, s.currentNormal);
  glUniform2fv(uniforms.texcoord, 1, s.currentTexcoord);
  glUniform4fv(uniforms.color, 1, s.currentColor);
  glUniform1i(uniforms.texturing, s.texturing);
  glUniform1i(uniforms.replace, s.replace);
  if (s.depthTest)
    glEnable(GL_DEPTH_TEST);
  else
    glDisable(GL_DEPTH_TEST);
  // With GL_LEQUAL a later face at the same depth replaces the earlier one; with GL_LESS the
  // earlier one stays.
  glDepthFunc(s.depthLessOrEqual ? GL_LEQUAL : GL_LESS);
}

// The bound buffer's vertices as layout says, from its start.
void pointAttributes(const Layout& layout) {
  // In bytes. A layout with normal, colour and flags has 3 + 3 + 4 + 1 = 11 words, so a stride of
  // 44, with the normal at 12, the colour at 24 and the flags at 40.
  const GLsizei stride = 4 * layout.words();
  size_t offset = 0;
  // Must be called in the order the buffer stores the attributes, since each one present moves
  // offset on. An absent one is disabled and takes no room.
  auto floats = [&](Attribute a, bool present, GLint size) {
    if (!present) {
      glDisableVertexAttribArray(a);
      return;
    }
    glEnableVertexAttribArray(a);
    glVertexAttribPointer(a, size, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
    offset += 4 * static_cast<size_t>(size);
  };
  floats(position, true, 3);
  floats(normal, layout.normal, 3);
  floats(texcoord, layout.texcoord, 2);
  floats(color, layout.color, 4);
  if (layout.fromCurrent) {
    glEnableVertexAttribArray(fromCurrent);
    // GL_TRUE scales the bytes to 0.0 to 1.0. The shader now goes by these bytes alone, so an
    // attribute the layout leaves out needs its byte at 255.
    glVertexAttribPointer(fromCurrent, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<const void*>(offset));
  } else {
    // What the layout does not carry comes from the current values.
    glDisableVertexAttribArray(fromCurrent);
    glVertexAttrib4f(fromCurrent, layout.normal ? 0.0f : 1.0f, layout.texcoord ? 0.0f : 1.0f,
                     layout.color ? 0.0f : 1.0f, 0.0f);
  }
}

GLenum mode(Primitive p) { return p == Primitive::lines ? GL_LINES : GL_TRIANGLES; }

}  // namespace

// Needs a current GL context, and comes before every other call here. The vertex array bound here
// stays bound and holds the attribute settings that pointAttributes rewrites for each draw.
bool start(int windowWidth, int windowHeight) {
  width = windowWidth;
  height = windowHeight;
  if (!makeProgram() || !makeFramebuffer()) return false;
  glGenVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);
  glGenBuffers(1, &streamBuffer);
  glDisable(GL_DITHER);
  glViewport(0, 0, width, height);
  return true;
}

// 0 can stand for failure because GL never gives that name to a buffer.
unsigned makeBuffer(const float* words, size_t count) {
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(4 * count), words, GL_STATIC_DRAW);
  if (glGetError() == GL_OUT_OF_MEMORY) {
    glDeleteBuffers(1, &buffer);
    return 0;
  }
  return buffer;
}

void draw(unsigned buffer, const Layout& layout, Primitive primitive, int first, int count, const DrawState& state) {
  setState(state);
  // Must precede pointAttributes: glVertexAttribPointer records the buffer bound at that moment.
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  pointAttributes(layout);
  glDrawArrays(mode(primitive), first, count);
}

void drawOnce(const float* words, const Layout& layout, Primitive primitive, int count, const DrawState& state) {
  setState(state);
  glBindBuffer(GL_ARRAY_BUFFER, streamBuffer);
  // Replaces the stream buffer's whole contents. Three vertices of position and colour take 4 * 7
  // * 3 = 84 bytes. GL copies them, so the caller may reuse words at once.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(4 * layout.words() * count), words, GL_STREAM_DRAW);
  pointAttributes(layout);
  glDrawArrays(mode(primitive), 0, count);
}

unsigned makeTexture() {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // GL's defaults, but for the minifying filter, which GL's way needs no
  // mipmaps for once the caller sets it.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  return texture;
}

// Making, filling or setting up a texture also binds it, so call this after such work and before
// the draw that samples.
void useTexture(unsigned texture) {
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
}

void textureImage(unsigned texture, int imageWidth, int imageHeight, bool alpha, const unsigned char* pixels) {
  glBindTexture(GL_TEXTURE_2D, texture);
  // GL assumes rows padded to 4 bytes by default. An RGB row 3 pixels wide has 9 bytes and would
  // be read as 12, skewing the image.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, alpha ? GL_RGBA8 : GL_RGB8, imageWidth, imageHeight, 0, alpha ? GL_RGBA : GL_RGB,
               GL_UNSIGNED_BYTE, pixels);
}

void textureFilter(unsigned texture, bool magnifying, bool nearest) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, magnifying ? GL_TEXTURE_MAG_FILTER : GL_TEXTURE_MIN_FILTER,
                  nearest ? GL_NEAREST : GL_LINEAR);
}

void textureWrap(unsigned texture, bool s, bool clamp) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, s ? GL_TEXTURE_WRAP_S : GL_TEXTURE_WRAP_T, clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT);
}

// Clears the whole back buffer whatever the viewport, which does not limit glClear.
void clear(bool color, bool depth, const float rgba[4]) {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
  glClear((color ? GL_COLOR_BUFFER_BIT : 0) | (depth ? GL_DEPTH_BUFFER_BIT : 0));
}

void viewport(int x, int y, int viewportWidth, int viewportHeight) { glViewport(x, y, viewportWidth, viewportHeight); }

// rgba must have room for 4 * readWidth * readHeight bytes, and neither size may be negative.
void readPixels(int x, int y, int readWidth, int readHeight, unsigned char* rgba) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // glReadPixels need not write pixels outside the framebuffer; zeroing first keeps old memory
  // from showing there.
  std::memset(rgba, 0, 4 * static_cast<size_t>(readWidth) * static_cast<size_t>(readHeight));
  glReadPixels(x, y, readWidth, readHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

void flush() { glFlush(); }

// Copies colour only, pixel for pixel, as both rectangles have the window's size.
void present() {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Makes the back buffer the target again for reading and drawing; without this the next draw
  // would go to the screen's framebuffer.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

}  // namespace gpu
