// Where OBJ text comes from and how it is cut into lines: a file through its
// descriptor or a stream, read in blocks and handed over line by line in
// place, so that a line of any length is read whole (of one longer than
// 16 MiB, the first 16 MiB) and the text never sits in memory as a whole.
// The viewer's reader and the fitting tool both read through it, so that
// they see the same lines. What the reading loop calls for every line is
// defined here, for the callers to have it inline.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <istream>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const size_t blockSize = 1 << 16;

// The most of one line that is kept. Beyond it only the line's end matters,
// so memory stays bounded whatever the file (a huge file without a line
// feed would otherwise be held whole, or fail to be).
const size_t maxLineLength = size_t(1) << 24;

// Bytes that the buffer always holds past the end of the text: the NUL of a
// last line, and room for the line and number parsers, which look at 64 and
// 8 bytes at a time and may look past the end of what they need.
const size_t lookahead = 64;

// ---- where the text comes from ----

// A file through its descriptor, or a stream (the tests, the fuzzer).
struct TextInput {
  int fd;                // the open file; -1 for a stream
  std::istream* stream;  // the stream when there is no file
  off_t offset;          // where the next read of the file starts
  off_t end;             // where reading the file stops, short of its end for a sample
  off_t size;            // the file's size when it was opened; -1 for a stream
};

const off_t wholeFile = std::numeric_limits<off_t>::max();

// Reads up to size bytes into data: the number read, 0 at the end, -1 when
// reading failed. A file is read until the block is full, so a short block
// means its end.
long readSome(TextInput& input, char* data, size_t size);

// Goes back to where the text began, for the second pass; false for a stream
// that cannot go back.
bool rewind(TextInput& input, off_t start, std::istream::pos_type streamStart);

// ---- the file, one version per system (line_source_posix.cpp, line_source_windows.cpp) ----

// Opened for reading bytes as they are, without blocking, and checked on
// the descriptor itself, so that what is read is what was checked: a FIFO
// would block the open, a device such as /dev/zero never ends, and a path
// checked before it is opened can be swapped in between. The input of the
// whole file; fd -1 for anything but a regular file, errno then giving the
// reason: the open's or the check's, or 0 for a file that opened but is of
// another kind.
TextInput openRegularFile(const char* fileName);

// Reads up to size bytes of the file at offset into data, without moving
// anything that another read depends on: the number read, 0 at the end, -1
// when reading failed.
long readFileAt(int fd, off_t offset, char* data, size_t size);

// Closes what openRegularFile opened, if it opened anything.
void closeInput(TextInput& input);

// ---- lines ----

// Unread text: bytes [begin, end) of buffer, of which [begin, scanned) are
// known to hold no line feed.
struct LineSource {
  TextInput& input;
  std::vector<char> buffer;
  size_t begin;
  size_t end;
  size_t scanned;
  bool atEnd;   // nothing more will come
  bool failed;  // because reading failed
};

inline LineSource lineSource(TextInput& input) { return {input, {}, 0, 0, 0, false, false}; }

// Bit i set when byte i of the 64 at p is c.
inline uint64_t bytesEqualTo(const char* p, char c) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    mask |= uint64_t(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)))) << (16 * k);
  }
  return mask;
#else
  uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= uint64_t(p[i] == c) << i;
  return mask;
#endif
}

// Moves the unread bytes to the front and appends the next block.
void refill(LineSource& s);

// Reads the first block and skips a UTF-8 byte-order mark at its start.
void skipByteOrderMark(LineSource& s);

// A line in place, cut to the longest kept length and NUL-terminated; a
// carriage return that stood before its line feed is not part of it. A NUL
// inside the line ends it for the tokeniser as it would end a C string; only
// the echo needs to look for one.
inline size_t terminateLine(char* text, size_t length, bool beforeLineFeed) {
  if (length > maxLineLength) length = maxLineLength;
  else if (beforeLineFeed && length > 0 && text[length - 1] == '\r') --length;
  text[length] = '\0';
  return length;
}

// Calls onLine(text, length) for each line, in order. Line feeds are looked
// for 64 bytes at a time, and the loop over the lines of a block keeps its
// place in local variables, so that handing a line over costs little. Each
// line is terminated one line ahead of being handed over: a line read right
// after its NUL was stored would wait for the store wherever a wide read
// takes in the NUL, as the tokenisers' reads do. Unless terminate, lines are
// handed over as they stand, cut to the longest kept length but with no NUL
// and with a carriage return before their line feed.
template <bool terminate, typename OnLine>
void forEachLine(LineSource& s, OnLine onLine) {
  for (;;) {
    char* data = s.buffer.data();
    size_t begin = s.begin, end = s.end, scanned = std::max(begin, s.scanned);
    // Line feeds of the 64 bytes before scanned, not yet taken.
    uint64_t feeds = 0;
    char* ready = nullptr;  // the terminated line not yet handed over
    size_t readyLength = 0;
    for (;;) {
      while (feeds == 0 && scanned < end) {
        feeds = bytesEqualTo(data + scanned, '\n');
        if (end - scanned < 64) feeds &= ~(~uint64_t{0} << (end - scanned));
        scanned += 64;
      }
      if (feeds == 0) break;
      size_t lf = scanned - 64 + static_cast<size_t>(__builtin_ctzll(feeds));
      feeds &= feeds - 1;
      char* text = data + begin;
      size_t length = lf - begin;
      begin = lf + 1;
      if (!terminate) {
        onLine(text, std::min(length, maxLineLength));
        continue;
      }
      length = terminateLine(text, length, true);
      if (ready) onLine(ready, readyLength);
      ready = text;
      readyLength = length;
    }
    if (ready) onLine(ready, readyLength);
    s.begin = begin;
    s.scanned = end;
    // The bytes past the longest kept line hold no line feed: drop them, and
    // let the next block overwrite them.
    if (s.end - s.begin > maxLineLength) s.end = s.scanned = s.begin + maxLineLength;
    if (s.atEnd) {
      if (s.begin < s.end) onLine(data + s.begin, terminateLine(data + s.begin, s.end - s.begin, false));
      return;
    }
    refill(s);
  }
}
