// A library preloaded into the viewer (LD_PRELOAD) by the end-to-end tests,
// to give a file the faults that real files and disks give rarely and at
// random. It acts only on the file whose name VARNHOLT_FAULT_FILE gives
// (compared with the last part of the path that is opened), as
// VARNHOLT_FAULT says:
//   read-error:N   its reads deliver N bytes, then fail with EIO;
//   fifo-at-open   it is replaced by a FIFO just before it is opened;
//   device-at-open it is replaced by a link to /dev/zero just before it is
//                  opened.
// The last two are what another process swapping the entry back and forth
// does when its swap falls between a check of the path and the open.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* faultFile() { return getenv("VARNHOLT_FAULT_FILE"); }

std::string fault() {
  const char* f = getenv("VARNHOLT_FAULT");
  return f ? f : "";
}

bool isFaultFile(const char* path) {
  const char* name = faultFile();
  if (!name || !path) return false;
  const char* slash = strrchr(path, '/');
  return strcmp(slash ? slash + 1 : path, name) == 0;
}

// The descriptor open on the file, and how many bytes it has delivered.
int faultyFd = -1;
long long delivered = 0;

void replaceBeforeOpen(const char* path) {
  static bool done = false;
  if (done) return;
  done = true;
  std::string f = fault(), temporary = std::string(path) + ".swap";
  if (f == "fifo-at-open") {
    if (mkfifo(temporary.c_str(), 0644) != 0) return;
  } else if (f == "device-at-open") {
    if (symlink("/dev/zero", temporary.c_str()) != 0) return;
  } else {
    return;
  }
  rename(temporary.c_str(), path);
}

int noteOpen(const char* path, int fd) {
  if (fd >= 0 && isFaultFile(path)) {
    faultyFd = fd;
    delivered = 0;
  }
  return fd;
}

// How much of a read of size bytes may succeed; -1 when it must fail.
long long allowed(int fd, size_t size) {
  std::string f = fault();
  if (fd != faultyFd || f.compare(0, 11, "read-error:") != 0) return static_cast<long long>(size);
  long long left = atoll(f.c_str() + 11) - delivered;
  if (left <= 0) {
    errno = EIO;
    return -1;
  }
  return std::min(left, static_cast<long long>(size));
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

mode_t modeOf(int flags, va_list args) { return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0; }

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeOf(flags, args);
  va_end(args);
  if (isFaultFile(path)) replaceBeforeOpen(path);
  return noteOpen(path, next<int (*)(const char*, int, ...)>("open")(path, flags, mode));
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeOf(flags, args);
  va_end(args);
  if (isFaultFile(path)) replaceBeforeOpen(path);
  return noteOpen(path, next<int (*)(const char*, int, ...)>("open64")(path, flags, mode));
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeOf(flags, args);
  va_end(args);
  if (isFaultFile(path)) replaceBeforeOpen(path);
  return noteOpen(path, next<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode));
}

ssize_t read(int fd, void* data, size_t size) {
  long long n = allowed(fd, size);
  if (n < 0) return -1;
  ssize_t got = next<ssize_t (*)(int, void*, size_t)>("read")(fd, data, static_cast<size_t>(n));
  if (fd == faultyFd && got > 0) delivered += got;
  return got;
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  long long n = allowed(fd, size);
  if (n < 0) return -1;
  ssize_t got = next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, data, static_cast<size_t>(n), offset);
  if (fd == faultyFd && got > 0) delivered += got;
  return got;
}

ssize_t pread64(int fd, void* data, size_t size, off_t offset) { return pread(fd, data, size, offset); }

int close(int fd) {
  if (fd == faultyFd) faultyFd = -1;
  return next<int (*)(int)>("close")(fd);
}

}  // extern "C"
