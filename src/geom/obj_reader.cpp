// OBJ reader: fills a Model from the subset of the Wavefront OBJ text format
// that the viewer understands (v, vn, vt, f; g, s, u ignored; anything else
// echoed). The text is read in blocks and cut into lines and tokens in place,
// so a line of any length is read whole (of one longer than 16 MiB, the first
// 16 MiB) and the text never sits in memory as a whole. Each array of the
// Model is allocated once before it is filled: at its final size, from a
// first pass that counts the elements, for a seekable stream or a file under
// 16 MiB; for a larger file with room estimated from samples of it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <GL/gl.h>

#include "geom/geom.h"

namespace {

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
long readSome(TextInput& input, char* data, size_t size) {
  if (input.fd < 0) {
    input.stream->read(data, static_cast<std::streamsize>(size));
    return input.stream->bad() ? -1 : static_cast<long>(input.stream->gcount());
  }
  size = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(size), input.end - input.offset));
  size_t got = 0;
  while (got < size) {
    ssize_t n = pread(input.fd, data + got, size - got, input.offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
    input.offset += n;
  }
  return static_cast<long>(got);
}

// Goes back to where the text began, for the second pass; false for a stream
// that cannot go back.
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

LineSource lineSource(TextInput& input) { return {input, {}, 0, 0, 0, false, false}; }

