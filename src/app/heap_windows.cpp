// The heap on Windows. The C runtime's allocator has no settings for how
// much freed memory it keeps, and one process heap serves all threads; no
// address-space limit is put on a process from outside as ulimit -v puts
// one. What remains is the room check.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "app/app.h"

void keepFreedHeap() {}

void shareOneHeapUnderAddressLimit() {}

// The bytes are asked for as committed memory and never touched: committed
// memory counts against the system's commit limit (memory and page file)
// and against a job's limit, as the heap's own does, and untouched it costs
// no memory.
bool heapHasRoomFor(size_t bytes) {
  void* room = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!room) return false;
  VirtualFree(room, 0, MEM_RELEASE);
  return true;
}
