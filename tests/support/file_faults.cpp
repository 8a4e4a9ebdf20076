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
// does when its swap falls between a check of the path and the open. What
// a writer does to a file while it is read, once its reads have delivered N
// bytes (before the next read, whichever offset that asks for):
//   append-at:N    a line "v 100000 100000 100000" is appended to it;
//   truncate-at:N  it is cut to half its size;
//   touch-at:N     its modification time moves a second on, its bytes as
//                  they were, as when it is written over in place;
//   rewrite-at:N   its third byte is written over with another, its size
//                  kept, and its modification time is set back into the
//                  second it was in (only its nanoseconds move), as when a
//                  quick writer rewrites it in place within that second.
// For the fitting tool (whatever VARNHOLT_FAULT_FILE says):
//   stop-at-write  the first write into its temporary file (a name that
//                  begins with ".varnholt-fit-") writes a byte into the
//                  descriptor VARNHOLT_FAULT_NOTIFY, then waits for a
//                  signal before it goes on;
//   log-syncs      each fsync, as "fsync PATH", and each rename, as
//                  "rename FROM TO", is added as a line to the file
//                  VARNHOLT_FAULT_LOG.
// And
// with VARNHOLT_FAULT=x-connection-lost, once the file that
// VARNHOLT_FAULT_TRIGGER names exists, every write into the X connection
// fails as when the server has gone: SIGPIPE, then EPIPE. With
// VARNHOLT_FAULT=processors:N the process may run on N processors, whatever
// the machine has, for all that counts them (the affinity mask and sysconf):
// the GL driver then starts as many threads as on a machine of N.
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <poll.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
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

// The descriptor open on the file, its path, and how many bytes it has
// delivered.
int faultyFd = -1;
std::string faultyPath;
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
    faultyPath = path;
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

// Whether fd is a connection to an X server's local socket.
bool isXConnection(int fd) {
  sockaddr_un peer{};
  socklen_t size = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sun_family != AF_UNIX) return false;
  // An abstract socket's name starts with a NUL.
  const char* path = peer.sun_path[0] ? peer.sun_path : peer.sun_path + 1;
  return strstr(path, ".X11-unix/") != nullptr;
}

// True (with the signal raised and errno set) when a write to fd must fail
// as a write into a connection whose peer is gone does.
bool xConnectionLost(int fd) {
  const char* trigger = getenv("VARNHOLT_FAULT_TRIGGER");
  if (fault() != "x-connection-lost" || !trigger || access(trigger, F_OK) != 0 || !isXConnection(fd)) return false;
  raise(SIGPIPE);
  errno = EPIPE;
  return true;
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The number after the fault's name, or -1 for another fault.
long long faultCount(const char* name) {
  std::string f = fault(), prefix = std::string(name) + ":";
  return f.compare(0, prefix.size(), prefix) == 0 ? atoll(f.c_str() + prefix.size()) : -1;
}

// A writer's change to the file, once, when its reads have delivered as
// many bytes as the fault says.
void changeWhileRead(int fd) {
  static bool done = false;
  if (fd != faultyFd || done) return;
  long long append = faultCount("append-at"), truncate = faultCount("truncate-at"), touch = faultCount("touch-at"),
            rewrite = faultCount("rewrite-at");
  long long at = std::max(std::max(append, truncate), std::max(touch, rewrite));
  if (at < 0 || delivered < at) return;
  done = true;
  struct stat status;
  if (stat(faultyPath.c_str(), &status) != 0) return;
  if (append >= 0) {
    int out = next<int (*)(const char*, int, ...)>("open")(faultyPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC, 0);
    const char line[] = "v 100000 100000 100000\n";
    if (out >= 0) next<ssize_t (*)(int, const void*, size_t)>("write")(out, line, sizeof line - 1);
    if (out >= 0) close(out);
  } else if (truncate >= 0) {
    ::truncate(faultyPath.c_str(), status.st_size / 2);
  } else if (rewrite >= 0) {
    int out = next<int (*)(const char*, int, ...)>("open")(faultyPath.c_str(), O_WRONLY | O_CLOEXEC, 0);
    char byte = 0;
    if (out >= 0 && next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, &byte, 1, 2) == 1) {
      byte = byte == '9' ? '8' : '9';
      pwrite(out, &byte, 1, 2);
    }
    if (out >= 0) close(out);
    timespec times[2] = {status.st_atim, status.st_mtim};
    times[1].tv_nsec += times[1].tv_nsec < 999999999 ? 1 : -1;
    utimensat(AT_FDCWD, faultyPath.c_str(), times, 0);
  } else {
    timespec times[2] = {status.st_atim, status.st_mtim};
    times[1].tv_sec += 1;
    utimensat(AT_FDCWD, faultyPath.c_str(), times, 0);
  }
}

