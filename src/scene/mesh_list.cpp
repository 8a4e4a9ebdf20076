// The display list of a mesh, which the camera rig and the cow each compile
// once. The GL driver's list compiler does not survive an allocation that
// fails: it goes on with the buffer it did not get and crashes. So before
// each stretch of the mesh is issued, the room for what the driver keeps of
// it is asked of the kernel, and a mesh that would not fit ends the viewer
// with a message instead.
#include <GL/gl.h>

#include "app/app.h"
#include "scene/scene.h"

namespace {

// What Mesa 22's list compiler holds for one face or corner, at the most:
// 116 bytes for a corner that issues its normal and texture coordinate
// after its face's last vertex, each a node of its own; about 60 for a
// corner of a triangle whose three vertices are all different, which the
// compiler cannot share.
const size_t bytesPerElement = 256;

// What a list takes whatever its size: the 1 MiB blocks in which the
// compiler gathers vertices, and its work at the end of the list.
const size_t bytesPerList = 4 << 20;

void checkRoom(size_t elements, const char* fileName) {
  if (!heapHasRoomFor(bytesPerList + elements * bytesPerElement))
    refuseFile("Not enough memory to draw file: ", fileName);
}

}  // namespace

unsigned int compileMeshList(const Model* model, const char* fileName) {
  unsigned int list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  drawModel(model, [fileName](size_t elements) { checkRoom(elements, fileName); });
  checkRoom(0, fileName);
  glEndList();
  return list;
}
