// The heap on other systems: the C library's allocator as it comes, with
// no tuning that every system would understand; the room check asks the
// allocator itself.
#include <cstdlib>

#include "app/app.h"

void keepFreedHeap() {}

void shareOneHeapUnderAddressLimit() {}

// A block this large is mapped for itself and not touched here, so it
// costs no memory. Kept in a volatile, so that the compiler cannot drop the
// allocation that nobody reads.
bool heapHasRoomFor(size_t bytes) {
  void* volatile room = std::malloc(bytes);
  bool got = room != nullptr;
  std::free(room);
  return got;
}
