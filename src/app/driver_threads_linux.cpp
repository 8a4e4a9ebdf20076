// How many threads Mesa's software rasteriser (llvmpipe) draws with under an
// address-space limit: as many as the limit has room for.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/app.h"

namespace {

// What the driver, its code generator and the first frame take besides the
// threads' stacks: under 300 MB with Mesa 22 and LLVM 15 (the lowest limit
// at which the viewer draws with no drawing threads is some 280 MB), so
// this leaves room for a driver half as big again and for its growth.
const rlim_t driverReserve = rlim_t(512) << 20;

// The processors the driver counts: those of the affinity mask, as taskset
// sets it.
long usableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

// The address space a thread started with default attributes reserves: its
// stack (the stack limit at start-up, or 2 MiB when that is unlimited) and
// its guard page.
rlim_t threadAddressSpace() {
  pthread_attr_t attributes;
  size_t stack = 0, guard = 0;
  pthread_attr_init(&attributes);
  pthread_attr_getstacksize(&attributes, &stack);
  pthread_attr_getguardsize(&attributes, &guard);
  pthread_attr_destroy(&attributes);
  return stack + guard;
}

rlim_t addressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

// With the context llvmpipe starts a drawing thread per processor (none on
// one processor, where the calling thread draws), and as many again for
// compute work. A drawing thread that cannot get its stack is not started,
// yet every frame then waits for it: the window stays black for ever. So
// under a limit the threads get at most half of the room the limit leaves
// beyond the driver's own, two stacks per drawing thread, and where that
// is fewer than the driver would start, the driver is told the number
// (LP_NUM_THREADS, read when the driver loads). A number the user set is
// kept; without a limit nothing changes.
void fitDriverThreadsToAddressLimit() {
  if (std::getenv("LP_NUM_THREADS")) return;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  long processors = usableProcessors();
  long driverThreads = processors > 1 ? processors : 0;
  rlim_t taken = addressSpaceInUse() + driverReserve;
  rlim_t room = limit.rlim_cur > taken ? (limit.rlim_cur - taken) / 2 : 0;
  rlim_t fitting = room / (2 * threadAddressSpace());
  if (fitting >= static_cast<rlim_t>(driverThreads)) return;
  setenv("LP_NUM_THREADS", std::to_string(fitting).c_str(), 1);
}