// The path that descriptor fd is open on, "" when it has none.
std::string pathOf(int fd) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : "";
}

// Tells the test that the tool is writing its temporary file, then waits
// for the signal that the test sends (returning when a handler returns).
void stopAtFirstTemporaryWrite(int fd) {
  static bool done = false;
  if (done || fault() != "stop-at-write") return;
  std::string path = pathOf(fd);
  size_t slash = path.rfind('/');
  if (path.compare(slash + 1, 14, ".varnholt-fit-") != 0) return;
  done = true;
  const char* notify = getenv("VARNHOLT_FAULT_NOTIFY");
  if (!notify) return;
  char byte = 1;
  next<ssize_t (*)(int, const void*, size_t)>("write")(atoi(notify), &byte, 1);
  poll(nullptr, 0, -1);
}

void logCall(const std::string& line) {
  const char* log = getenv("VARNHOLT_FAULT_LOG");
  if (fault() != "log-syncs" || !log) return;
  int out = next<int (*)(const char*, int, ...)>("open")(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (out < 0) return;
  std::string text = line + "\n";
  next<ssize_t (*)(int, const void*, size_t)>("write")(out, text.data(), text.size());
  close(out);
}

// N of processors:N, or 0; read without a string, which sysconf's callers
// need not expect to allocate.
long fakeProcessors() {
  const char* f = getenv("VARNHOLT_FAULT");
  return f && strncmp(f, "processors:", 11) == 0 ? atol(f + 11) : 0;
}

// A mask of size bytes with the first N processors in it.
void fakeMask(size_t size, cpu_set_t* mask) {
  long count = fakeProcessors();
  CPU_ZERO_S(size, mask);
  for (long i = 0; i < count; ++i) CPU_SET_S(static_cast<size_t>(i), size, mask);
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
  changeWhileRead(fd);
  long long n = allowed(fd, size);
  if (n < 0) return -1;
  ssize_t got = next<ssize_t (*)(int, void*, size_t)>("read")(fd, data, static_cast<size_t>(n));
  if (fd == faultyFd && got > 0) delivered += got;
  return got;
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  changeWhileRead(fd);
  long long n = allowed(fd, size);
  if (n < 0) return -1;
  ssize_t got = next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, data, static_cast<size_t>(n), offset);
  if (fd == faultyFd && got > 0) delivered += got;
  return got;
}

ssize_t pread64(int fd, void* data, size_t size, off_t offset) { return pread(fd, data, size, offset); }

ssize_t write(int fd, const void* data, size_t size) {
  if (xConnectionLost(fd)) return -1;
  stopAtFirstTemporaryWrite(fd);
  return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
}

ssize_t writev(int fd, const iovec* parts, int count) {
  if (xConnectionLost(fd)) return -1;
  return next<ssize_t (*)(int, const iovec*, int)>("writev")(fd, parts, count);
}

ssize_t sendmsg(int fd, const msghdr* message, int flags) {
  if (xConnectionLost(fd)) return -1;
  return next<ssize_t (*)(int, const msghdr*, int)>("sendmsg")(fd, message, flags);
}

int fsync(int fd) {
  logCall("fsync " + pathOf(fd));
  return next<int (*)(int)>("fsync")(fd);
}

int rename(const char* from, const char* to) {
  logCall(std::string("rename ") + from + " " + to);
  return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* mask) {
  int result = next<int (*)(pid_t, size_t, cpu_set_t*)>("sched_getaffinity")(pid, size, mask);
  if (result == 0 && fakeProcessors() > 0) fakeMask(size, mask);
  return result;
}

int pthread_getaffinity_np(pthread_t thread, size_t size, cpu_set_t* mask) {
  int result = next<int (*)(pthread_t, size_t, cpu_set_t*)>("pthread_getaffinity_np")(thread, size, mask);
  if (result == 0 && fakeProcessors() > 0) fakeMask(size, mask);
  return result;
}

long sysconf(int name) {
  if ((name == _SC_NPROCESSORS_ONLN || name == _SC_NPROCESSORS_CONF) && fakeProcessors() > 0) return fakeProcessors();
  return next<long (*)(int)>("sysconf")(name);
}

int close(int fd) {
  if (fd == faultyFd) faultyFd = -1;
  return next<int (*)(int)>("close")(fd);
}

}  // extern "C"
