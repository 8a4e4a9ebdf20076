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

#include "fit/format_double.h"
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

// The move and the scale, exact to the last rounding for any finite box:
// coordinate x of axis k becomes ((x - low[k]) * scale - halfSide[k]) /
// halfLongest * fittedSize / 2, which takes the low corner and then half the
// side off x, so that no rounded centre moves the mesh. Where a side would
// overflow, x and the low corner are halved first (halve). The scale, a
// power of two, brings the longest side to [1, 2), where halving it is exact
// and the quotient has all its bits, however small (even subnormal) or
// large the box; it is applied as two factors, each of which a double holds.
struct Fit {
  double halve;           // 0.5 where a side overflows, else 1
  double scale[2];        // powers of two, the scale their product
  double low[3];          // the box's low corner, halved where halve says
  double halfSide[3];     // half of each side, scaled
  double halfLongest;     // half the longest side, scaled; 0 for a single point, which is only moved
};

// An axis without a finite coordinate stays where it is.
Fit fitFor(const Bounds& b) {
  Fit f{1, {1, 1}, {0, 0, 0}, {0, 0, 0}, 0};
  for (int k = 0; k < 3; ++k)
    if (b.seen[k] && !std::isfinite(b.hi[k] - b.lo[k])) f.halve = 0.5;
  double side[3] = {0, 0, 0}, longest = 0;
  for (int k = 0; k < 3; ++k) {
    if (!b.seen[k]) continue;
    f.low[k] = b.lo[k] * f.halve;
    side[k] = b.hi[k] * f.halve - f.low[k];
    longest = std::max(longest, side[k]);
  }
  if (longest == 0) return f;
  int exponent = -std::ilogb(longest);
  f.scale[0] = std::ldexp(1.0, exponent / 2);
  f.scale[1] = std::ldexp(1.0, exponent - exponent / 2);
  for (int k = 0; k < 3; ++k) f.halfSide[k] = side[k] * f.scale[0] * f.scale[1] / 2;
  f.halfLongest = longest * f.scale[0] * f.scale[1] / 2;
  return f;
}

