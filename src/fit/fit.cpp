// The fit: a first pass over the text for the box of the positions, then a
// second that copies the text with every "v" line's position fitted and the
// relative numbers of face corners made absolute. Both read the input up to
// the size it had when opened, and after each the input must be as it was,
// so that the copy is of one state of it. The copy goes through output.h:
// a temporary file beside the file it replaces, synced and renamed into
// place once it is whole.
#include "fit/fit.h"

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

#include "fit/output.h"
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

// The first three numbers of a "v" line as the viewer reads them; one that
// the line lacks is 0.
struct Position {
  double value[3];
};

// pos is just past the keyword.
Position readPosition(const char* pos) {
  Position p;
  for (double& x : p.value) pos = nextNumber(pos, x);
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

// The first pass; false when reading failed. The line source's buffer is
// left in buffer, for the second pass: a long line's buffer is then grown
// once, not twice.
bool measure(TextInput& input, Bounds& b, std::vector<char>& buffer) {
  LineSource source = lineSource(input);
  skipByteOrderMark(source);
  forEachLine<true>(source, [&b](const char* text, size_t) {
    const char* pos;
    if (lineKeyword(text, pos) != Keyword::vertex) return;
    ++b.vertexLines;
    addToBounds(readPosition(pos), b);
  });
  buffer = std::move(source.buffer);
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

// The copy being written, through a buffer; the file operations are in
// output.h. Removed on every path but a commit.
struct Output {
  OutputFile* file = nullptr;
  std::vector<char> buffer;  // writeSize bytes, of which used are not yet written
  size_t used = 0;
  int error = 0;  // the first write's that failed; nothing is written after it
  ~Output() { endOutput(file); }
};

void writeAll(Output& out, const char* bytes, size_t count) {
  if (out.error == 0) out.error = writeOutput(out.file, bytes, count);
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

// Returns the characters written.
long long putInteger(Output& out, long long n) {
  char text[24];
  char* end = std::to_chars(text, text + sizeof text, n).ptr;
  put(out, text, end);
  return end - text;
}

// ---- the copy ----

// A number of a "v" line as the viewer reads it, and where it stands in the
// line: the token that it is read from, and of that the characters that the
// reading takes. Those alone are rewritten (of "1.5abc" or "0\r" the "abc"
// and the "\r" stay); a token of which the reading takes nothing (and reads
// 0) gets the fitted number written before it.
struct Coordinate {
  double value;
  const char* token;  // the token's start; at the line's end for a number that the line lacks
  const char* tokenEnd;
  const char* taken;  // [taken, takenEnd): the characters taken
  const char* takenEnd;
};

// nextNumber's reading of the token at pos, with where each part stands;
// pos is moved past it.
Coordinate readCoordinate(const char*& pos) {
  Coordinate c;
  while (isDelimiter(*pos)) ++pos;
  c.token = c.taken = pos;
  if (const char* after = parsePlainDecimal(pos, c.value)) {
    c.tokenEnd = c.takenEnd = pos = after;
    return c;
  }
  const char *begin, *end;
  if (!nextToken(pos, begin, end)) {
    c.value = 0;
    c.tokenEnd = c.takenEnd = pos;
    return c;
  }
  c.value = parseDouble(begin, end);
  c.tokenEnd = end;
  c.takenEnd = numberTaken(begin, end, c.taken);
  return c;
}

// Whether text, followed by [rest, restEnd) as it will be in the copy,
// reads back as x, the reading taking the whole of text and nothing more:
// otherwise what follows would change the number, for the viewer or for a
// reader that takes a number's characters as strtod does.
bool readsBackAs(const char* text, size_t size, const char* rest, const char* restEnd, double x) {
  std::string copy(text, size);
  copy.append(rest, restEnd);
  copy.append(lookahead, '\0');  // the number readers' room past the end
  const char* pos = copy.data();
  Coordinate c = readCoordinate(pos);
  return c.value == x && std::signbit(c.value) == std::signbit(x) && c.taken == copy.data() &&
         c.takenEnd == copy.data() + size;
}

// The shortest text that reads back as the same double, unless what follows
// in the token would extend it ("3" before ".5", "0" before "x1"): then one
// with an exponent, after which nothing that can follow continues a number
// (no digit follows the characters that a number reading takes).
size_t putNumber(Output& out, double x, const char* rest, const char* restEnd) {
  char text[32];
  char* end = std::to_chars(text, text + sizeof text, x).ptr;
  if (rest != restEnd && !readsBackAs(text, static_cast<size_t>(end - text), rest, restEnd, x))
    end = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific).ptr;
  put(out, text, end);
  return static_cast<size_t>(end - text);
}

// The second pass: where it stands in the file, and how many elements of
// each kind it has read, which relative numbers count back from.
struct Copy {
  const Fit& fit;
  Output& out;
  const TextInput& input;
  off_t lineStart;     // the file offset of the next line
  size_t counts[3];    // positions, texture coordinates, normals: the order of a corner's numbers
  bool failed;         // reading the rest of a long line failed
  bool numberAtCut;    // the line's text as kept ends in a number that the copy rewrote
  long long grown;     // how much longer the line's text as kept is in the copy
  size_t line;         // the number of the line being copied
  size_t readOtherwise;  // the first line that the viewer would read otherwise in the copy; 0 for none
};

// A "v" line with its position fitted, the rest of it as it stands. A
// coordinate that is not finite is kept; one that the line lacks is added
// after the token before it, so that what the line holds past the viewer's
// cut cannot come between.
void putFittedPosition(const char* text, const char* end, const char* pos, Copy& c) {
  const char* at = text;  // what is written of the line's text
  size_t written = 0;     // bytes of the line in the copy so far
  size_t positionEnd = 0;  // where the copy's last coordinate ends in its line
  bool endsInNumber = false;
  auto keep = [&](const char* upTo) {
    if (upTo == at) return;
    put(c.out, at, upTo);
    written += static_cast<size_t>(upTo - at);
    at = upTo;
    endsInNumber = false;
  };
  auto write = [&](double x, const char* rest, const char* restEnd) {
    written += putNumber(c.out, x, rest, restEnd);
    positionEnd = written;
    endsInNumber = true;
  };
  const char* previousEnd = pos;  // the end of the keyword, then of each coordinate's token
  for (int k = 0; k < 3; ++k) {
    Coordinate co = readCoordinate(pos);
    if (!std::isfinite(co.value)) {
      positionEnd = written + static_cast<size_t>(co.tokenEnd - at);
    } else if (co.token == co.tokenEnd) {
      keep(previousEnd);
      put(c.out, " ", 1);
      ++written;
      write(fitted(co.value, k, c.fit), nullptr, nullptr);
    } else if (co.taken == co.takenEnd) {
      keep(co.token);
      write(fitted(co.value, k, c.fit), co.token, co.tokenEnd);
    } else {
      keep(co.taken);
      write(fitted(co.value, k, c.fit), co.takenEnd, co.tokenEnd);
      at = co.takenEnd;
    }
    previousEnd = co.tokenEnd;
  }
  keep(end);
  c.numberAtCut = endsInNumber;
  if (positionEnd > maxLineLength && c.readOtherwise == 0) c.readOtherwise = c.line;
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
    const char* lastRewritten = nullptr;  // the end of the last number rewritten
    for (;;) {
      while (isDelimiter(*pos)) ++pos;
      if (*pos == '\0') break;
      pos = forEachCornerNumber(pos, [&](int k, const char* begin, const char* numberEnd, int value) {
        long long number = absoluteNumber(value, c.counts[k]);
        if (number == 0) return;
        put(c.out, at, begin);
        c.grown += putInteger(c.out, number) - (numberEnd - begin);
        at = lastRewritten = numberEnd;
      });
    }
    c.numberAtCut = lastRewritten == end;
  }
  put(c.out, at, end);
}

// Copies the rest of a line that the line source cut at the longest length
// it keeps, from the file itself, through its line feed; returns the bytes
// copied. A number that the copy rewrote at the cut gets a blank after it
// where the rest would continue its token, so that a reader that reads the
// whole line reads the number that the viewer reads.
off_t copyRestOfLine(Copy& c) {
  TextInput rest{c.input.fd, nullptr, c.lineStart + static_cast<off_t>(maxLineLength), c.input.end, c.input.size};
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
    if (copied == 0 && got > 0 && c.numberAtCut && !memchr(" \t\r\n", block[0], 4)) put(c.out, " ", 1);
    put(c.out, block.data(), end);
    copied += end - block.data();
    if (feed || got < static_cast<long>(blockSize)) return copied;
  }
}

