// Turns a Model into immediate-mode geometry, meant to be recorded into a
// display list. Only geometry calls: the caller sets colour, material and
// lighting before replaying the list.
#include <GL/gl.h>

#include "geom/geom.h"

namespace {

// Negative indices mean absent; indices past the end come from files that
// name elements they never define and are skipped the same way.
template <typename T>
const T* element(const std::vector<T>& array, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < array.size() ? &array[static_cast<size_t>(index)] : nullptr;
}

void drawCorner(const Model* model, size_t p, bool firstCorner, const Face& face) {
  if (model->flatShading) {
    if (firstCorner) glNormal3d(face.normal.x, face.normal.y, face.normal.z);
  } else if (const Vec3* n = element(model->normals, model->normalIndices[p])) {
    glNormal3d(n->x, n->y, n->z);
  }
  if (const Vec2* t = element(model->texcoords, model->texcoordIndices[p])) glTexCoord2d(t->u, t->v);
  if (const Vec3* v = element(model->vertices, model->vertexIndices[p])) glVertex3d(v->x, v->y, v->z);
}

// One past the face's last corner that issues a vertex; 0 when none does.
int32_t endOfVertices(const Model* model, const Face& face) {
  for (int32_t j = face.count; j > 0; --j)
    if (element(model->vertices, model->vertexIndices[static_cast<size_t>(face.first) + static_cast<size_t>(j - 1)]))
      return j;
  return 0;
}

}  // namespace

void drawModel(const Model* model) {
  for (const Face& face : model->faces) {
    size_t first = static_cast<size_t>(face.first);
    int32_t end = endOfVertices(model, face);
    glBegin(model->primitive);
    for (int32_t j = 0; j < end; ++j) drawCorner(model, first + static_cast<size_t>(j), j == 0, face);
    glEnd();
    // Corners after the last vertex only set the current normal and texture
    // coordinate for later faces, which they do just as well after glEnd.
    // Inside the primitive, a new attribute after the first vertex of a
    // display list makes the Mesa 22 list compiler read past its buffer.
    for (int32_t j = end; j < face.count; ++j) drawCorner(model, first + static_cast<size_t>(j), j == 0, face);
  }
}
