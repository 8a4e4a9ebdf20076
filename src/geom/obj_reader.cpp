// OBJ reader: fills a Model from the subset of the Wavefront OBJ text format
// that the viewer understands (v, vn, vt, f; g, s, u ignored; anything else
// echoed). The text is read in blocks and cut into lines and tokens in place,
// so a line of any length is read whole (of one longer than 16 MiB, the first
// 16 MiB) and memory grows only with the longest line, not with the file.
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

const size_t blockSize = 1 << 18;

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

// The next line, without its line feed or a carriage return before it, cut
// at its first NUL (as a C string would be) and NUL-terminated in place.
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
  length = strnlen(text, length);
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

// What atof gives for the token. from_chars rounds exactly as strtod does;
// the forms it reads differently (a sign other than '-', white space, hex,
// inf and nan, out of range) go to atof itself.
double parseDouble(const char* begin, const char* end) {
  const char* p = begin + (*begin == '-');
  if (p < end && ((*p >= '0' && *p <= '9') || *p == '.')) {
    double value;
    std::from_chars_result r = std::from_chars(begin, end, value);
    if (r.ec == std::errc() && (r.ptr == end || (*r.ptr != 'x' && *r.ptr != 'X'))) return value;
  }
  return atof(std::string(begin, end).c_str());
}

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// atoi's reading of [begin, end): white space, a sign, digits. A value beyond
// the range of int, where atoi is undefined, saturates to INT_MIN or INT_MAX.
int parseInt(const char* begin, const char* end) {
  const char* p = begin;
  while (p < end && isCSpace(*p)) ++p;
  bool negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  long long magnitude = 0;
  const long long limit = static_cast<long long>(INT_MAX) + 1;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) magnitude = std::min(limit, magnitude * 10 + (*p - '0'));
  long long value = negative ? -magnitude : magnitude;
  return static_cast<int>(std::min<long long>(INT_MAX, value));
}

// One-based OBJ number to zero-based index; 0 becomes -1, "absent".
int32_t zeroBased(int number) { return number == INT_MIN ? INT_MIN : number - 1; }

// The next token of the line as a number, 0 when the line has run out.
double nextNumber(const char*& pos) {
  const char *begin, *end;
  return nextToken(pos, begin, end) ? parseDouble(begin, end) : 0;
}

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

// A corner "p", "p/t", "p//n" or "p/t/n": up to three numbers separated by
// '/', an empty or missing one counting as 0; parts after the third are ignored.
void readCorner(const char* begin, const char* end, Model* model) {
  int numbers[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    const char* slash = static_cast<const char*>(memchr(begin, '/', static_cast<size_t>(end - begin)));
    const char* partEnd = slash ? slash : end;
    numbers[k] = parseInt(begin, partEnd);
    if (!slash) break;
    begin = slash + 1;
  }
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
  const char *begin, *end;
  while (nextToken(pos, begin, end)) {
    readCorner(begin, end, model);
    ++count;
  }
  Face& face = model->faces.back();
  face.count = count;
  if (count >= 3) face.normal = firstCornersNormal(model, first);
}

void echoLine(const char* text, size_t length) {
  std::cout.write(text, static_cast<std::streamsize>(length));
  std::cout << std::endl;
}

void readLine(char* text, size_t length, Model* model) {
  if (text[0] == '#') return;
  const char* pos = text;
  const char *keyword, *end;
  if (!nextToken(pos, keyword, end)) return;  // empty, or only blanks and tabs
  size_t size = static_cast<size_t>(end - keyword);
  char k0 = keyword[0], k1 = size == 2 ? keyword[1] : '\0';
  if (size == 1 && k0 == 'v') readVertex(pos, model);
  else if (size == 2 && k0 == 'v' && k1 == 'n') readNormal(pos, model);
  else if (size == 2 && k0 == 'v' && k1 == 't') readTexcoord(pos, model);
  else if (size == 1 && k0 == 'f') readFace(pos, model);
  else if (size == 1 && (k0 == 'g' || k0 == 's' || k0 == 'u')) return;
  else echoLine(text, length);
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