// The viewer reads the first 16 MiB of a line. A line that the copy makes
// longer or shorter by grown, where it is cut or would be, has its cut
// elsewhere in the copy, where the viewer may read other corners of it.
bool movesTheCut(size_t kept, bool cut, long long grown) {
  return grown != 0 && (cut || static_cast<long long>(kept) + grown > static_cast<long long>(maxLineLength));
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
  c.numberAtCut = false;
  c.grown = 0;
  ++c.line;
  switch (lineKeyword(text, pos)) {
    case Keyword::vertex:
      ++c.counts[0];
      putFittedPosition(text, end, pos, c);
      break;
    case Keyword::texcoord: ++c.counts[1]; put(c.out, text, end); break;
    case Keyword::normal: ++c.counts[2]; put(c.out, text, end); break;
    case Keyword::face:
      putFace(text, end, pos, c);
      if (movesTheCut(kept, length == maxLineLength && after != '\n', c.grown) && c.readOtherwise == 0)
        c.readOtherwise = c.line;
      break;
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

enum class CopyResult { copied, readError, readOtherwise };

// The second pass; line is set to the line that the viewer would read
// otherwise in the copy.
CopyResult copyFitted(TextInput& input, const Fit& fit, Output& out, std::vector<char>& buffer, size_t& line) {
  LineSource source = lineSource(input);
  source.buffer = std::move(buffer);
  skipByteOrderMark(source);
  put(out, source.buffer.data(), source.begin);  // the byte-order mark, if there is one
  Copy c{fit, out, input, static_cast<off_t>(source.begin), {0, 0, 0}, false, false, 0, 0, 0};
  forEachLine<false>(source, [&c](char* text, size_t length) { copyLine(text, length, c); });
  if (source.failed || c.failed) return CopyResult::readError;
  line = c.readOtherwise;
  return line ? CopyResult::readOtherwise : CopyResult::copied;
}

// ---- the whole run ----

// The input as it was opened; closed on every path.
struct InputFile {
  TextInput input;
  FileState state;
  ~InputFile() { closeInput(input); }
};

const char changed[] = "changed while being read";

// After a pass, which reads up to the size that the input had when opened
// and no further: whether the input is still that file. A pass that ended
// short, a byte past that size, another size or modification time each
// tell of a writer; -1 when reading or asking failed.
int unchanged(InputFile& in) {
  FileState now;
  if (inputState(in.input, now) != 0) return -1;
  if (!(now == in.state) || in.input.offset != in.state.size) return 0;
  TextInput past{in.input.fd, nullptr, in.state.size, in.state.size + 1, in.state.size};
  char byte;
  long got = readSome(past, &byte, 1);
  return got < 0 ? -1 : got == 0;
}

int fail(const char* fileName, const char* reason) {
  fprintf(stderr, "varnholt-fit: %s: %s\n", fileName, reason);
  return 1;
}

}  // namespace

int fitObj(const char* inName, const char* outName) {
  InputFile in{openRegularFile(inName), {0, 0}};
  if (in.input.fd < 0) return fail(inName, errno ? strerror(errno) : "not a regular file");
  if (int error = inputState(in.input, in.state)) return fail(inName, errorText(error));
  in.input.end = in.state.size;
  Bounds bounds{};
  std::vector<char> buffer;
  bool read = measure(in.input, bounds, buffer);
  int same = unchanged(in);
  if (!read || same < 0) return fail(inName, "read error");
  if (!same) return fail(inName, changed);
  if (bounds.vertexLines == 0) return fail(inName, "no v line to fit");
  Output out;
  if (int error = beginOutput(outName, out.file)) return fail(outName, errorText(error));
  out.buffer.resize(writeSize);
  in.input.offset = 0;
  size_t line = 0;
  CopyResult copied = copyFitted(in.input, fitFor(bounds), out, buffer, line);
  same = unchanged(in);
  if (copied == CopyResult::readError || same < 0) return fail(inName, "read error");
  if (!same) return fail(inName, changed);
  if (copied == CopyResult::readOtherwise)
    return fail(inName, ("line " + std::to_string(line) + " would read otherwise once fitted (the viewer reads 16 MiB of a line)").c_str());
  writeAll(out, out.buffer.data(), out.used);
  if (out.error) return fail(outName, errorText(out.error));
  // Read to its end: closed before the copy replaces it, which Windows
  // refuses while it is open.
  closeInput(in.input);
  if (int error = commitOutput(out.file)) return fail(outName, errorText(error));
  return 0;
}
