// Turns a Model into immediate-mode geometry, meant to be recorded into a
// display list. Only geometry calls: the caller sets colour, material and
// lighting before replaying the list.
//
// Mesa 22's display-list compiler reads past its buffers when, inside a
// primitive, an attribute follows the primitive's last vertex, or an
// attribute that the list has not issued before follows a vertex. So the
// attributes of corners after a face's last vertex are issued after its
// glEnd, where they set the current values for later faces just the same,
// and the list's first normal and first texture coordinate are issued once
// more before the glBegin of their face. The one thing that changes: corners
// of that face before them take those first values rather than whatever was
// current when the list is replayed.
#include "app/gl.h"
#include "geom/geom.h"

namespace {

// Negative indices mean absent; indices past the end come from files that
// name elements they never define and are skipped the same way.
template <typename T>
const T* element(const std::vector<T>& array, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < array.size() ? &array[static_cast<size_t>(index)] : nullptr;
}

// The normal corner j of the face issues: the face's own at its first corner
// in flat shading, the corner's from the file otherwise; nullptr for none.
const Vec3* cornerNormal(const Model* model, const Face& face, int32_t j) {
  if (model->flatShading) return j == 0 ? &face.normal : nullptr;
  return element(model->normals, model->normalIndices[static_cast<size_t>(face.first) + static_cast<size_t>(j)]);
}

const Vec2* cornerTexcoord(const Model* model, const Face& face, int32_t j) {
  return element(model->texcoords, model->texcoordIndices[static_cast<size_t>(face.first) + static_cast<size_t>(j)]);
}

const Vec3* cornerVertex(const Model* model, const Face& face, int32_t j) {
  return element(model->vertices, model->vertexIndices[static_cast<size_t>(face.first) + static_cast<size_t>(j)]);
}

// Which attributes the list has issued so far.
struct Issued {
  bool normal;
  bool texcoord;
};

void issueNormal(const Vec3* n, Issued& issued) {
  glNormal3d(n->x, n->y, n->z);
  issued.normal = true;
}

void issueTexcoord(const Vec2* t, Issued& issued) {
  glTexCoord2d(t->u, t->v);
  issued.texcoord = true;
}

void drawCorner(const Model* model, const Face& face, int32_t j, Issued& issued) {
  if (const Vec3* n = cornerNormal(model, face, j)) issueNormal(n, issued);
  if (const Vec2* t = cornerTexcoord(model, face, j)) issueTexcoord(t, issued);
  if (const Vec3* v = cornerVertex(model, face, j)) glVertex3d(v->x, v->y, v->z);
}

// One past the face's last corner that issues a vertex; 0 when none does.
int32_t endOfVertices(const Model* model, const Face& face) {
  for (int32_t j = face.count; j > 0; --j)
    if (cornerVertex(model, face, j - 1)) return j;
  return 0;
}

// Before glBegin: the first normal and texture coordinate among corners
// [0, end), if the list has issued none yet.
void issueFirstAttributes(const Model* model, const Face& face, int32_t end, Issued& issued) {
  for (int32_t j = 0; j < end && !(issued.normal && issued.texcoord); ++j) {
    const Vec3* n = issued.normal ? nullptr : cornerNormal(model, face, j);
    const Vec2* t = issued.texcoord ? nullptr : cornerTexcoord(model, face, j);
    if (n) issueNormal(n, issued);
    if (t) issueTexcoord(t, issued);
  }
}

// Calls beforeStretch, if any, before the first face or corner and again
// after every drawStretch of them.
struct Stretches {
  const std::function<void()>& beforeStretch;
  size_t left;  // faces and corners until the next call
  void count() {
    if (!beforeStretch) return;
    if (left == 0) {
      beforeStretch();
      left = drawStretch;
    }
    --left;
  }
};

// A face without a vertex to issue gets no primitive, which would draw
// nothing: the list compiler gathers the primitives between two fills of
// its vertex block in one array, which such faces, filling nothing, would
// grow without bound, doubling it at a stroke.
void drawFace(const Model* model, const Face& face, Issued& issued, Stretches& stretches) {
  int32_t end = endOfVertices(model, face);
  if (end > 0) {
    issueFirstAttributes(model, face, end, issued);
    glBegin(model->primitive);
    for (int32_t j = 0; j < end; ++j) {
      stretches.count();
      drawCorner(model, face, j, issued);
    }
    glEnd();
  }
  for (int32_t j = end; j < face.count; ++j) {
    stretches.count();
    drawCorner(model, face, j, issued);
  }
}

}  // namespace

void drawModel(const Model* model, const std::function<void()>& beforeStretch) {
  Issued issued{false, false};
  Stretches stretches{beforeStretch, 0};
  for (const Face& face : model->faces) {
    stretches.count();
    drawFace(model, face, issued, stretches);
  }
}
