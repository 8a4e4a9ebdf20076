// Huge pages on Linux, where transparent huge pages are given to the ranges
// that ask for them (madvise mode) or to all (always mode).
#include <sys/mman.h>

#include <cstdint>

#include "geom/geom.h"

// Only whole 2 MiB pages inside the range: the pages at its ends hold other
// data, or none.
void adviseHugePages(void* data, size_t size) {
  const uintptr_t huge = uintptr_t(1) << 21;
  uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  uintptr_t end = begin + size;
  begin = (begin + huge - 1) & ~(huge - 1);
  end &= ~(huge - 1);
  if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
