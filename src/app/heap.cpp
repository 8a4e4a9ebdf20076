// How the C library's allocator treats memory freed between frames.
#include <malloc.h>

#include "app/app.h"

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
  mallopt(M_TOP_PAD, 64 << 20);
}
