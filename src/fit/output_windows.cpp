// The fitting tool's file operations on Windows (src/fit/output.h). The
// copy is written in binary mode through a handle of its own, flushed to
// the disk, and moved over the file it replaces with MoveFileEx, which
// replaces an existing file (rename does not) and returns once the move is
// on the disk. Windows refuses to replace a file that is open, so the tool
// closes its input first. Errors are turned into the errno values whose
// texts the C runtime has.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "fit/output.h"

namespace {

int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

int lastError() { return errnoOf(GetLastError()); }

}  // namespace

// ---- the input ----

int inputState(const TextInput& input, FileState& state) {
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(input.fd));
  LARGE_INTEGER size;
  FILETIME written;
  if (!GetFileSizeEx(file, &size) || !GetFileTime(file, nullptr, nullptr, &written)) return lastError();
  state.size = size.QuadPart;
  // Steps of 100 nanoseconds since 1601.
  ULARGE_INTEGER steps;
  steps.LowPart = written.dwLowDateTime;
  steps.HighPart = written.dwHighDateTime;
  state.modified = (static_cast<long long>(steps.QuadPart) - 116444736000000000LL) * 100;
  return 0;
}

// ---- the output ----

const char* errorText(int error) { return error == notRegularFile ? "not a regular file" : strerror(error); }

struct OutputFile {
  std::string target;     // the regular file that the copy replaces or becomes
  std::string temporary;  // beside it; empty once moved, or never made
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD attributes = 0;   // those of the file replaced: read-only, hidden, system, archive
};

namespace {

// ---- Ctrl-C, Ctrl-Break and the console's closing ----

// The system calls the handler on a thread of its own, while the tool goes
// on. The lock makes the temporary file's making, its move into place and
// its removal one step each, for the handler and the tool alike; the name
// lives as long as the process, so the handler never reads a freed one.
std::mutex removalLock;
std::string pendingRemoval;  // the temporary file, while it is to be removed
bool removalPending = false;

// Removes the temporary file, then lets the system end the tool as it
// would have. The file is open for writing, shared for deletion, so it
// goes as the tool's handle closes.
BOOL WINAPI removeOnInterrupt(DWORD) {
  std::lock_guard<std::mutex> hold(removalLock);
  if (removalPending) DeleteFileA(pendingRemoval.c_str());
  removalPending = false;
  return FALSE;
}

// ---- the target ----

// The folder part of a path, with its last separator.
std::string folderOf(const std::string& path) {
  size_t end = path.find_last_of("/\\:");
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// The file that name stands for after its links, as the system resolves
// them; name itself when nothing exists there yet. 0, or the error.
int followLinks(const std::string& name, std::string& target) {
  HANDLE file = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return errnoOf(error);
    target = name;
    return 0;
  }
  // A folder, a device (NUL, CON) or a pipe is left as it is.
  BY_HANDLE_FILE_INFORMATION info;
  bool regular = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                 !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  std::string path(MAX_PATH, '\0');
  DWORD length = GetFinalPathNameByHandleA(file, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
  if (length >= path.size()) {
    path.resize(length);
    length = GetFinalPathNameByHandleA(file, path.data(), length, FILE_NAME_NORMALIZED);
  }
  int error = length == 0 ? lastError() : 0;
  CloseHandle(file);
  if (!regular) return notRegularFile;
  if (error) return error;
  path.resize(length);
  target = path;
  return 0;
}

// Makes the temporary file in the target's folder, where the move that puts
// it in place stays on one volume; a name that is taken is passed over.
int makeTemporary(OutputFile& out) {
  std::lock_guard<std::mutex> hold(removalLock);
  std::string folder = folderOf(out.target);
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    char suffix[32];
    snprintf(suffix, sizeof suffix, "%lx-%x", GetCurrentProcessId(), attempt);
    std::string name = folder + ".varnholt-fit-" + suffix;
    HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return errnoOf(error);
    }
    out.file = file;
    out.temporary = pendingRemoval = name;
    removalPending = true;
    return 0;
  }
  return EEXIST;
}

// The attributes that the copy takes over from the file it replaces; a new
// file keeps the system's. Owner and permissions come from the folder, as
// for any new file there.
void keepAttributes(OutputFile& out) {
  DWORD old = GetFileAttributesA(out.target.c_str());
  const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  if (old != INVALID_FILE_ATTRIBUTES) out.attributes = old & kept;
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
  SetConsoleCtrlHandler(removeOnInterrupt, TRUE);
  out = made;
  keepAttributes(*made);
  return makeTemporary(*made);
}

int writeOutput(OutputFile* out, const char* bytes, size_t count) {
  while (count > 0) {
    DWORD step = static_cast<DWORD>(count < (1u << 30) ? count : (1u << 30)), written;
    if (!WriteFile(out->file, bytes, step, &written, nullptr)) return lastError();
    bytes += written;
    count -= written;
  }
  return 0;
}

int commitOutput(OutputFile* out) {
  if (!FlushFileBuffers(out->file)) return lastError();
  HANDLE file = out->file;
  out->file = INVALID_HANDLE_VALUE;
  if (!CloseHandle(file)) return lastError();
  std::lock_guard<std::mutex> hold(removalLock);
  // What stands at the name now, not only when the fit began, is what the
  // move replaces.
  std::string again;
  if (int changed = followLinks(out->target, again)) return changed;
  if (out->attributes && !SetFileAttributesA(out->temporary.c_str(), out->attributes)) return lastError();
  if (!MoveFileExA(out->temporary.c_str(), out->target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return lastError();
  out->temporary.clear();
  removalPending = false;
  return 0;
}

void endOutput(OutputFile* out) {
  if (!out) return;
  if (out->file != INVALID_HANDLE_VALUE) CloseHandle(out->file);
  {
    std::lock_guard<std::mutex> hold(removalLock);
    if (!out->temporary.empty()) {
      SetFileAttributesA(out->temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(out->temporary.c_str());
    }
    removalPending = false;
  }
  SetConsoleCtrlHandler(removeOnInterrupt, FALSE);
  delete out;
}
