// The standard streams the reports go through, on Linux. Owns the streams
// that replace the C library's standard output and error at start-up.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ext/stdio_sync_filebuf.h>
#include <iostream>

#include "app/app.h"

namespace {

// A closed descriptor would be handed to the next file or connection opened,
// which would then receive the reports (or be read as input).
void fillClosedDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor, so fd itself.
    int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

// A write into a pipe whose reader is gone raises SIGPIPE. For the reports
// that ends the viewer, as it ends any program whose output nobody reads any
// more. For the X connection it must not: there the failed write is Xlib's
// to report, and Xlib ends the viewer with its own message. So the signal is
// ignored (prepareStandardStreams), and raised again for the reports only,
// unless the viewer was started with it ignored.
bool pipeSignalEnds;

void endAsWithoutReader() {
  if (!pipeSignalEnds) return;
  signal(SIGPIPE, SIG_DFL);
  raise(SIGPIPE);
}

// Writes all of data to the descriptor that cookie carries. A pipe handed
// over in non-blocking mode refuses data while it is full: wait until it
// takes more, rather than change the mode of a pipe the parent shares.
// A write the stream refuses for good drops the rest of that data, as the C
// library does, but is not reported: the stream stays usable for the next
// line, through printf and std::cout alike.
ssize_t writeWaiting(void* cookie, const char* data, size_t size) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
  for (size_t done = 0; done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{fd, POLLOUT, 0};
      poll(&writable, 1, -1);
    } else if (n >= 0 || errno != EINTR) {
      if (n < 0 && errno == EPIPE) endAsWithoutReader();
      break;
    }
  }
  return static_cast<ssize_t>(size);
}

// The C library's stream for descriptor fd, and the C++ stream that shares
// it, both replaced by one that writes through writeWaiting. Both kinds of
// output keep sharing one buffer, so lines stay in the order printed. The
// C++ stream's buffer lives as long as the process: the library flushes
// std::cout after static destruction.
FILE* waitingStream(int fd, int buffering, std::ostream& shared) {
  cookie_io_functions_t io{nullptr, writeWaiting, nullptr, nullptr};
  FILE* stream = fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "w", io);
  if (!stream) return nullptr;
  setvbuf(stream, nullptr, buffering, BUFSIZ);
  shared.rdbuf(new __gnu_cxx::stdio_sync_filebuf<char>(stream));
  return stream;
}

}  // namespace

void prepareStandardStreams() {
  fillClosedDescriptors();
  pipeSignalEnds = signal(SIGPIPE, SIG_IGN) != SIG_IGN;
  // Reports reach a pipe or a log the moment they are made, as on a terminal.
  if (FILE* out = waitingStream(STDOUT_FILENO, _IOLBF, std::cout)) stdout = out;
  if (FILE* err = waitingStream(STDERR_FILENO, _IONBF, std::cerr)) stderr = err;
}