double fitted(double x, int axis, const Fit& f) {
  double moved = (x * f.halve - f.low[axis]) * f.scale[0] * f.scale[1] - f.halfSide[axis];
  return f.halfLongest > 0 ? moved / f.halfLongest * (fittedSize / 2) : moved;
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

// ---- the copy ----

// Where a line's copy goes: into the output, or, for a line that may read
// otherwise at the viewer's cut, into a text of its own (held), which is
// checked before it is written.
struct LineCopy {
  Output& out;
  std::string* held;

  void add(const char* begin, const char* end) {
    if (held)
      held->append(begin, end);
    else
      put(out, begin, end);
  }
};

void putInteger(LineCopy& to, long long n) {
  char text[24];
  to.add(text, std::to_chars(text, text + sizeof text, n).ptr);
}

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
void putNumber(LineCopy& to, double x, const char* rest, const char* restEnd) {
  char text[32];
  char* end = writeShortest(text, x, false);
  if (rest != restEnd && !readsBackAs(text, static_cast<size_t>(end - text), rest, restEnd, x))
    end = writeShortest(text, x, true);
  to.add(text, end);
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
  size_t line;         // the number of the line being copied
  size_t readOtherwise;  // the first line that the viewer would read otherwise in the copy; 0 for none
};

// Where a number that a "v" line lacks goes: at the end of the token before
// it, [from, end), or at the first carriage return in it, so that a reader
// that ends lines at carriage returns finds the number on the "v" line. Its
// blank and itself then come ahead of everything else that the line holds
// (blanks, the text past the viewer's cut), and what follows it (a carriage
// return, a delimiter, the line's end) continues no number.
const char* placeForMissing(const char* from, const char* end) {
  const char* cr = static_cast<const char*>(memchr(from, '\r', static_cast<size_t>(end - from)));
  return cr ? cr : end;
}

// A "v" line with its position fitted, the rest of it as it stands. A
// coordinate that is not finite is kept; one that the line lacks is added
// after the token before it (placeForMissing).
void putFittedPosition(const char* text, const char* end, const char* pos, Copy& c, LineCopy& to) {
  const char* at = text;  // what is written of the line's text
  bool endsInNumber = false;
  auto keep = [&](const char* upTo) {
    if (upTo == at) return;
    to.add(at, upTo);
    at = upTo;
    endsInNumber = false;
  };
  auto write = [&](double x, const char* rest, const char* restEnd) {
    putNumber(to, x, rest, restEnd);
    endsInNumber = true;
  };
  const char* missingAt = pos;  // where a number that the line lacks goes: after the keyword first
  for (int k = 0; k < 3; ++k) {
    Coordinate co = readCoordinate(pos);
    if (co.token == co.tokenEnd) {
      keep(missingAt);
      const char blank = ' ';
      to.add(&blank, &blank + 1);
      const char* rest = missingAt;
      while (!isTokenEnd(*rest)) ++rest;
      write(fitted(co.value, k, c.fit), missingAt, rest);
      continue;
    }
    if (std::isfinite(co.value) && co.taken == co.takenEnd) {
      keep(co.token);
      write(fitted(co.value, k, c.fit), co.token, co.tokenEnd);
    } else if (std::isfinite(co.value)) {
      keep(co.taken);
      write(fitted(co.value, k, c.fit), co.takenEnd, co.tokenEnd);
      at = co.takenEnd;
    }
    missingAt = placeForMissing(co.takenEnd, co.tokenEnd);
  }
  keep(end);
  c.numberAtCut = endsInNumber;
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
void putFace(const char* text, const char* end, const char* pos, Copy& c, LineCopy& to) {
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
        to.add(at, begin);
        putInteger(to, number);
        at = lastRewritten = numberEnd;
      });
    }
    c.numberAtCut = lastRewritten == end;
  }
  to.add(at, end);
}

// A number that the copy rewrote at the cut gets a blank after it where the
// rest of the line would continue its token, so that a reader that reads
// the whole line reads the number that the viewer reads.
bool blankAfterTheCut(const Copy& c, char restStart) { return c.numberAtCut && !memchr(" \t\r\n", restStart, 4); }

// Copies the rest of a line that the line source cut at the longest length
// it keeps, from the file itself, through its line feed; returns the bytes
// copied.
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
    if (copied == 0 && got > 0 && blankAfterTheCut(c, block[0])) put(c.out, " ", 1);
    put(c.out, block.data(), end);
    copied += end - block.data();
    if (feed || got < static_cast<long>(blockSize)) return copied;
  }
}

// Up to size bytes of what a cut line holds past the cut, ending early with
// its line feed if that comes first; false when reading failed.
bool restOfLine(Copy& c, size_t size, std::string& rest) {
  TextInput input{c.input.fd, nullptr, c.lineStart + static_cast<off_t>(maxLineLength), c.input.end, c.input.size};
  rest.resize(size);
  long got = readSome(input, rest.data(), size);
  if (got < 0) return false;
  rest.resize(static_cast<size_t>(got));
  size_t feed = rest.find('\n');
  if (feed != std::string::npos) rest.resize(feed + 1);
  return true;
}

// The text of the copy's line as the viewer's reader keeps it, terminated
// and with room past its end for the number readers: its first 16 MiB, read
// on past the rewritten text into the rest of a cut line.
bool linePrefixOfCopy(Copy& c, const std::string& rewritten, bool cut, std::string& line) {
  line = rewritten;
  bool beforeLineFeed = false;
  if (cut && line.size() < maxLineLength && line.find('\0') == std::string::npos) {
    std::string rest;
    if (!restOfLine(c, maxLineLength - line.size() + 1, rest)) return false;
    if (!rest.empty() && blankAfterTheCut(c, rest[0])) line += ' ';
    beforeLineFeed = !rest.empty() && rest.back() == '\n';
    line.append(rest, 0, rest.size() - beforeLineFeed);
  }
  size_t length = line.size();
  line.append(lookahead + 1, '\0');
  line.resize(terminateLine(line.data(), length, beforeLineFeed) + lookahead);
  return true;
}