// Bit i set when byte i of the 64 at p is c.
uint64_t bytesEqualTo(const char* p, char c) {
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
void refill(LineSource& s) {
  if (s.begin > 0) {
    memmove(s.buffer.data(), s.buffer.data() + s.begin, s.end - s.begin);
    s.end -= s.begin;
    s.scanned -= s.begin;
    s.begin = 0;
  }
  if (s.buffer.size() < s.end + blockSize + lookahead)
    s.buffer.resize(std::max(2 * s.buffer.size(), s.end + blockSize + lookahead));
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

// A line in place, cut to the longest kept length and NUL-terminated; a
// carriage return that stood before its line feed is not part of it. A NUL
// inside the line ends it for the tokeniser as it would end a C string; only
// the echo needs to look for one.
size_t terminateLine(char* text, size_t length, bool beforeLineFeed) {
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

// ---- tokens and numbers ----

bool isDelimiter(char c) { return c == ' ' || c == '\t'; }

// The next blank- or tab-separated token of a NUL-terminated line, as
// [begin, end); false when the line has no more.
bool nextToken(const char*& pos, const char*& begin, const char*& end) {
  while (isDelimiter(*pos)) ++pos;
  if (*pos == '\0') return false;
  begin = pos;
  while (*pos != '\0' && !isDelimiter(*pos)) ++pos;
  end = pos;
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isTokenEnd(char c) { return isDelimiter(c) || c == '\0'; }

// The value of a decimal digit, or 10 or more for any other character.
unsigned digitValue(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0'; }

// All the digits at p: their count, their value added to value (meaningful
// while the count is at most 19, which the callers check), p moved past them.
int takeAllDigits(const char*& p, uint64_t& value) {
  const char* start = p;
  for (unsigned d; (d = digitValue(*p)) < 10; ++p) value = value * 10 + d;
  return static_cast<int>(p - start);
}

const uint64_t powersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The first eight bytes at p, read together: how many of them begin a run of
// digits (8 when all do), and the value of those digits in value. Nearly
// every corner number and the fraction of nearly every coordinate is read
// in one or two such steps.
int takeEightDigits(const char* p, uint64_t& value) {
  uint64_t bytes;
  memcpy(&bytes, p, 8);
  // Digits become 0 to 9 and every other byte 10 or more; the first byte
  // whose sum sets its top bit is the first that is not a digit. (A carry out
  // of a byte that is no digit can only mark later bytes, which do not count.)
  uint64_t t = bytes ^ 0x3030303030303030;
  uint64_t notDigits = ((t + 0x7676767676767676) | t) & 0x8080808080808080;
  int n = notDigits ? __builtin_ctzll(notDigits) / 8 : 8;
  // The n digits as the high bytes, first digit first, zeros before them;
  // then pairs, fours and eights of digits combined.
  t = n ? t << 8 * (8 - n) : 0;
  t = (t * 10 + (t >> 8)) & 0x00FF00FF00FF00FF;
  t = (t * 100 + (t >> 16)) & 0x0000FFFF0000FFFF;
  value = (t * 10000 + (t >> 32)) & 0xFFFFFFFF;
  return n;
}

// Like takeAllDigits, eight digits at a time: for runs of several digits.
int takeDigitRun(const char*& p, uint64_t& value) {
  int count = 0, n;
  do {
    uint64_t part;
    n = takeEightDigits(p, part);
    value = value * powersOfTen[n] + part;
    p += n;
    count += n;
  } while (n == 8 && count <= 19);
  return count;
}

// Powers of ten that a double holds exactly.
const double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// An exponent "e5", "E-07", "e+2" at p (at most four digits), added to
// power; false, with p unmoved, for anything else.
bool takeExponent(const char*& p, int& power) {
  const char* q = p + 1;
  bool negative = *q == '-';
  q += *q == '-' || *q == '+';
  int exponent = 0, count = 0;
  for (; isDigit(*q) && count < 5; ++q, ++count) exponent = exponent * 10 + (*q - '0');
  if (count == 0 || count > 4) return false;
  power += negative ? -exponent : exponent;
  p = q;
  return true;
}

// Most numbers in a mesh file are decimals such as -0.399968 or 1.5e-07.
// When the digits, read as an integer, are at most 2^53 and the power of ten
// that scales them is at most 22 either way, the integer and the power are
// both exact doubles, and their quotient or product, rounded once, is
// exactly what strtod gives. Reads a whole token of that form at p and
// returns the position after it; nullptr for anything else. (Positions go
// in and out by value here and below, so that they can stay in registers.)
const char* parsePlainDecimal(const char* p, double& value) {
  bool negative = *p == '-';
  p += negative;
  uint64_t digits = 0;
  int count = takeAllDigits(p, digits), power = 0;
  if (*p == '.') {
    ++p;
    int decimals = takeDigitRun(p, digits);
    count += decimals;
    power = -decimals;
  }
  if (count == 0 || count > 19 || digits > (uint64_t{1} << 53)) return nullptr;
  if ((*p == 'e' || *p == 'E') && !takeExponent(p, power)) return nullptr;
  if (!isTokenEnd(*p) || power < -22 || power > 22) return nullptr;
  // At most 2^53, so the signed conversion, a single instruction, is exact.
  double d = static_cast<double>(static_cast<int64_t>(digits));
  value = power < 0 ? d / exactPowersOfTen[-power] : d * exactPowersOfTen[power];
  if (negative) value = -value;
  return p;
}

// What atof gives for the token. from_chars rounds exactly as strtod does;
// the forms it reads differently (a sign other than '-', white space, hex,
// inf and nan, out of range) go to atof itself.
double parseDouble(const char* begin, const char* end) {
  const char* p = begin + (*begin == '-');
  if (p < end && (isDigit(*p) || *p == '.')) {
    double value;
    std::from_chars_result r = std::from_chars(begin, end, value);
    if (r.ec == std::errc() && (r.ptr == end || (*r.ptr != 'x' && *r.ptr != 'X'))) return value;
  }
  return atof(std::string(begin, end).c_str());
}

// The next token of the line at pos as a number, 0 when the line has run
// out; returns the position after it.
const char* nextNumber(const char* pos, double& value) {
  while (isDelimiter(*pos)) ++pos;
  if (const char* after = parsePlainDecimal(pos, value)) return after;
  const char *begin, *end;
  value = nextToken(pos, begin, end) ? parseDouble(begin, end) : 0;
  return pos;
}

// Of the white space that atoi skips, blanks and tabs end a token; these
// can stand inside one.
bool isSpaceWithinToken(char c) { return c == '\v' || c == '\f' || c == '\r'; }

// atoi's reading of a corner part at pos: white space, a sign, digits;
// returns the position of the first other character. A value beyond the
// range of int, where atoi is undefined, saturates to INT_MIN or INT_MAX.
const char* parseInt(const char* pos, int& value) {
  while (isSpaceWithinToken(*pos)) ++pos;
  bool negative = *pos == '-';
  if (*pos == '-' || *pos == '+') ++pos;
  long long magnitude = 0;
  const long long limit = static_cast<long long>(INT_MAX) + 1;
  for (; isDigit(*pos); ++pos) magnitude = std::min(limit, magnitude * 10 + (*pos - '0'));
  value = static_cast<int>(std::min<long long>(INT_MAX, negative ? -magnitude : magnitude));
  return pos;
}

// One to seven digits at p: their value, and the position after them;
// nullptr for anything else.
const char* takeIndex(const char* p, int& value) {
  uint64_t digits;
  int n = takeEightDigits(p, digits);
  if (n == 0 || n == 8) return nullptr;
  value = static_cast<int>(digits);
  return p + n;
}

// One-based OBJ number to zero-based index; 0 becomes -1, "absent".
int32_t zeroBased(int number) { return number == INT_MIN ? INT_MIN : number - 1; }

// ---- normals formed in batches ----

// A normal's square root and division wait on each other, so formed one at
// a time as its line is read they hold up the reading. Faces and "vn" lines
// whose normal is due are kept here instead, and a batch is formed at once,
// the processor working on several normals together. The results are the
// same to the bit.
const int batchSize = 64;

struct PendingNormals {
  size_t faces[batchSize];    // faces whose three first positions exist
  int faceCount;
  size_t normals[batchSize];  // normals stored as read, still to be made unit
  int normalCount;
};

void formFaceNormals(PendingNormals& pending, Model* model) {
  const std::vector<Vec3>& v = model->vertices;
  for (int i = 0; i < pending.faceCount; ++i) {
    Face& face = model->faces[pending.faces[i]];
    const int32_t* corner = &model->vertexIndices[static_cast<size_t>(face.first)];
    face.normal = faceNormal(v[static_cast<size_t>(corner[0])], v[static_cast<size_t>(corner[1])],
                             v[static_cast<size_t>(corner[2])]);
  }
  pending.faceCount = 0;
}

void formUnitNormals(PendingNormals& pending, Model* model) {
  for (int i = 0; i < pending.normalCount; ++i) {
    Vec3& n = model->normals[pending.normals[i]];
    n = normalize(n.x, n.y, n.z);
  }
  pending.normalCount = 0;
}

// ---- the keywords ----

struct Reading {
  Model* model;
  PendingNormals pending;
};

void readVertex(const char* pos, Reading& r) {
  double x, y, z;
  nextNumber(nextNumber(nextNumber(pos, x), y), z);
  r.model->vertices.push_back({x, y, z});
}

void readNormal(const char* pos, Reading& r) {
  double x, y, z;
  nextNumber(nextNumber(nextNumber(pos, x), y), z);
  r.model->normals.push_back({x, y, z});
  PendingNormals& p = r.pending;
  p.normals[p.normalCount++] = r.model->normals.size() - 1;
  if (p.normalCount == batchSize) formUnitNormals(p, r.model);
}

void readTexcoord(const char* pos, Reading& r) {
  double u, v;
  nextNumber(nextNumber(pos, u), v);
  r.model->texcoords.push_back({u, v});
}

// Any corner from pos to the end of its token: up to three numbers
// separated by '/', an empty or missing one counting as 0; whatever follows
// a number within its part, and parts after the third, are ignored. Returns
// the end of the token.
const char* readAnyCorner(const char* pos, int numbers[3]) {
  numbers[0] = numbers[1] = numbers[2] = 0;
  for (int k = 0; k < 3; ++k) {
    pos = parseInt(pos, numbers[k]);
    while (!isTokenEnd(*pos) && *pos != '/') ++pos;
    if (*pos != '/') break;
    ++pos;
  }
  while (!isTokenEnd(*pos)) ++pos;
  return pos;
}

// The corners of nearly every file, "p", "p/t", "p//n" or "p/t/n" with
// numbers of one to seven digits, read without the general checks; returns
// the end of the token, or nullptr for any other token, which readAnyCorner
// then reads from its start.
const char* readPlainCorner(const char* p, int numbers[3]) {
  if (!(p = takeIndex(p, numbers[0]))) return nullptr;
  if (*p == '/') {
    ++p;
    if (*p != '/' && !(p = takeIndex(p, numbers[1]))) return nullptr;
    if (*p == '/' && !(p = takeIndex(p + 1, numbers[2]))) return nullptr;
  }
  return isTokenEnd(*p) ? p : nullptr;
}

// A corner token from pos; returns its end. The general reading has an
// array of its own, so that the plain one's can stay in registers.
const char* readCorner(const char* pos, Model* model) {
  int numbers[3] = {0, 0, 0};
  const char* end = readPlainCorner(pos, numbers);
  if (!end) {
    int any[3];
    end = readAnyCorner(pos, any);
    std::copy(any, any + 3, numbers);
  }
  model->vertexIndices.push_back(zeroBased(numbers[0]));
  model->texcoordIndices.push_back(zeroBased(numbers[1]));
  model->normalIndices.push_back(zeroBased(numbers[2]));
  if (numbers[2] != 0) model->flatShading = false;
  return end;
}

bool isVertexIndex(const Model* model, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < model->vertices.size();
}

// The normal of a face one of whose first three corners names no position
// read so far: from the first three that do, in corner order, which are the
// first three that the drawing issues of them; zero when there are fewer.
// Rare, so formed on the spot rather than in a batch.
void formNormalFromNamedCorners(Face& face, const Model* model) {
  const int32_t* corner = &model->vertexIndices[static_cast<size_t>(face.first)];
  const Vec3* named[3];
  int found = 0;
  for (int32_t j = 0; j < face.count && found < 3; ++j)
    if (isVertexIndex(model, corner[j])) named[found++] = &model->vertices[static_cast<size_t>(corner[j])];
  if (found == 3) face.normal = faceNormal(*named[0], *named[1], *named[2]);
}

// The face's normal comes from its first three corners that name positions
// already read; it stays zero when fewer than three do.
void readFace(const char* pos, Reading& r) {
  Model* model = r.model;
  int32_t first = static_cast<int32_t>(model->vertexIndices.size());
  int32_t count = 0;
  for (;;) {
    while (isDelimiter(*pos)) ++pos;
    if (*pos == '\0') break;
    pos = readCorner(pos, model);
    ++count;
  }
  // Filled in place: a Face built aside and copied in would be written in
  // small pieces and read back whole, which the processor cannot forward.
  Face& face = model->faces.emplace_back();
  face.count = count;
  face.first = first;
  if (count < 3) return;
  const int32_t* corner = &model->vertexIndices[static_cast<size_t>(first)];
  if (!isVertexIndex(model, corner[0]) || !isVertexIndex(model, corner[1]) || !isVertexIndex(model, corner[2])) {
    formNormalFromNamedCorners(face, model);
    return;
  }
  PendingNormals& p = r.pending;
  p.faces[p.faceCount++] = model->faces.size() - 1;
  if (p.faceCount == batchSize) formFaceNormals(p, model);
}

void echoLine(const char* text, size_t length) {
  std::cout.write(text, static_cast<std::streamsize>(strnlen(text, length)));
  std::cout << std::endl;
}

// What a line is, by its keyword; none for a comment, an empty line or one
// of only blanks and tabs.
enum class Keyword { vertex, normal, texcoord, face, ignored, unknown, none };

// Exact, case-sensitive matches of the whole token only.
Keyword keywordOf(const char* keyword, const char* end) {
  size_t size = static_cast<size_t>(end - keyword);
  char k0 = keyword[0], k1 = size == 2 ? keyword[1] : '\0';
  if (size == 1 && k0 == 'v') return Keyword::vertex;
  if (size == 2 && k0 == 'v' && k1 == 'n') return Keyword::normal;
  if (size == 2 && k0 == 'v' && k1 == 't') return Keyword::texcoord;
  if (size == 1 && k0 == 'f') return Keyword::face;
  if (size == 1 && (k0 == 'g' || k0 == 's' || k0 == 'u')) return Keyword::ignored;
  return Keyword::unknown;
}

// Any line's keyword, from its first token; pos is set past it. Kept out
// of line, so that the common case below stays small where it is used.
[[gnu::noinline]] Keyword firstTokenKeyword(const char* text, const char*& pos) {
  if (text[0] == '#') return Keyword::none;
  pos = text;
  const char *begin, *end;
  return nextToken(pos, begin, end) ? keywordOf(begin, end) : Keyword::none;
}

// The keyword of a line; pos is set past it. Nearly every line that matters
// starts with v, vn, vt or f and a blank, and is told at once.
Keyword lineKeyword(const char* text, const char*& pos) {
  char k0 = text[0], k1 = text[1];
  if ((k0 == 'v' || k0 == 'f') && isTokenEnd(k1)) {
    pos = text + 1;
    return k0 == 'v' ? Keyword::vertex : Keyword::face;
  }
  if (k0 == 'v' && (k1 == 'n' || k1 == 't') && isTokenEnd(text[2])) {
    pos = text + 2;
    return k1 == 'n' ? Keyword::normal : Keyword::texcoord;
  }
  return firstTokenKeyword(text, pos);
}

void readLine(const char* text, size_t length, Reading& r) {
  const char* pos;
  switch (lineKeyword(text, pos)) {
    case Keyword::vertex: readVertex(pos, r); break;
    case Keyword::normal: readNormal(pos, r); break;
    case Keyword::texcoord: readTexcoord(pos, r); break;
    case Keyword::face: readFace(pos, r); break;
    case Keyword::ignored: break;
    case Keyword::unknown: echoLine(text, length); break;
    case Keyword::none: break;
  }
}

// ---- counting ----

// How many elements the text will add to each array.
struct ElementCounts {
  size_t vertices, normals, texcoords, faces, corners;
};

// The set bits of x, counted without a processor instruction for it, which
// the baseline x86-64 does not have.
int bitCount(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555;
  x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<int>((x * 0x0101010101010101) >> 56);
}

// The tokens of [pos, end), pos being just past the keyword: the steps from
// a blank or tab to another character, 64 bytes at a time. (A NUL would end
// the line sooner; counts are only used to reserve.)
size_t countTokens(const char* pos, const char* end) {
  uint64_t before = isDelimiter(pos[-1]);  // the byte before, as bit 0
  size_t n = 0;
  for (; pos < end; pos += 64) {
    uint64_t d = bytesEqualTo(pos, ' ') | bytesEqualTo(pos, '\t');
    uint64_t starts = ~d & (d << 1 | before);
    if (end - pos < 64) starts &= ~(~uint64_t{0} << (end - pos));
    n += static_cast<size_t>(bitCount(starts));
    before = d >> 63;
  }
  return n;
}

// Whether the line as it stands starts with v, vn, vt or f and a blank or
// tab, as nearly every line that is counted does.
bool startsWithDataKeyword(const char* text, size_t length) {
  if (length < 2) return false;
  char k0 = text[0], k1 = text[1];
  if ((k0 == 'v' || k0 == 'f') && isDelimiter(k1)) return true;
  return k0 == 'v' && (k1 == 'n' || k1 == 't') && length > 2 && isDelimiter(text[2]);
}

// Counts a line as it stands (see forEachLine); one that does not start with
// a data keyword is terminated first, for the general reading. A blank
// before the carriage return of a face line counts as a corner more, which
// only reserves a little more than needed.
void countLine(char* text, size_t length, ElementCounts& n) {
  if (!startsWithDataKeyword(text, length)) length = terminateLine(text, length, true);
  const char* pos;
  switch (lineKeyword(text, pos)) {
    case Keyword::vertex: ++n.vertices; break;
    case Keyword::normal: ++n.normals; break;
    case Keyword::texcoord: ++n.texcoords; break;
    case Keyword::face:
      ++n.faces;
      n.corners += countTokens(pos, text + length);
      break;
    default: break;
  }
}

// Large arrays are backed by huge pages where the system gives them on
// request: the arrays are written from end to end right away, and faulting
// them in 4 KiB at a time is a good part of the reading's cost. Only the
// first filled elements, those surely written: a huge page that the array
// ends in would be taken whole, up to 2 MiB more than the array holds.
template <typename T>
void adviseHugePages(std::vector<T>& array, size_t filled) {
  const uintptr_t huge = uintptr_t(1) << 21;
  uintptr_t begin = reinterpret_cast<uintptr_t>(array.data());
  uintptr_t end = begin + std::min(filled, array.capacity()) * sizeof(T);
  begin = (begin + huge - 1) & ~(huge - 1);
  end &= ~(huge - 1);
  if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

template <typename T>
void reserveFor(std::vector<T>& array, size_t count, double sure) {
  array.reserve(count);
  adviseHugePages(array, static_cast<size_t>(static_cast<double>(count) * sure));
}

// Counts the elements of the whole text into n; false when reading failed.
bool countElements(TextInput& input, ElementCounts& n) {
  LineSource source = lineSource(input);
  skipByteOrderMark(source);
  forEachLine<false>(source, [&n](char* text, size_t length) { countLine(text, length, n); });
  return !source.failed;
}

// Files at least this large are not counted from end to end, which would
// cost a third of their reading: their counts are estimated from samples
// spread evenly over them, raised by a margin. Space reserved beyond what
// is filled is never touched, so it costs address space, not memory; an
// array whose estimate falls short grows as usual.
const off_t sampledFileSize = off_t(16) << 20;
const int sampleCount = 64;
const off_t sampleSize = off_t(1) << 16;
const double estimateMargin = 1.25;
// Of an estimate without its margin, the part that is filled however the
// samples erred (they err by less than a tenth on meshes as exporters write
// them).
const double surelyFilled = 0.9;

// An element count of the whole file from its count in the samples; the
// samples' cut lines are too few to matter, and the small slack covers
// arrays that the samples barely saw.
size_t estimatedCount(size_t sampled, off_t fileSize) {
  double scale = estimateMargin * static_cast<double>(fileSize) / static_cast<double>(sampleCount * sampleSize);
  double estimate = static_cast<double>(sampled) * scale + 256;
  return static_cast<size_t>(std::min(estimate, static_cast<double>(fileSize)));
}

// False when reading failed.
bool estimateElements(int fd, off_t fileSize, ElementCounts& n) {
  ElementCounts sampled{0, 0, 0, 0, 0};
  for (int i = 0; i < sampleCount; ++i) {
    off_t at = (fileSize - sampleSize) / (sampleCount - 1) * i;
    TextInput sample{fd, nullptr, at, at + sampleSize, fileSize};
    if (!countElements(sample, sampled)) return false;
  }
  n = {estimatedCount(sampled.vertices, fileSize), estimatedCount(sampled.normals, fileSize),
       estimatedCount(sampled.texcoords, fileSize), estimatedCount(sampled.faces, fileSize),
       estimatedCount(sampled.corners, fileSize)};
  return true;
}

void initModel(Model* model) {
  *model = Model{};
  model->flatShading = true;
  model->primitive = GL_POLYGON;
}

void reserveAll(Model* model, const ElementCounts& n, double sure) {
  reserveFor(model->vertices, n.vertices, sure);
  reserveFor(model->normals, n.normals, sure);
  reserveFor(model->texcoords, n.texcoords, sure);
  reserveFor(model->faces, n.faces, sure);
  reserveFor(model->vertexIndices, n.corners, sure);
  reserveFor(model->normalIndices, n.corners, sure);
  reserveFor(model->texcoordIndices, n.corners, sure);
}

// Gives every array of the model its final size before it is filled, from a
// first pass over the text (or samples of a large file), when the input can
// go back to where it was. Grown by doubling, an array would at its peak
// hold its old block and a new one of twice the size, most of a mesh's
// memory twice over. False when reading failed.
bool reserveElements(TextInput& input, Model* model) {
  off_t start = input.offset;
  std::istream::pos_type streamStart = input.fd < 0 ? input.stream->tellg() : std::istream::pos_type(0);
  if (input.fd < 0 && streamStart == std::istream::pos_type(-1)) return true;
  if (input.size >= sampledFileSize) {
    ElementCounts estimate{0, 0, 0, 0, 0};
    if (!estimateElements(input.fd, input.size, estimate)) return false;
    try {
      reserveAll(model, estimate, surelyFilled / estimateMargin);
      return true;
    } catch (const std::bad_alloc&) {
      // The estimate's margin, or samples that all fell where the file is
      // dense, can ask for more than there is room for although the mesh
      // itself fits: such a file is counted whole instead.
      initModel(model);
    }
  }
  ElementCounts n{0, 0, 0, 0, 0};
  if (!countElements(input, n)) return false;
  if (!rewind(input, start, streamStart)) return true;
  reserveAll(model, n, 1);
  return true;
}

// Reads the whole text into model; false when reading failed part-way.
bool readText(TextInput& input, Model* model) {
  initModel(model);
  if (!reserveElements(input, model)) return false;
  LineSource source = lineSource(input);
  skipByteOrderMark(source);
  Reading r{model, {}};
  forEachLine<true>(source, [&r](const char* text, size_t length) { readLine(text, length, r); });
  formFaceNormals(r.pending, model);
  formUnitNormals(r.pending, model);
  computeBounds(model);
  return !source.failed;
}

// Opened without blocking and checked on the descriptor itself, so that what
// is read is what was checked: a FIFO would block the open, a device such as
// /dev/zero never ends, and a path checked before it is opened can be
// swapped in between. The input of the whole file; fd -1 for anything but a
// regular file.
TextInput openRegularFile(const char* fileName) {
  TextInput input{open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), nullptr, 0, wholeFile, 0};
  struct stat status;
  if (input.fd >= 0 && (fstat(input.fd, &status) != 0 || !S_ISREG(status.st_mode))) {
    close(input.fd);
    input.fd = -1;
  }
  if (input.fd >= 0) input.size = status.st_size;
  return input;
}

}  // namespace

void refuseFile(const char* problem, const char* fileName) {
  // What standard output holds (echoed lines, reports) comes first, as it
  // was printed first.
  std::cout.flush();
  fflush(stdout);
  std::cerr << problem << fileName << " exiting." << std::endl;
  fflush(stderr);
  // This happens inside the first frame, with drawing pending in the
  // software GL driver. Its exit handlers would tear down its compiler
  // while that drawing is still owed (a crash), and waiting for the drawing
  // first can wait for ever: under an address-space limit the driver may
  // have started fewer rasteriser threads than it waits for. So the
  // process ends here, without the exit handlers; nothing of the viewer's
  // needs them once its output is out.
  _exit(-1);
}

bool readObj(std::istream& in, Model* model) {
  TextInput input{-1, &in, 0, wholeFile, -1};
  return readText(input, model);
}

Model* loadObj(const char* fileName, Model* model) {
  TextInput input = openRegularFile(fileName);
  int fd = input.fd;
  if (fd < 0) refuseFile("Cannot open file: ", fileName);
  bool complete;
  try {
    complete = readText(input, model);
  } catch (const std::bad_alloc&) {
    close(fd);
    *model = Model{};
    refuseFile("Not enough memory to read file: ", fileName);
  }
  close(fd);
  // What could be read of a file that cannot be read to its end is not the
  // mesh it holds.
  if (!complete) refuseFile("Cannot read file: ", fileName);
  return model;
}

void computeBounds(Model* model) {
  if (model->vertices.empty()) return;
  Vec3 lo = model->vertices[0], hi = lo;
  for (const Vec3& v : model->vertices) {
    if (v.x < lo.x) lo.x = v.x;
    if (v.y < lo.y) lo.y = v.y;
    if (v.z < lo.z) lo.z = v.z;
    if (v.x > hi.x) hi.x = v.x;
    if (v.y > hi.y) hi.y = v.y;
    if (v.z > hi.z) hi.z = v.z;
  }
  model->bboxMin = lo;
  model->bboxMax = hi;
}
