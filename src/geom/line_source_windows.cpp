// Opening and reading the file on Windows, through the C runtime's
// descriptors in binary mode: the bytes as they are on disk, so that a
// carriage return before a line feed and a Ctrl-Z byte reach the line
// source as they do on Linux (text mode would drop the one and end the
// file at the other). The descriptor is not inherited by programs that the
// process starts, and is only ever read at an offset.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "geom/line_source.h"

// Offsets beyond 2 GiB: MinGW's off_t has 64 bits only with
// _FILE_OFFSET_BITS=64, which the build defines.
static_assert(sizeof(off_t) == 8, "off_t must have 64 bits");

TextInput openRegularFile(const char* fileName) {
  TextInput input{_open(fileName, _O_RDONLY | _O_BINARY | _O_NOINHERIT), nullptr, 0, wholeFile, 0};
  struct _stat64 status;
  if (input.fd < 0) {
    // Windows opens no folder as a file and says "Permission denied": it
    // is a folder that is there, and refused as on Linux.
    int reason = errno;
    bool folder = reason == EACCES && _stat64(fileName, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFDIR;
    errno = folder ? 0 : reason;
    return input;
  }
  // A device such as NUL or CON, or a pipe, is refused as on Linux.
  bool statFailed = _fstat64(input.fd, &status) != 0;
  if (statFailed || (status.st_mode & _S_IFMT) != _S_IFREG) {
    int reason = statFailed ? errno : 0;
    _close(input.fd);
    input.fd = -1;
    errno = reason;
    return input;
  }
  input.size = static_cast<off_t>(status.st_size);
  return input;
}

long readFileAt(int fd, off_t offset, char* data, size_t size) {
  if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  return _read(fd, data, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
}

void closeInput(TextInput& input) {
  if (input.fd >= 0) _close(input.fd);
  input.fd = -1;
}
