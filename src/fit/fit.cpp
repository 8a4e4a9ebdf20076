// The fit: a first pass over the text for the box of the positions, then a
// second that copies the text with every "v" line's position fitted and the
// relative numbers of face corners made absolute. The copy goes to a
// temporary file beside the output, renamed into place once it is whole.
#include "fit/fit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "geom/line_source.h"
#include "geom/obj_tokens.h"

namespace {

// ---- the box ----

// The finite coordinates of the "v" lines, axis by axis.
struct Bounds {
  double lo[3];
  double hi[3];
  bool seen[3];        // whether the axis has any finite coordinate
  size_t vertexLines;  // "v" lines, whatever their numbers
};

// The first three numbers of a "v" line as the viewer reads them (one that
// the line lacks is 0), and where each stands: [begin, end), empty for one
// that the line lacks.
struct Position {
  double value[3];
  const char* begin[3];
  const char* end[3];
};

// pos is just past the keyword.
Position readPosition(const char* pos) {
  Position p;
  for (int k = 0; k < 3; ++k) {
    while (isDelimiter(*pos)) ++pos;
    p.begin[k] = pos;
    pos = nextNumber(pos, p.value[k]);
    p.end[k] = pos;
  }
  return p;
}

void addToBounds(const Position& p, Bounds& b) {
  for (int k = 0; k < 3; ++k) {
    double x = p.value[k];
    if (!std::isfinite(x)) continue;
    if (!b.seen[k] || x < b.lo[k]) b.lo[k] = x;
    if (!b.seen[k] || x > b.hi[k]) b.hi[k] = x;
    b.seen[k] = true;
  }
}

// The first pass; false when reading failed.
bool measure(TextInput input, Bounds& b) {
  LineSource source = lineSource(input);
  skipByteOrderMark(source);
  forEachLine<true>(source, [&b](const char* text, size_t) {
    const char* pos;
    if (lineKeyword(text, pos) != Keyword::vertex) return;
    ++b.vertexLines;
    addToBounds(readPosition(pos), b);
  });
  return !source.failed;
}

// The move and the scale: coordinate x of axis k becomes
// (x - centre[k]) / half * fittedSize / 2.
struct Fit {
  double centre[3];
  double half;  // half the box's longest side; 0 for a single point, which is only moved
};

// Half the sum and half the difference of two finite doubles, also where
// the sum or the difference itself would overflow.
double midpoint(double lo, double hi) {
  double sum = lo + hi;
  return std::isfinite(sum) ? sum / 2 : lo / 2 + hi / 2;
}

double halfSpan(double lo, double hi) {
  double span = hi - lo;
  return std::isfinite(span) ? span / 2 : hi / 2 - lo / 2;
}

// An axis without a finite coordinate stays where it is.
Fit fitFor(const Bounds& b) {
  Fit f{{0, 0, 0}, 0};
  for (int k = 0; k < 3; ++k) {
    if (!b.seen[k]) continue;
    f.centre[k] = midpoint(b.lo[k], b.hi[k]);
    f.half = std::max(f.half, halfSpan(b.lo[k], b.hi[k]));
  }
  return f;
}

// Divided by half rather than multiplied by a scale: the scale of a tiny
// box (a subnormal half) would be infinite.
double fitted(double x, int axis, const Fit& f) {
  double moved = x - f.centre[axis];
  return f.half > 0 ? moved / f.half * (fittedSize / 2) : moved;
}

// ---- the output ----

const size_t writeSize = size_t(1) << 18;

// The copy being written: a temporary file beside the output, renamed into
// place once whole, and removed on every other path.
struct Output {
  const char* name = nullptr;  // the output as given
  std::string temporary;       // the file being written; empty once renamed or never made
  int fd = -1;
  std::vector<char> buffer;    // writeSize bytes, of which used are not yet written
  size_t used = 0;
  int error = 0;  // errno of the first write that failed; nothing is written after it
  ~Output() {
    if (fd >= 0) close(fd);
    if (!temporary.empty()) unlink(temporary.c_str());
  }
};

void writeAll(Output& out, const char* bytes, size_t count) {
  while (out.error == 0 && count > 0) {
    ssize_t n = write(out.fd, bytes, count);
    if (n < 0) {
      if (errno != EINTR) out.error = errno;
      continue;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

void put(Output& out, const char* bytes, size_t count) {
  if (out.used + count > out.buffer.size()) {
    writeAll(out, out.buffer.data(), out.used);
    out.used = 0;
    if (count > out.buffer.size()) return writeAll(out, bytes, count);
  }
  memcpy(out.buffer.data() + out.used, bytes, count);
  out.used += count;
}

void put(Output& out, const char* begin, const char* end) { put(out, begin, static_cast<size_t>(end - begin)); }

// The shortest text that reads back as the same double.
void putNumber(Output& out, double x) {
  char text[32];
  put(out, text, std::to_chars(text, text + sizeof text, x).ptr);
}

void putInteger(Output& out, long long n) {
  char text[24];
  put(out, text, std::to_chars(text, text + sizeof text, n).ptr);
}

// The permissions of the file that the output replaces, or else those that
// a new file gets; a temporary file starts with the owner's only.
mode_t outputMode(const char* name) {
  struct stat old;
  if (stat(name, &old) == 0 && S_ISREG(old.st_mode)) return old.st_mode & 0777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Makes the temporary file in the output's folder, where the rename that
// puts it in place cannot fail for crossing file systems; 0, or the errno.
int openOutput(Output& out) {
  std::string path = out.name;
  size_t slash = path.rfind('/');
  std::string temporary = path.substr(0, slash == std::string::npos ? 0 : slash + 1) + ".varnholt-fit-XXXXXX";
  out.fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (out.fd < 0) return errno;
  out.temporary = temporary;
  if (fchmod(out.fd, outputMode(out.name)) != 0) return errno;
  out.buffer.resize(writeSize);
  return 0;
}

// Writes what is left and renames the file into place; 0, or the errno.
int finishOutput(Output& out) {
  writeAll(out, out.buffer.data(), out.used);
  out.used = 0;
  if (out.error) return out.error;
  int fd = out.fd;
  out.fd = -1;
  if (close(fd) != 0) return errno;
  if (rename(out.temporary.c_str(), out.name) != 0) return errno;
  out.temporary.clear();
  return 0;
}

// ---- the copy ----

// The second pass: where it stands in the file, and how many elements of
// each kind it has read, which relative numbers count back from.
struct Copy {
  const Fit& fit;
  Output& out;
  const TextInput& input;
  off_t lineStart;   // the file offset of the next line
  size_t counts[3];  // positions, texture coordinates, normals: the order of a corner's numbers
  bool failed;       // reading the rest of a long line failed
};

// A "v" line with its position fitted. A coordinate that is not finite is
// kept as it stands; one that the line lacks is added after the last.
void putFittedPosition(const char* text, const char* end, const char* pos, Copy& c) {
  Position p = readPosition(pos);
  const char* at = text;
  for (int k = 0; k < 3; ++k) {
    put(c.out, at, p.begin[k]);
    at = p.end[k];
    if (!std::isfinite(p.value[k])) {
      put(c.out, p.begin[k], p.end[k]);
      continue;
    }
    if (p.begin[k] == p.end[k] && !isDelimiter(p.begin[k][-1])) put(c.out, " ", 1);
    putNumber(c.out, fitted(p.value[k], k, c.fit));
  }
  put(c.out, at, end);
}

// The absolute number that a relative one names, counting back from the
// count elements read so far; 0 when it names nothing. INT_MIN may stand for
// any number below it (the corner reading stops there, as atoi's range
// does), and an absolute number beyond INT_MAX would not read back.
long long absoluteNumber(int relative, size_t count) {
  if (relative >= 0 || relative == INT_MIN) return 0;
  unsigned long long back = static_cast<unsigned long long>(-static_cast<long long>(relative));
  if (back > count) return 0;
  long long number = static_cast<long long>(count - back) + 1;
  return number <= INT_MAX ? number : 0;
}

// A face line with its relative numbers made absolute; everything else,
// numbers that name nothing too, kept as it stands.
void putFace(const char* text, const char* end, const char* pos, Copy& c) {
  const char* at = text;
  // Only a '-' can begin a relative number.
  if (memchr(pos, '-', static_cast<size_t>(end - pos))) {
    for (;;) {
      while (isDelimiter(*pos)) ++pos;
      if (*pos == '\0') break;
      pos = forEachCornerNumber(pos, [&](int k, const char* begin, const char* numberEnd, int value) {
        long long number = absoluteNumber(value, c.counts[k]);
        if (number == 0) return;
        put(c.out, at, begin);
        putInteger(c.out, number);
        at = numberEnd;
      });
    }
  }
  put(c.out, at, end);
}

// Copies the rest of a line that the line source cut at the longest length
// it keeps, from the file itself, through its line feed; returns the bytes
// copied.
off_t copyRestOfLine(Copy& c) {
  TextInput rest{c.input.fd, nullptr, c.lineStart + static_cast<off_t>(maxLineLength), wholeFile, c.input.size};
  std::vector<char> block(blockSize);
  off_t copied = 0;
  for (;;) {
    long got = readSome(rest, block.data(), blockSize);
    if (got < 0) {
      c.failed = true;
      return copied;
    }
    const char* feed = static_cast<const char*>(memchr(block.data(), '\n', static_cast<size_t>(got)));
    const char* end = feed ? feed + 1 : block.data() + got;
    put(c.out, block.data(), end);
    copied += end - block.data();
    if (feed || got < static_cast<long>(blockSize)) return copied;
  }
}

// One line as the line source hands it over, as it stands: not terminated,
// with the carriage return before its line feed, and cut at the longest
// kept length. It is terminated here as the viewer's reader terminates it,
// so that both read the same text; what is written comes from the bytes as
// they stand.
void copyLine(char* text, size_t length, Copy& c) {
  char after = text[length];  // the line feed, unless this is the last line or a cut one
  size_t kept = terminateLine(text, length, after == '\n');
  const char* end = text + kept;
  const char* pos;
  switch (lineKeyword(text, pos)) {
    case Keyword::vertex:
      ++c.counts[0];
      putFittedPosition(text, end, pos, c);
      break;
    case Keyword::texcoord: ++c.counts[1]; put(c.out, text, end); break;
    case Keyword::normal: ++c.counts[2]; put(c.out, text, end); break;
    case Keyword::face: putFace(text, end, pos, c); break;
    default: put(c.out, text, end); break;
  }
  // terminateLine drops nothing but a carriage return.
  if (kept < length) put(c.out, "\r", 1);
  if (length == maxLineLength) {
    c.lineStart += static_cast<off_t>(maxLineLength) + copyRestOfLine(c);
    return;
  }
  if (after == '\n') put(c.out, "\n", 1);
  c.lineStart += static_cast<off_t>(length) + (after == '\n');
}

// The second pass; false when reading failed.
bool copyFitted(TextInput input, const Fit& fit, Output& out) {
  LineSource source = lineSource(input);
  skipByteOrderMark(source);
  put(out, source.buffer.data(), source.begin);  // the byte-order mark, if there is one
  Copy c{fit, out, input, static_cast<off_t>(source.begin), {0, 0, 0}, false};
  forEachLine<false>(source, [&c](char* text, size_t length) { copyLine(text, length, c); });
  return !source.failed && !c.failed;
}

// ---- the whole run ----

// The input's descriptor, closed on every path.
struct InputFile {
  TextInput input;
  ~InputFile() {
    if (input.fd >= 0) close(input.fd);
  }
};

int fail(const char* fileName, const char* reason) {
  fprintf(stderr, "varnholt-fit: %s: %s\n", fileName, reason);
  return 1;
}

}  // namespace

int fitObj(const char* inName, const char* outName) {
  InputFile in{openRegularFile(inName)};
  if (in.input.fd < 0) return fail(inName, errno ? strerror(errno) : "not a regular file");
  Bounds bounds{};
  if (!measure(in.input, bounds)) return fail(inName, "read error");
  if (bounds.vertexLines == 0) return fail(inName, "no v line to fit");
  Output out;
  out.name = outName;
  if (int error = openOutput(out)) return fail(outName, strerror(error));
  if (!copyFitted(in.input, fitFor(bounds), out)) return fail(inName, "read error");
  if (int error = finishOutput(out)) return fail(outName, strerror(error));
  return 0;
}
