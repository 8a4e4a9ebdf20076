// The fitting tool's file operations on POSIX systems (src/fit/output.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "fit/output.h"

// ---- the input ----

// The modification time's field has another name on macOS.
#if defined(__APPLE__)
#define MODIFIED_TIME st_mtimespec
#else
#define MODIFIED_TIME st_mtim
#endif

int inputState(const TextInput& input, FileState& state) {
  struct stat status;
  if (fstat(input.fd, &status) != 0) return errno;
  state.size = status.st_size;
  state.modified = static_cast<long long>(status.MODIFIED_TIME.tv_sec) * 1000000000 + status.MODIFIED_TIME.tv_nsec;
  return 0;
}

// ---- the output ----

const char* errorText(int error) { return error == notRegularFile ? "not a regular file" : strerror(error); }

struct OutputFile {
  std::string target;     // the regular file that the copy replaces or becomes
  std::string temporary;  // beside it; empty once renamed, or never made
  int fd = -1;
  off_t written = 0;      // bytes written
  off_t flushed = 0;      // of which the disk has been asked to take, ahead of the sync
};

namespace {

// ---- the signals ----

// The temporary file that a signal removes, or null; set and cleared with
// the signals blocked, so that a handler sees either none or a whole name.
const char* volatile signalledRemoval = nullptr;

const int cleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
const int signalCount = sizeof cleanupSignals / sizeof cleanupSignals[0];

// The actions before beginOutput: put back by endOutput, and an ignored
// signal stays ignored (as under nohup).
struct sigaction previousActions[signalCount];
struct sigaction previousFileSizeAction;

// Only async-signal-safe calls: removes the file, then ends the tool with the
// signal's default action, so that its parent sees the signal as the cause.
void removeAndReraise(int signal) {
  if (const char* path = signalledRemoval) unlink(path);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

sigset_t cleanupSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : cleanupSignals) sigaddset(&set, s);
  return set;
}

void armSignals() {
  struct sigaction action {};
  action.sa_handler = removeAndReraise;
  action.sa_mask = cleanupSet();
  for (int i = 0; i < signalCount; ++i) {
    sigaction(cleanupSignals[i], nullptr, &previousActions[i]);
    if (previousActions[i].sa_handler != SIG_IGN) sigaction(cleanupSignals[i], &action, nullptr);
  }
  // Past the file-size limit a write then fails with EFBIG, which the tool
  // reports, instead of the signal ending it with the file left behind.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previousFileSizeAction);
}

void disarmSignals() {
  for (int i = 0; i < signalCount; ++i) sigaction(cleanupSignals[i], &previousActions[i], nullptr);
  sigaction(SIGXFSZ, &previousFileSizeAction, nullptr);
}

// Runs step with the cleanup signals held back, so that the temporary file
// and the name that the handler removes change together.
template <typename Step>
int withSignalsBlocked(Step step) {
  sigset_t set = cleanupSet(), old;
  sigprocmask(SIG_BLOCK, &set, &old);
  int result = step();
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return result;
}

// ---- the target ----

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Whether a link may be followed: not one that another user left in a
// folder that anyone may write to and only owners may delete from (such as
// /tmp), where it could point a fit that someone else runs, root above all,
// at any file. The kernel's rule for such links when a file is opened.
bool mayFollow(const std::string& link, const struct stat& status) {
  if (status.st_uid == geteuid()) return true;
  std::string folderName = folderOf(link);
  struct stat folder;
  if (stat(folderName.empty() ? "." : folderName.c_str(), &folder) != 0) return false;
  bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return !shared || status.st_uid == folder.st_uid;
}

