// How glibc's allocator is set up: memory freed between frames kept, and one
// heap for all threads under an address-space limit; and whether the heap
// still has room to grow.
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

#include "app/app.h"

namespace {

// What the heap grows by beyond a request that it cannot meet from what it
// holds (M_TOP_PAD).
size_t growthStep = 128 << 10;  // glibc's own

}  // namespace

void keepFreedHeap() {
  // Replaying the cow's display list, Mesa's software renderer allocates and
  // frees some 200 MB in every frame (64 KB blocks for binning, besides a
  // small block per polygon). By default glibc returns the freed top of the heap
  // to the kernel once it exceeds 128 KB, and the next frame faults every
  // page back in: some 22,000 page faults a frame with a million triangles.
  // Freed memory up to 1 GiB stays in the heap instead.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // Setting the trim threshold freezes the threshold above which a block
  // gets a mapping of its own, which glibc otherwise raises as large blocks
  // come and go; a block mapped and unmapped every frame would fault just the
  // same. So blocks up to 32 MiB (glibc's own ceiling) come from the heap.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // The heap grows in 64 MiB steps rather than 128 KB ones: the first frame,
  // which builds the display lists, then calls the kernel a few times rather
  // than some nine hundred.
  growthStep = 64 << 20;
  mallopt(M_TOP_PAD, static_cast<int>(growthStep));
}

// With the context the software GL driver starts two threads per processor,
// and the C library reserves 64 MB of address space for the heap of each
// thread that allocates: 2.5 GB on 15 processors before anything is drawn.
// Under an address-space limit (ulimit -v) a reservation fails and the
// driver dies while it makes the context; with one heap shared by all
// threads the viewer starts in about 500 MB. A choice the user made is kept.
void shareOneHeapUnderAddressLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (std::getenv("MALLOC_ARENA_MAX") || (tunables && std::strstr(tunables, "glibc.malloc.arena_max"))) return;
  mallopt(M_ARENA_MAX, 1);
}

// What the free top of the heap holds is handed out first; for the rest the
// heap grows by it and its growth step, which the kernel is asked for here:
// writable, as the heap's memory is, so that every limit on it counts
// (ulimit -v and -d, strict overcommit), and never touched, so that it
// costs no memory.
bool heapHasRoomFor(size_t bytes) {
  size_t top = mallinfo2().keepcost;
  if (bytes <= top) return true;
  size_t size = bytes - top + growthStep;
  void* room = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return false;
  munmap(room, size);
  return true;
}
