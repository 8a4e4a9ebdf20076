// LD_PRELOAD shim for frame timing: wraps glXSwapBuffers and writes, for each
// swap as it returns, the wall clock (CLOCK_REALTIME) and the processor time
// of the whole process so far (all its threads), both in nanoseconds, one
// swap a line, to the file named by SWAP_TIMES_FILE. A swap returns once the
// frame is drawn and handed to the X server, so the gaps between swaps are
// the frame times of any program that swaps through GLX, ours or a peer; the
// processor time per frame is the work, which a busy machine disturbs less.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <GL/glx.h>

namespace {

using SwapFunction = void (*)(Display*, GLXDrawable);

int timesFile() {
  static int fd = [] {
    const char* path = getenv("SWAP_TIMES_FILE");
    return path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }();
  return fd;
}

// One write per swap, so a process killed between frames loses nothing.
long long nanoseconds(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void recordSwap() {
  char line[48];
  int n = snprintf(line, sizeof line, "%lld %lld\n", nanoseconds(CLOCK_REALTIME), nanoseconds(CLOCK_PROCESS_CPUTIME_ID));
  if (timesFile() >= 0 && write(timesFile(), line, static_cast<size_t>(n)) != n) _exit(3);
}

}  // namespace

extern "C" void glXSwapBuffers(Display* display, GLXDrawable drawable) {
  static SwapFunction real = reinterpret_cast<SwapFunction>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
  real(display, drawable);
  recordSwap();
}