// The file that name stands for after its links, each resolved from the
// folder that holds it; 0, or the error. A dangling link names a file that
// does not exist yet, which the copy then becomes, as a shell's redirection
// through the link would make it.
int followLinks(const std::string& name, std::string& target) {
  // What the whole chain ends in, where it exists: /dev/stdout, say, ends
  // in a link to a pipe that names nothing in any folder.
  struct stat end;
  if (stat(name.c_str(), &end) == 0 && !S_ISREG(end.st_mode)) return notRegularFile;
  target = name;
  for (int links = 0;; ++links) {
    struct stat status;
    if (lstat(target.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(status.st_mode)) return S_ISREG(status.st_mode) ? 0 : notRegularFile;
    if (links == 40) return ELOOP;
    if (!mayFollow(target, status)) return EACCES;
    std::string link(static_cast<size_t>(status.st_size > 0 ? status.st_size : PATH_MAX) + 1, '\0');
    ssize_t length = readlink(target.c_str(), link.data(), link.size());
    if (length < 0) return errno;
    link.resize(static_cast<size_t>(length));
    target = link[0] == '/' ? link : folderOf(target) + link;
  }
}

// Gives the temporary file the owner, group and mode of the file it
// replaces, or a new file's mode. A normal user cannot give a file away:
// it then keeps its maker as owner, and the group where that is allowed,
// and the set-id bits are dropped, which are only safe with the owner.
int copyAttributes(const OutputFile& out) {
  struct stat old;
  if (stat(out.target.c_str(), &old) != 0) {
    mode_t mask = umask(0);
    umask(mask);
    return fchmod(out.fd, 0666 & ~mask) == 0 ? 0 : errno;
  }
  bool owned = fchown(out.fd, old.st_uid, old.st_gid) == 0;
  if (!owned && fchown(out.fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM) return errno;
  return fchmod(out.fd, old.st_mode & (owned ? 07777 : 0777)) == 0 ? 0 : errno;
}

int makeTemporary(OutputFile& out) {
  return withSignalsBlocked([&out] {
    std::string name = folderOf(out.target) + ".varnholt-fit-XXXXXX";
    out.fd = mkostemp(name.data(), O_CLOEXEC);
    if (out.fd < 0) return errno;
    out.temporary = name;
    signalledRemoval = out.temporary.c_str();
    return 0;
  });
}

// The target's folder synced, so that the rename itself survives a power
// cut. The copy is in place by then whatever this gives: a file system
// that cannot sync a folder (some refuse with EINVAL) is no failure.
void syncFolder(const std::string& target) {
  std::string folder = folderOf(target);
  int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

int beginOutput(const char* outName, OutputFile*& out) {
  out = nullptr;
  OutputFile* made = new OutputFile;
  int error = followLinks(outName, made->target);
  if (error) {
    delete made;
    return error;
  }
  armSignals();
  out = made;
  if ((error = makeTemporary(*made)) != 0) return error;
  return copyAttributes(*made);
}

namespace {

// Linux can start writing a file's pages to the disk without waiting for
// them, so that the sync before the rename finds most of a large copy on
// the disk already instead of writing all of it then; elsewhere the sync
// does it all.
void startFlush(OutputFile& out) {
#if defined(__linux__)
  const off_t flushStep = off_t(8) << 20;
  if (out.written - out.flushed < flushStep) return;
  sync_file_range(out.fd, out.flushed, out.written - out.flushed, SYNC_FILE_RANGE_WRITE);
  out.flushed = out.written;
#else
  (void)out;
#endif
}

}  // namespace

int writeOutput(OutputFile* out, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(out->fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    bytes += n;
    count -= static_cast<size_t>(n);
    out->written += n;
  }
  startFlush(*out);
  return 0;
}

int commitOutput(OutputFile* out) {
  if (fsync(out->fd) != 0) return errno;
  int fd = out->fd;
  out->fd = -1;
  if (close(fd) != 0) return errno;
  int error = withSignalsBlocked([out] {
    // What stands at the name now, not only when the fit began, is what
    // the rename replaces.
    std::string again;
    if (int changed = followLinks(out->target, again)) return changed;
    if (rename(out->temporary.c_str(), out->target.c_str()) != 0) return errno;
    out->temporary.clear();
    signalledRemoval = nullptr;
    return 0;
  });
  if (error) return error;
  syncFolder(out->target);
  return 0;
}

void endOutput(OutputFile* out) {
  if (!out) return;
  if (out->fd >= 0) close(out->fd);
  withSignalsBlocked([out] {
    if (!out->temporary.empty()) unlink(out->temporary.c_str());
    signalledRemoval = nullptr;
    return 0;
  });
  disarmSignals();
  delete out;
}
