// The parts of the line source that run once per block or per file, on
// every system; opening and reading the file is in line_source_posix.cpp
// and line_source_windows.cpp.
#include "geom/line_source.h"

#include <cstring>

long readSome(TextInput& input, char* data, size_t size) {
  if (input.fd < 0) {
    input.stream->read(data, static_cast<std::streamsize>(size));
    return input.stream->bad() ? -1 : static_cast<long>(input.stream->gcount());
  }
  size = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(size), input.end - input.offset));
  size_t got = 0;
  while (got < size) {
    long n = readFileAt(input.fd, input.offset, data + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
    input.offset += n;
  }
  return static_cast<long>(got);
}

bool rewind(TextInput& input, off_t start, std::istream::pos_type streamStart) {
  if (input.fd >= 0) {
    input.offset = start;
    return true;
  }
  if (streamStart == std::istream::pos_type(-1)) return false;
  input.stream->clear();
  input.stream->seekg(streamStart);
  return !input.stream->fail();
}

void refill(LineSource& s) {
  if (s.begin > 0) {
    memmove(s.buffer.data(), s.buffer.data() + s.begin, s.end - s.begin);
    s.end -= s.begin;
    s.scanned -= s.begin;
    s.begin = 0;
  }
  // Doubled as a long line needs, up to what the longest kept line needs.
  const size_t most = maxLineLength + blockSize + lookahead;
  if (s.buffer.size() < s.end + blockSize + lookahead)
    s.buffer.resize(std::min(most, std::max(2 * s.buffer.size(), s.end + blockSize + lookahead)));
  long got = readSome(s.input, s.buffer.data() + s.end, blockSize);
  if (got < 0) {
    s.failed = true;
    got = 0;
  }
  s.end += static_cast<size_t>(got);
  if (static_cast<size_t>(got) < blockSize) s.atEnd = true;
}

void skipByteOrderMark(LineSource& s) {
  refill(s);
  if (s.end >= 3 && memcmp(s.buffer.data(), "\xEF\xBB\xBF", 3) == 0) s.begin = 3;
}
