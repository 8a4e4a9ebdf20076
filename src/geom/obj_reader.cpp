// OBJ reader: fills a Model from the subset of the Wavefront OBJ text format
// that the viewer understands (v, vn, vt, f; g, s, u ignored; anything else
// echoed). The text is read in blocks and cut into lines and tokens in place,
// so a line of any length is read whole (of one longer than 16 MiB, the first
// 16 MiB) and the text never sits in memory as a whole. A first pass over a
// seekable stream counts the elements so that each array of the Model is
// allocated once, at its final size.
#include <sys/stat.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include <GL/gl.h>

#include "geom/geom.h"

namespace {

const size_t blockSize = 1 << 16;

// The most of one line that is kept. Beyond it only the line's end matters,
// so memory stays bounded whatever the file (a huge file without a line
// feed would otherwise be held whole, or fail to be).
const size_t maxLineLength = size_t(1) << 24;

// Unread text of a stream: bytes [begin, end) of buffer, of which
// [begin, scanned) are known to hold no line feed.
struct LineSource {
  std::istream& in;
  std::vector<char> buffer;
  size_t begin;
  size_t end;
  size_t scanned;
  bool atEnd;
};

// Moves the unread bytes to the front and appends the next block. The buffer
// always keeps one spare byte past end, where a last line gets its NUL.
void refill(LineSource& s) {
  if (s.begin > 0) {
    memmove(s.buffer.data(), s.buffer.data() + s.begin, s.end - s.begin);
    s.end -= s.begin;
    s.scanned -= s.begin;
    s.begin = 0;
  }
  if (s.buffer.size() < s.end + blockSize + 1) s.buffer.resize(std::max(2 * s.buffer.size(), s.end + blockSize + 1));
  s.in.read(s.buffer.data() + s.end, blockSize);
  size_t got = static_cast<size_t>(s.in.gcount());
  s.end += got;
  // A short read is the end of the file or a read error; either way nothing
  // more will come.
  if (got < blockSize) s.atEnd = true;
}

void skipByteOrderMark(LineSource& s) {
  refill(s);
  if (s.end >= 3 && memcmp(s.buffer.data(), "\xEF\xBB\xBF", 3) == 0) s.begin = s.scanned = 3;
}

// The next line, without its line feed or a carriage return before it,
// NUL-terminated in place. A NUL inside the line ends it for the tokeniser as
// it would end a C string; only the echo needs to look for one.
bool nextLine(LineSource& s, char*& text, size_t& length) {
  for (;;) {
    char* data = s.buffer.data();
    char* lf = static_cast<char*>(memchr(data + s.scanned, '\n', s.end - s.scanned));
    if (lf) {
      text = data + s.begin;
      length = static_cast<size_t>(lf - text);
      s.begin = s.scanned = static_cast<size_t>(lf - data) + 1;
      if (length > maxLineLength) length = maxLineLength;
      else if (length > 0 && text[length - 1] == '\r') --length;
      break;
    }
    // The bytes past the longest kept line hold no line feed: drop them, and
    // let the next block overwrite them.
    if (s.end - s.begin > maxLineLength) s.end = s.begin + maxLineLength;
    s.scanned = s.end;
    if (s.atEnd) {
      if (s.begin == s.end) return false;
      text = data + s.begin;
      length = s.end - s.begin;
      s.begin = s.scanned = s.end;
      break;
    }
    refill(s);
  }
  text[length] = '\0';
  return true;
}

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

// Powers of ten that a double holds exactly.
const double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Most numbers in a mesh file are plain decimals such as -0.399968. When
// the digits, read as an integer, are at most 2^53 and there are at most 22
// of them after the point, the integer and the power of ten are both exact
// doubles, and their quotient, rounded once, is exactly what strtod gives.
// Reads a whole token of that form from pos and moves past it; false, with
// pos unmoved, for anything else.
bool parsePlainDecimal(const char*& pos, double& value) {
  const char* p = pos;
  bool negative = *p == '-';
  p += negative;
  uint64_t digits = 0;
  int count = 0, decimals = 0;
  for (; isDigit(*p); ++p, ++count) digits = digits * 10 + static_cast<uint64_t>(*p - '0');
  if (*p == '.')
    for (++p; isDigit(*p); ++p, ++count, ++decimals) digits = digits * 10 + static_cast<uint64_t>(*p - '0');
  if (!isTokenEnd(*p) || count == 0 || count > 19 || digits > (uint64_t{1} << 53) || decimals > 22) return false;
  value = static_cast<double>(digits) / exactPowersOfTen[decimals];
  if (negative) value = -value;
  pos = p;
  return true;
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

// The next token of the line as a number, 0 when the line has run out.
double nextNumber(const char*& pos) {
  while (isDelimiter(*pos)) ++pos;
  double value;
  if (parsePlainDecimal(pos, value)) return value;
  const char *begin, *end;
  return nextToken(pos, begin, end) ? parseDouble(begin, end) : 0;
}

// Of the white space that atoi skips, blanks and tabs end a token; these
// can stand inside one.
bool isSpaceWithinToken(char c) { return c == '\v' || c == '\f' || c == '\r'; }

// atoi's reading of a corner part from pos: white space, a sign, digits;
// pos is left at the first other character. A value beyond the range of
// int, where atoi is undefined, saturates to INT_MIN or INT_MAX.
int parseInt(const char*& pos) {
  while (isSpaceWithinToken(*pos)) ++pos;
  bool negative = *pos == '-';
  if (*pos == '-' || *pos == '+') ++pos;
  long long magnitude = 0;
  const long long limit = static_cast<long long>(INT_MAX) + 1;
  for (; isDigit(*pos); ++pos) magnitude = std::min(limit, magnitude * 10 + (*pos - '0'));
  long long value = negative ? -magnitude : magnitude;
  return static_cast<int>(std::min<long long>(INT_MAX, value));
}

// One-based OBJ number to zero-based index; 0 becomes -1, "absent".
int32_t zeroBased(int number) { return number == INT_MIN ? INT_MIN : number - 1; }

void readVertex(const char* pos, Model* model) {
  double x = nextNumber(pos), y = nextNumber(pos), z = nextNumber(pos);
  model->vertices.push_back({x, y, z});
}

void readNormal(const char* pos, Model* model) {
  double x = nextNumber(pos), y = nextNumber(pos), z = nextNumber(pos);
  model->normals.push_back(normalize(x, y, z));
}

void readTexcoord(const char* pos, Model* model) {
  double u = nextNumber(pos), v = nextNumber(pos);
  model->texcoords.push_back({u, v});
}

// A corner "p", "p/t", "p//n" or "p/t/n" from pos to the end of its token:
// up to three numbers separated by '/', an empty or missing one counting as
// 0; whatever follows a number within its part, and parts after the third,
// are ignored. Leaves pos at the end of the token.
void readCorner(const char*& pos, Model* model) {
  int numbers[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    numbers[k] = parseInt(pos);
    while (!isTokenEnd(*pos) && *pos != '/') ++pos;
    if (*pos != '/') break;
    ++pos;
  }
  while (!isTokenEnd(*pos)) ++pos;
  model->vertexIndices.push_back(zeroBased(numbers[0]));
  model->texcoordIndices.push_back(zeroBased(numbers[1]));
  model->normalIndices.push_back(zeroBased(numbers[2]));
  if (numbers[2] != 0) model->flatShading = false;
}

bool isVertexIndex(const Model* model, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < model->vertices.size();
}

// Normal of the face's first three corners; zero unless all three name
// positions already read.
Vec3 firstCornersNormal(const Model* model, int32_t first) {
  const int32_t* corner = &model->vertexIndices[static_cast<size_t>(first)];
  for (int k = 0; k < 3; ++k)
    if (!isVertexIndex(model, corner[k])) return {0, 0, 0};
  const std::vector<Vec3>& v = model->vertices;
  return faceNormal(v[static_cast<size_t>(corner[0])], v[static_cast<size_t>(corner[1])],
                    v[static_cast<size_t>(corner[2])]);
}

void readFace(const char* pos, Model* model) {
  int32_t first = static_cast<int32_t>(model->vertexIndices.size());
  model->faces.push_back({0, first, {0, 0, 0}});
  int32_t count = 0;
  for (;;) {
    while (isDelimiter(*pos)) ++pos;
    if (*pos == '\0') break;
    readCorner(pos, model);
    ++count;
  }
  Face& face = model->faces.back();
  face.count = count;
  if (count >= 3) face.normal = firstCornersNormal(model, first);
}

void echoLine(const char* text, size_t length) {
  std::cout.write(text, static_cast<std::streamsize>(strnlen(text, length)));
  std::cout << std::endl;
}

enum class Keyword { vertex, normal, texcoord, face, ignored, unknown };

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

// The keyword of a line and, in pos, what follows it; false for a comment,
// an empty line or one of only blanks and tabs.
bool lineKeyword(const char* text, const char*& pos, Keyword& keyword) {
  if (text[0] == '#') return false;
  pos = text;
  const char *begin, *end;
  if (!nextToken(pos, begin, end)) return false;
  keyword = keywordOf(begin, end);
  return true;
}

void readLine(const char* text, size_t length, Model* model) {
  const char* pos;
  Keyword keyword;
  if (!lineKeyword(text, pos, keyword)) return;
  switch (keyword) {
    case Keyword::vertex: readVertex(pos, model); break;
    case Keyword::normal: readNormal(pos, model); break;
    case Keyword::texcoord: readTexcoord(pos, model); break;
    case Keyword::face: readFace(pos, model); break;
    case Keyword::ignored: break;
    case Keyword::unknown: echoLine(text, length); break;
  }
}

// How many elements the text will add to each array.
struct ElementCounts {
  size_t vertices, normals, texcoords, faces, corners;
};

// The tokens of [pos, end), pos being just past the keyword: the steps from
// a blank or tab to another character, counted without a branch per byte.
// (A NUL would end the line sooner; counts are only used to reserve.)
size_t countTokens(const char* pos, const char* end) {
  size_t n = 0;
  for (; pos < end; ++pos) n += static_cast<size_t>(isDelimiter(pos[-1])) & static_cast<size_t>(!isDelimiter(pos[0]));
  return n;
}

void countLine(const char* text, size_t length, ElementCounts& n) {
  const char* pos;
  Keyword keyword;
  if (!lineKeyword(text, pos, keyword)) return;
  if (keyword == Keyword::vertex) ++n.vertices;
  if (keyword == Keyword::normal) ++n.normals;
  if (keyword == Keyword::texcoord) ++n.texcoords;
  if (keyword != Keyword::face) return;
  ++n.faces;
  n.corners += countTokens(pos, text + length);
}

// Gives every array of the model its final size before it is filled, from a
// first pass over the text, when the stream can go back to where it was.
// Grown by doubling, an array would at its peak hold its old block and a new
// one of twice the size, most of a mesh's memory twice over.
void reserveElements(std::istream& in, Model* model) {
  std::istream::pos_type start = in.tellg();
  if (start == std::istream::pos_type(-1)) return;
  ElementCounts n{0, 0, 0, 0, 0};
  {
    LineSource source{in, {}, 0, 0, 0, false};
    skipByteOrderMark(source);
    char* text;
    size_t length;
    while (nextLine(source, text, length)) countLine(text, length, n);
  }
  in.clear();
  in.seekg(start);
  model->vertices.reserve(n.vertices);
  model->normals.reserve(n.normals);
  model->texcoords.reserve(n.texcoords);
  model->faces.reserve(n.faces);
  model->vertexIndices.reserve(n.corners);
  model->normalIndices.reserve(n.corners);
  model->texcoordIndices.reserve(n.corners);
}

void initModel(Model* model) {
  *model = Model{};
  model->flatShading = true;
  model->primitive = GL_POLYGON;
}

bool isRegularFile(const char* fileName) {
  struct stat status;
  return stat(fileName, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

void readObj(std::istream& in, Model* model) {
  initModel(model);
  reserveElements(in, model);
  LineSource source{in, {}, 0, 0, 0, false};
  skipByteOrderMark(source);
  char* text;
  size_t length;
  while (nextLine(source, text, length)) readLine(text, length, model);
  computeBounds(model);
}

Model* loadObj(const char* fileName, Model* model) {
  // Directories, FIFOs and devices are refused before opening: a FIFO would
  // block the open and a device such as /dev/zero never ends.
  std::ifstream in;
  if (isRegularFile(fileName)) in.open(fileName);
  if (!in.is_open()) {
    std::cerr << "Cannot open file: " << fileName << " exiting." << std::endl;
    // This happens inside the first frame, with drawing still pending. The
    // software GL driver cannot flush it once the exit handlers have torn
    // down its compiler, and would crash instead of ending with our status.
    glFinish();
    exit(-1);
  }
  readObj(in, model);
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
