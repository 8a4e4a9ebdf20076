// Opening and reading the file on Linux and other POSIX systems: the
// descriptor itself, read at an offset, so that the samples of a large file
// and the passes over it need no shared position.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "geom/line_source.h"

TextInput openRegularFile(const char* fileName) {
  TextInput input{open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), nullptr, 0, wholeFile, 0};
  if (input.fd < 0) return input;
  struct stat status;
  bool statFailed = fstat(input.fd, &status) != 0;
  if (statFailed || !S_ISREG(status.st_mode)) {
    int reason = statFailed ? errno : 0;
    close(input.fd);
    input.fd = -1;
    errno = reason;
    return input;
  }
  input.size = status.st_size;
  return input;
}

long readFileAt(int fd, off_t offset, char* data, size_t size) {
  for (;;) {
    ssize_t n = pread(fd, data, size, offset);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

void closeInput(TextInput& input) {
  if (input.fd >= 0) close(input.fd);
  input.fd = -1;
}