// What the viewer reads of a line that the copy rewrote: a position's three
// numbers, or a face's corners, as bytes to compare.
std::string viewersReading(const std::string& line) {
  const char* pos;
  Keyword keyword = lineKeyword(line.data(), pos);
  std::string reading;
  if (keyword == Keyword::vertex) {
    Position p = readPosition(pos);
    reading.assign(reinterpret_cast<const char*>(p.value), sizeof p.value);
  }
  for (const char *begin, *tokenEnd; keyword == Keyword::face && nextToken(pos, begin, tokenEnd);) {
    int numbers[3];
    readAnyCorner(begin, numbers);
    reading.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
  }
  return reading;
}

// Writes a "v" or "f" line's rewritten text, through rewrite(to). The
// viewer reads the first 16 MiB of a line, so where the copy's numbers,
// longer or shorter than the line's own, could move what falls before the
// cut (nearCut: a line that is cut, or one that its copy may make longer
// than the cut), the copy is held back and what the viewer reads of it
// checked against what it reads of the rewritten text, which is what it
// must read.
template <typename Rewrite>
void copyRewritten(bool nearCut, bool cut, Copy& c, Rewrite rewrite) {
  if (!nearCut) {
    LineCopy to{c.out, nullptr};
    return rewrite(to);
  }
  std::string held;
  LineCopy to{c.out, &held};
  rewrite(to);
  std::string whole = held, seen;
  whole.append(lookahead + 1, '\0');
  if (!linePrefixOfCopy(c, held, cut, seen)) {
    c.failed = true;
  } else if (viewersReading(seen) != viewersReading(whole) && c.readOtherwise == 0) {
    c.readOtherwise = c.line;
  }
  put(c.out, held.data(), held.data() + held.size());
}

// Whether a line's copy may be longer than the viewer's cut, when its
// numbers are: three numbers of up to 24 characters, with the blanks before
// them; or, in a face, a relative corner number ("-1" at the shortest) for
// every minus sign, each of which becomes at most 10 digits.
bool positionMayCrossTheCut(size_t kept) { return kept + 3 * (24 + 1) > maxLineLength; }

bool faceMayCrossTheCut(size_t kept, const char* pos, const char* end) {
  return kept > maxLineLength / 5 && kept + 8 * static_cast<size_t>(std::count(pos, end, '-')) > maxLineLength;
}

// One line as the line source hands it over, as it stands: not terminated,
// with the carriage return before its line feed, and cut at the longest
// kept length. It is terminated here as the viewer's reader terminates it,
// so that both read the same text; what is written comes from the bytes as
// they stand.
void copyLine(char* text, size_t length, Copy& c) {
  char after = text[length];  // the line feed, unless this is the last line or a cut one
  size_t kept = terminateLine(text, length, after == '\n');
  bool cut = length == maxLineLength && after != '\n';
  const char* end = text + kept;
  const char* pos;
  c.numberAtCut = false;
  ++c.line;
  switch (lineKeyword(text, pos)) {
    case Keyword::vertex:
      ++c.counts[0];
      copyRewritten(cut || positionMayCrossTheCut(kept), cut, c,
                    [&](LineCopy& to) { putFittedPosition(text, end, pos, c, to); });
      break;
    case Keyword::texcoord: ++c.counts[1]; put(c.out, text, end); break;
    case Keyword::normal: ++c.counts[2]; put(c.out, text, end); break;
    case Keyword::face:
      copyRewritten(cut || faceMayCrossTheCut(kept, pos, end), cut, c,
                    [&](LineCopy& to) { putFace(text, end, pos, c, to); });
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
  Copy c{fit, out, input, static_cast<off_t>(source.begin), {0, 0, 0}, false, false, 0, 0};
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
