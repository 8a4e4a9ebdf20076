// The display list of a mesh, which the camera rig and the cow each compile
// once. The GL driver's list compiler does not survive an allocation that
// fails: it goes on with the buffer it did not get and crashes. So before
// each stretch of the mesh is issued, the room for what the driver keeps of
// it is asked of the kernel, and a mesh that would not fit ends the viewer
// with a message instead.
#include "app/app.h"
#include "app/gl.h"
#include "scene/scene.h"

namespace {

// What Mesa 22's list compiler holds for one face or corner, with room to
// spare: the most measured is 116 bytes, for a corner that issues its normal
// and texture coordinate after its face's last vertex, each a node of its
// own; a corner of a triangle whose three vertices all differ, which the
// compiler cannot share, takes about 60.
const size_t bytesPerElement = 256;

// What the compiler may take at once besides: a new 1 MiB block in which it
// gathers vertices, and the buffer into which it copies a full one, as at
// the end of the list.
const size_t bytesAtOnce = 4 << 20;

// Room for the next stretch of faces and corners, or for the end of the list.
void checkRoom(const char* fileName) {
  if (!heapHasRoomFor(bytesAtOnce + drawStretch * bytesPerElement))
    refuseFile("Not enough memory to draw file: ", fileName);
}

}  // namespace

unsigned int compileMeshList(const Model* model, const char* fileName) {
  unsigned int list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  drawModel(model, [fileName] { checkRoom(fileName); });
  checkRoom(fileName);
  glEndList();
  return list;
}
