// LD_PRELOAD shim for frame timing: wraps glXSwapBuffers and writes the wall
// clock (CLOCK_REALTIME, nanoseconds) at which each swap returned, one number
// a line, to the file named by SWAP_TIMES_FILE. A swap returns once the frame
// is drawn and handed to the X server, so the gaps between swaps are the
// frame times of any program that swaps through GLX, ours or a peer.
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
void recordSwap() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  char line[32];
  int n = snprintf(line, sizeof line, "%lld\n", static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec);
  if (timesFile() >= 0 && write(timesFile(), line, static_cast<size_t>(n)) != n) _exit(3);
}

}  // namespace

extern "C" void glXSwapBuffers(Display* display, GLXDrawable drawable) {
  static SwapFunction real = reinterpret_cast<SwapFunction>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
  real(display, drawable);
  recordSwap();
}
