// The fixed-function state and its geometry (fixed_gl.h), drawn through the
// GPU (gpu.h). Matrices are kept and multiplied in single precision, as GL
// implementations keep them, with GLU's perspective and look-at done as GLU
// does them (the look-at in single precision). Polygons become fans of
// triangles around their first vertex. A display list records the
// vertices it is given into a GPU buffer once; a vertex of it that came
// before the list set a normal, texture coordinate or colour takes the one
// current when the list is called, and calling it leaves current the last
// ones that it set, as a list's replay does in GL.
#include "web/fixed_gl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "web/gpu.h"

namespace fixedgl {

namespace {

// ---- matrices ----

struct Matrix {
  float m[16];
};

const Matrix identity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// a * b, each element summed in the order of its terms.
Matrix product(const Matrix& a, const Matrix& b) {
  Matrix p;
  for (int i = 0; i < 4; ++i) {
    const float a0 = a.m[i], a1 = a.m[4 + i], a2 = a.m[8 + i], a3 = a.m[12 + i];
    for (int c = 0; c < 4; ++c)
      p.m[4 * c + i] = a0 * b.m[4 * c] + a1 * b.m[4 * c + 1] + a2 * b.m[4 * c + 2] + a3 * b.m[4 * c + 3];
  }
  return p;
}

// The stacks of GL's minimum depths: 32 for the modelview, 2 for the
// projection.
struct Stack {
  std::vector<Matrix> levels;
  size_t depth;
};

Stack modelviewStack{{identity}, 32};
Stack projectionStack{{identity}, 2};
Stack* currentStack = &modelviewStack;

Matrix& top() { return currentStack->levels.back(); }

void multiplyTop(const Matrix& m) { top() = product(top(), m); }

// ---- the rest of the state ----

struct Light {
  float ambient[4] = {0, 0, 0, 1};
  float diffuse[4] = {1, 1, 1, 1};
  float specular[4] = {1, 1, 1, 1};
  float position[4] = {0, 0, 1, 0};  // in eye coordinates
};

struct Material {
  float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
  float diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
  float specular[4] = {0, 0, 0, 1};
  float emission[4] = {0, 0, 0, 1};
  float shininess = 0;
};

// The attributes that a vertex takes, in the order of a list's "taken from
// the current values" flags.
struct Attributes {
  float normal[3] = {0, 0, 1};
  float texcoord[2] = {0, 0};
  float color[4] = {1, 1, 1, 1};
};

struct Texture {
  unsigned gpuName = 0;
  bool hasImage = false;
  bool mipmapFilter = true;  // GL's default minifying filter needs mipmaps, which are never made
};

struct State {
  bool depthTest = false, lighting = false, light0 = false, texture2D = false;
  Enum depthFunction = LESS;
  float clearRgba[4] = {0, 0, 0, 0};
  int viewport[4] = {0, 0, 0, 0};
  Light light;
  Material material;
  Attributes current;
  bool replace = false;  // texture environment mode REPLACE, else MODULATE
  unsigned boundTexture = 0;
  int packAlignment = 4;  // GL's default; unpacking keeps its default of 4 (the viewer never sets it)
};

State state;
std::map<unsigned, Texture> textures;
unsigned nextTexture = 1;

// ---- vertices ----

struct Vertex {
  float position[3];
  Attributes attributes;
  bool own[3];  // the normal, texture coordinate, colour set by the list (always, outside one)
};

// The primitive between begin and end.
bool inPrimitive = false;
Enum primitiveMode = POINTS;
std::vector<Vertex> primitive;

// ---- display lists ----

struct ListDraw {
  gpu::Primitive primitive;
  int first;
  int count;
};

struct List {
  unsigned buffer = 0;
  gpu::Layout layout{false, false, false, false};
  std::vector<ListDraw> draws;
  bool sets[3] = {false, false, false};  // which attributes calling the list leaves current
  Attributes last;                        // and their values
};

std::map<unsigned, List> lists;
unsigned nextList = 1;

// The list being compiled: its vertices, and what it has set.
bool compiling = false;
unsigned compilingName = 0;
List compiled;
// In blocks, not one array: a list of a million triangles grows to three
// million vertices, which an array would copy again at each doubling.
std::deque<Vertex> compiledVertices;
Attributes listCurrent;
bool listSets[3];

// ---- drawing ----

void copy(float* to, const float* from, int count) { std::copy(from, from + count, to); }

// The inverse transpose of the modelview's upper 3 x 3, which takes normals
// to eye coordinates; the zero matrix where it has no inverse.
void normalMatrixOf(const Matrix& mv, float* out) {
  const float a = mv.m[0], b = mv.m[4], c = mv.m[8], d = mv.m[1], e = mv.m[5], f = mv.m[9], g = mv.m[2],
              h = mv.m[6], i = mv.m[10];
  const float cofactors[9] = {e * i - f * h, f * g - d * i, d * h - e * g, c * h - b * i, a * i - c * g,
                              b * g - a * h, b * f - c * e, c * d - a * f, a * e - b * d};
  const float det = a * cofactors[0] + b * cofactors[1] + c * cofactors[2];
  // The inverse transpose is the cofactors (row-major above) over the
  // determinant; out is column-major.
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      out[3 * column + row] = det != 0 ? cofactors[3 * row + column] / det : 0;
}

gpu::DrawState drawState() {
  gpu::DrawState s;
  copy(s.modelview, modelviewStack.levels.back().m, 16);
  copy(s.projection, projectionStack.levels.back().m, 16);
  normalMatrixOf(modelviewStack.levels.back(), s.normalMatrix);
  s.lighting = state.lighting && state.light0;
  copy(s.lightAmbient, state.light.ambient, 4);
  copy(s.lightDiffuse, state.light.diffuse, 4);
  copy(s.lightSpecular, state.light.specular, 4);
  copy(s.lightPosition, state.light.position, 4);
  const float modelAmbient[4] = {0.2f, 0.2f, 0.2f, 1};  // GL's light model ambient, which nothing changes
  copy(s.modelAmbient, modelAmbient, 4);
  copy(s.materialAmbient, state.material.ambient, 4);
  copy(s.materialDiffuse, state.material.diffuse, 4);
  copy(s.materialSpecular, state.material.specular, 4);
  copy(s.materialEmission, state.material.emission, 4);
  s.shininess = state.material.shininess;
  auto texture = textures.find(state.boundTexture);
  s.texturing = state.texture2D && texture != textures.end() && texture->second.hasImage &&
                !texture->second.mipmapFilter;
  if (s.texturing) gpu::useTexture(texture->second.gpuName);
  s.replace = state.replace;
  s.depthTest = state.depthTest;
  s.depthLessOrEqual = state.depthFunction == LEQUAL;
  copy(s.currentNormal, state.current.normal, 3);
  copy(s.currentTexcoord, state.current.texcoord, 2);
  copy(s.currentColor, state.current.color, 4);
  return s;
}

// Vertices as a buffer of layout: each one's position and the attributes
// that the layout carries, then, where it carries them, the flags of the
// attributes that the vertex takes from the current values.
template <typename Vertices>
std::vector<float> packed(const Vertices& vertices, const gpu::Layout& layout) {
  std::vector<float> floats(vertices.size() * static_cast<size_t>(layout.words()));
  float* out = floats.data();
  auto put = [&out](const float* from, int count) { out = std::copy(from, from + count, out); };
  for (const Vertex& v : vertices) {
    put(v.position, 3);
    if (layout.normal) put(v.attributes.normal, 3);
    if (layout.texcoord) put(v.attributes.texcoord, 2);
    if (layout.color) put(v.attributes.color, 4);
    if (layout.fromCurrent) {
      unsigned char flags[4] = {static_cast<unsigned char>(v.own[0] ? 0 : 255),
                                static_cast<unsigned char>(v.own[1] ? 0 : 255),
                                static_cast<unsigned char>(v.own[2] ? 0 : 255), 0};
      std::memcpy(out++, flags, 4);
    }
  }
  return floats;
}

// What a finished primitive adds, as lines or triangles: a polygon of three
// or more vertices as a fan around its first, pairs of a line's vertices.
template <typename Vertices>
void assemble(Enum mode, const std::vector<Vertex>& in, Vertices& out, gpu::Primitive& as) {
  if (mode == LINES) {
    as = gpu::Primitive::lines;
    out.insert(out.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(in.size() & ~size_t(1)));
    return;
  }
  as = gpu::Primitive::triangles;
  for (size_t k = 2; k < in.size(); ++k) {
    out.push_back(in[0]);
    out.push_back(in[k - 1]);
    out.push_back(in[k]);
  }
}

void drawImmediately(Enum mode) {
  std::vector<Vertex> vertices;
  gpu::Primitive as;
  assemble(mode, primitive, vertices, as);
  if (vertices.empty()) return;
  const gpu::Layout layout{true, true, true, false};
  std::vector<float> floats = packed(vertices, layout);
  gpu::drawOnce(floats.data(), layout, as, static_cast<int>(vertices.size()), drawState());
}

void record(Enum mode) {
  int first = static_cast<int>(compiledVertices.size());
  gpu::Primitive as;
  assemble(mode, primitive, compiledVertices, as);
  int count = static_cast<int>(compiledVertices.size()) - first;
  if (count == 0) return;
  if (!compiled.draws.empty() && compiled.draws.back().primitive == as &&
      compiled.draws.back().first + compiled.draws.back().count == first)
    compiled.draws.back().count += count;
  else
    compiled.draws.push_back({as, first, count});
}

// Where an attribute call goes: into the list being compiled (GL_COMPILE
// does not execute it), else into the current values.
Attributes& attributeTarget(int which) {
  if (!compiling) return state.current;
  listSets[which] = true;
  return listCurrent;
}

// The bytes of a row of pixels padded to a multiple of alignment, as GL
// lays rows out in memory.
size_t paddedRow(size_t row, int alignment) {
  const size_t a = static_cast<size_t>(alignment);
  return (row + a - 1) / a * a;
}

void setColor(float* to, double r, double g, double b) {
  to[0] = static_cast<float>(r);
  to[1] = static_cast<float>(g);
  to[2] = static_cast<float>(b);
  to[3] = 1;
}

}  // namespace

bool start(int width, int height) {
  state.viewport[2] = width;
  state.viewport[3] = height;
  return gpu::start(width, height);
}

// ---- state ----

void enable(Enum capability) {
  if (capability == DEPTH_TEST) state.depthTest = true;
  if (capability == LIGHTING) state.lighting = true;
  if (capability == LIGHT0) state.light0 = true;
  if (capability == TEXTURE_2D) state.texture2D = true;
}

void disable(Enum capability) {
  if (capability == DEPTH_TEST) state.depthTest = false;
  if (capability == LIGHTING) state.lighting = false;
  if (capability == LIGHT0) state.light0 = false;
  if (capability == TEXTURE_2D) state.texture2D = false;
}

// Smooth shading is GL's default and the only one drawn; the hint for
// perspective correction is always honoured.
void shadeModel(Enum) {}
void hint(Enum, Enum) {}

void depthFunc(Enum function) { state.depthFunction = function; }

void clearColor(float red, float green, float blue, float alpha) {
  const float rgba[4] = {red, green, blue, alpha};
  copy(state.clearRgba, rgba, 4);
}

void clear(unsigned mask) { gpu::clear(mask & COLOR_BUFFER_BIT, mask & DEPTH_BUFFER_BIT, state.clearRgba); }

void viewport(int x, int y, int width, int height) {
  const int v[4] = {x, y, width, height};
  std::copy(v, v + 4, state.viewport);
  gpu::viewport(x, y, width, height);
}

void getIntegerv(Enum name, int* values) {
  if (name == RED_BITS || name == GREEN_BITS || name == BLUE_BITS) *values = 8;
  if (name == VIEWPORT) std::copy(state.viewport, state.viewport + 4, values);
}

void getDoublev(Enum name, double* values) {
  const Matrix& m = name == PROJECTION_MATRIX ? projectionStack.levels.back() : modelviewStack.levels.back();
  if (name == MODELVIEW_MATRIX || name == PROJECTION_MATRIX) std::copy(m.m, m.m + 16, values);
}

// ---- matrices ----

void matrixMode(Enum mode) { currentStack = mode == PROJECTION ? &projectionStack : &modelviewStack; }

void loadIdentity() { top() = identity; }

void pushMatrix() {
  if (currentStack->levels.size() < currentStack->depth) currentStack->levels.push_back(top());
}

void popMatrix() {
  if (currentStack->levels.size() > 1) currentStack->levels.pop_back();
}

void loadMatrix(const double* m) { std::copy(m, m + 16, top().m); }

void multMatrix(const double* m) {
  Matrix f;
  std::copy(m, m + 16, f.m);
  multiplyTop(f);
}

void multMatrix(const float* m) {
  Matrix f;
  std::copy(m, m + 16, f.m);
  multiplyTop(f);
}

void translate(double x, double y, double z) {
  const float fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(z);
  float* m = top().m;
  for (int i = 0; i < 4; ++i) m[12 + i] = m[i] * fx + m[4 + i] * fy + m[8 + i] * fz + m[12 + i];
}

void scale(double x, double y, double z) {
  const float f[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  float* m = top().m;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 4; ++i) m[4 * c + i] *= f[c];
}

// The rotation of GL's definition, about the unit axis through the origin,
// counter-clockwise seen from the axis's tip; no turn about a zero axis.
void rotate(double angleDegrees, double x, double y, double z) {
  const float angle = static_cast<float>(angleDegrees);
  float ax = static_cast<float>(x), ay = static_cast<float>(y), az = static_cast<float>(z);
  const float length = std::sqrt(ax * ax + ay * ay + az * az);
  if (length == 0) return;
  ax /= length;
  ay /= length;
  az /= length;
  const float radians = static_cast<float>(angle * 3.14159265358979323846 / 180.0);
  const float s = std::sin(radians), c = std::cos(radians), one = 1 - c;
  const Matrix r{{ax * ax * one + c, ay * ax * one + az * s, ax * az * one - ay * s, 0,
                  ax * ay * one - az * s, ay * ay * one + c, ay * az * one + ax * s, 0,
                  ax * az * one + ay * s, ay * az * one - ax * s, az * az * one + c, 0,
                  0, 0, 0, 1}};
  multiplyTop(r);
}

void perspective(double fovyDegrees, double aspect, double zNear, double zFar) {
  const double radians = fovyDegrees / 2 * 3.14159265358979323846 / 180;
  const double deltaZ = zFar - zNear, sine = std::sin(radians);
  if (deltaZ == 0 || sine == 0 || aspect == 0) return;
  const double cotangent = std::cos(radians) / sine;
  const double m[16] = {cotangent / aspect, 0, 0, 0, 0, cotangent, 0, 0, 0, 0, -(zFar + zNear) / deltaZ, -1,
                        0, 0, -2 * zNear * zFar / deltaZ, 0};
  multMatrix(m);
}

namespace {

void normalized(float v[3]) {
  const float r = static_cast<float>(std::sqrt(static_cast<double>(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])));
  if (r == 0) return;
  for (int k = 0; k < 3; ++k) v[k] /= r;
}

void crossed(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

void lookAt(double eyeX, double eyeY, double eyeZ, double centerX, double centerY, double centerZ, double upX,
            double upY, double upZ) {
  float forward[3] = {static_cast<float>(centerX - eyeX), static_cast<float>(centerY - eyeY),
                      static_cast<float>(centerZ - eyeZ)};
  float up[3] = {static_cast<float>(upX), static_cast<float>(upY), static_cast<float>(upZ)};
  float side[3];
  normalized(forward);
  crossed(forward, up, side);
  normalized(side);
  crossed(side, forward, up);
  const float m[16] = {side[0], up[0], -forward[0], 0, side[1], up[1], -forward[1], 0,
                       side[2], up[2], -forward[2], 0, 0, 0, 0, 1};
  multMatrix(m);
  translate(-eyeX, -eyeY, -eyeZ);
}

// ---- light 0 and the front material ----

void light(Enum which, Enum name, const float* values) {
  if (which != LIGHT0) return;
  if (name == AMBIENT) copy(state.light.ambient, values, 4);
  if (name == DIFFUSE) copy(state.light.diffuse, values, 4);
  if (name == SPECULAR) copy(state.light.specular, values, 4);
  if (name == POSITION) {
    // Kept in eye coordinates, as the modelview matrix takes it now.
    const float* m = modelviewStack.levels.back().m;
    for (int i = 0; i < 4; ++i)
      state.light.position[i] = m[i] * values[0] + m[4 + i] * values[1] + m[8 + i] * values[2] + m[12 + i] * values[3];
  }
}

// Both faces are lit with the front material: lighting is one-sided.
void material(Enum face, Enum name, const float* values) {
  if (face != FRONT && face != FRONT_AND_BACK) return;
  if (name == AMBIENT) copy(state.material.ambient, values, 4);
  if (name == DIFFUSE) copy(state.material.diffuse, values, 4);
  if (name == SPECULAR) copy(state.material.specular, values, 4);
  if (name == EMISSION) copy(state.material.emission, values, 4);
  if (name == SHININESS) state.material.shininess = values[0];
}

// ---- geometry ----

void begin(Enum mode) {
  inPrimitive = true;
  primitiveMode = mode;
  primitive.clear();
}

void end() {
  if (!inPrimitive) return;
  inPrimitive = false;
  if (compiling)
    record(primitiveMode);
  else
    drawImmediately(primitiveMode);
}

void vertex(double x, double y, double z) {
  if (!inPrimitive) return;
  Vertex v{{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)},
           compiling ? listCurrent : state.current,
           {!compiling || listSets[0], !compiling || listSets[1], !compiling || listSets[2]}};
  primitive.push_back(v);
}

void normal(double x, double y, double z) {
  float* n = attributeTarget(0).normal;
  n[0] = static_cast<float>(x);
  n[1] = static_cast<float>(y);
  n[2] = static_cast<float>(z);
}

void texCoord(double s, double t) {
  float* c = attributeTarget(1).texcoord;
  c[0] = static_cast<float>(s);
  c[1] = static_cast<float>(t);
}

void color(double red, double green, double blue) { setColor(attributeTarget(2).color, red, green, blue); }

unsigned genLists(int range) {
  unsigned first = nextList;
  nextList += static_cast<unsigned>(range);
  return first;
}

void newList(unsigned list, Enum mode) {
  if (mode != COMPILE) return;
  compiling = true;
  compilingName = list;
  compiled = List{};
  compiledVertices.clear();
  listCurrent = state.current;
  std::fill(listSets, listSets + 3, false);
}

void endList() {
  if (!compiling) return;
  compiling = false;
  List& list = compiled;
  bool all[3] = {true, true, true};
  for (const Vertex& v : compiledVertices)
    for (int k = 0; k < 3; ++k) all[k] = all[k] && v.own[k];
  bool any[3] = {false, false, false};
  for (const Vertex& v : compiledVertices)
    for (int k = 0; k < 3; ++k) any[k] = any[k] || v.own[k];
  list.layout = {any[0], any[1], any[2], !(all[0] && all[1] && all[2])};
  if (!compiledVertices.empty()) {
    std::vector<float> floats = packed(compiledVertices, list.layout);
    list.buffer = gpu::makeBuffer(floats.data(), floats.size());
  }
  std::copy(listSets, listSets + 3, list.sets);
  list.last = listCurrent;
  lists[compilingName] = std::move(list);
  compiledVertices = std::deque<Vertex>();
}

void callList(unsigned name) {
  auto found = lists.find(name);
  if (found == lists.end()) return;
  const List& list = found->second;
  if (list.buffer) {
    gpu::DrawState s = drawState();
    for (const ListDraw& d : list.draws) gpu::draw(list.buffer, list.layout, d.primitive, d.first, d.count, s);
  }
  if (list.sets[0]) copy(state.current.normal, list.last.normal, 3);
  if (list.sets[1]) copy(state.current.texcoord, list.last.texcoord, 2);
  if (list.sets[2]) copy(state.current.color, list.last.color, 4);
}

// ---- the texture ----

void genTextures(int count, unsigned* names) {
  for (int i = 0; i < count; ++i) {
    names[i] = nextTexture++;
    textures[names[i]].gpuName = gpu::makeTexture();
  }
}

void bindTexture(Enum target, unsigned name) {
  if (target == TEXTURE_2D) state.boundTexture = name;
}

void texParameter(Enum target, Enum name, float value) {
  auto found = textures.find(state.boundTexture);
  if (target != TEXTURE_2D || found == textures.end()) return;
  Texture& t = found->second;
  Enum v = static_cast<Enum>(value);
  if (name == TEXTURE_MIN_FILTER) t.mipmapFilter = v != NEAREST && v != LINEAR;
  if (name == TEXTURE_MIN_FILTER || name == TEXTURE_MAG_FILTER)
    gpu::textureFilter(t.gpuName, name == TEXTURE_MAG_FILTER, v == NEAREST);
  if (name == TEXTURE_WRAP_S || name == TEXTURE_WRAP_T)
    gpu::textureWrap(t.gpuName, name == TEXTURE_WRAP_S, v != REPEAT);
}

void texEnv(Enum target, Enum name, float value) {
  if (target == TEXTURE_ENV && name == TEXTURE_ENV_MODE) state.replace = static_cast<Enum>(value) == REPLACE;
}

// GL's RGB and RGBA bytes, rows padded to the unpack alignment.
void texImage2D(Enum target, int level, int, int width, int height, int, Enum format, Enum type,
                const void* pixels) {
  auto found = textures.find(state.boundTexture);
  if (target != TEXTURE_2D || level != 0 || type != UNSIGNED_BYTE || found == textures.end()) return;
  const int channels = format == RGBA ? 4 : 3;
  const size_t row = static_cast<size_t>(width * channels);
  const size_t stride = paddedRow(row, 4);
  std::vector<unsigned char> packedRows(row * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    std::memcpy(&packedRows[row * static_cast<size_t>(y)], static_cast<const unsigned char*>(pixels) + stride * y, row);
  gpu::textureImage(found->second.gpuName, width, height, channels == 4, packedRows.data());
  found->second.hasImage = true;
}

// ---- the buffers ----

// The back buffer is the only one read.
void readBuffer(Enum) {}

void pixelStore(Enum name, int value) {
  if (name == PACK_ALIGNMENT) state.packAlignment = value;
}

void readPixels(int x, int y, int width, int height, Enum format, Enum type, void* pixels) {
  if (type != UNSIGNED_BYTE || width <= 0 || height <= 0) return;
  std::vector<unsigned char> rgba(4 * static_cast<size_t>(width) * static_cast<size_t>(height));
  gpu::readPixels(x, y, width, height, rgba.data());
  const int channels = format == RGBA ? 4 : 3;
  const size_t row = static_cast<size_t>(width * channels);
  const size_t stride = paddedRow(row, state.packAlignment);
  unsigned char* out = static_cast<unsigned char*>(pixels);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i)
      for (int c = 0; c < channels; ++c)
        out[stride * j + static_cast<size_t>(i * channels + c)] = rgba[4 * (static_cast<size_t>(j * width + i)) + c];
}

void flush() { gpu::flush(); }

void swapBuffers() { gpu::present(); }

}  // namespace fixedgl
