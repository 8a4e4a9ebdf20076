// The block reader against a plain reading of the same text, field by field
// and to the bit: whole lines of any length, strtok, atof, and atoi (through
// strtol, saturating beyond int). Run over tricky small texts, over every
// file of tests/corpus/ when that folder exists, and over generated meshes:
// each corner form, small and large, and a noisy sphere.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "geom/geom.h"
#include "sphere_mesh.h"
#include "support/temporary_file.h"
#include "torus_mesh.h"

namespace {

// ---- the plain reading ----

double referenceNumber() {
  // Continues the strtok scan that referenceLine began, so each call takes the next token of the
  // current line. With no token left the result is 0, which makes "v 1" the vertex (1, 0, 0). A
  // vertical tab, form feed or carriage return is no separator here: it stays in the token, where
  // atof skips it in front of a number and stops at it after one. So "v 1\r2 3" holds just two
  // numbers and gives (1, 3, 0).
  const char* token = strtok(nullptr, " \t\n");
  return token ? atof(token) : 0;
}

// An empty part gives 0 and trailing text is ignored, so "3z" gives 3. The clamp is done in long,
// before the narrowing: with a 64-bit long, 2147483648 becomes 2147483647 instead of wrapping to a
// negative number.
int referenceInt(const std::string& part) {
  long n = strtol(part.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(n, INT_MIN, INT_MAX));
}

// Splits a corner at its slashes into position, texture and normal numbers; a field that is empty
// or absent stays 0. For "1//3" the parts are "1", "" and "3", giving 1, 0, 3. In "1/2/3/4" the
// loop ends after three parts and the 4 is ignored.
void referenceCorner(const std::string& token, Model& m) {
  int numbers[3] = {0, 0, 0};
  size_t start = 0;
  for (int k = 0; k < 3; ++k) {
    size_t slash = token.find('/', start);
    numbers[k] = referenceInt(token.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    // At most the token's length, when the slash is its last character; substr accepts that
    // position and returns an empty string, so "1/" reads as 1, 0, 0.
    start = slash + 1;
  }
  // File numbers count from 1 and array indices from 0, so a missing or zero number becomes -1,
  // and -1 becomes -2. Subtracting in a long wider than int keeps INT_MIN from overflowing, and
  // the max holds the result at INT_MIN.
  auto zeroBased = [](int n) { return static_cast<int32_t>(std::max<long>(INT_MIN, static_cast<long>(n) - 1)); };
  // All three arrays grow by one for every corner, even when a number is absent, so a face's
  // single first and count address the same corners in each of them.
  m.vertexIndices.push_back(zeroBased(numbers[0]));
  m.texcoordIndices.push_back(zeroBased(numbers[1]));
  m.normalIndices.push_back(zeroBased(numbers[2]));
  // It is the number that counts, not the presence of the field: "1/1/0" leaves flat shading on,
  // while "1//1" turns it off for the whole model.
  if (numbers[2] != 0) m.flatShading = false;
}

// Must run straight after the keyword "f" has been taken, since it consumes the rest of that line
// through strtok. A face with no corners is still stored, with count 0.
void referenceFace(Model& m) {
  // Taken before any corner is added, so it is the position of this face's first corner in the
  // index arrays.
  int32_t first = static_cast<int32_t>(m.vertexIndices.size());
  int32_t count = 0;
  while (const char* token = strtok(nullptr, " \t\n")) {
    referenceCorner(token, m);
    ++count;
  }
  // From the first three corners that name positions read so far.
  std::vector<Vec3> named;
  // Corners that name no position are passed over, not counted. With four vertices, "f 2 99 3 4"
  // takes its normal from vertices 2, 3 and 4, yet the face keeps all four corners. The lower
  // bound rejects the -1 left by a zero or missing number.
  for (int32_t j = 0; j < count && named.size() < 3; ++j) {
    int32_t index = m.vertexIndices[static_cast<size_t>(first + j)];
    if (index >= 0 && index < static_cast<long>(m.vertices.size())) named.push_back(m.vertices[static_cast<size_t>(index)]);
  }
  // With fewer than three usable corners the normal is zero: "f 99 98 1 2" names only two of four
  // vertices.
  Vec3 normal = named.size() == 3 ? faceNormal(named[0], named[1], named[2]) : Vec3{0, 0, 0};
  m.faces.push_back({count, first, normal});
}

void referenceLine(std::string line, Model& m, std::string& echoed) {
  line = line.c_str();  // a NUL ends the line, as it ends a C string
  // Only a # in the first column makes a comment. " #not a comment" goes on to have the keyword
  // "#not" and is echoed.
  if (line.empty() || line[0] == '#') return;
  // strtok writes terminators into the text it scans, so it works on a copy; line itself must stay
  // whole for the echo.
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  const char* keyword = strtok(buffer.data(), " \t\n");
  // Reached for a line of blanks and tabs. A lone carriage return is not a blank here: it becomes
  // a keyword and is echoed.
  if (!keyword) return;
  std::string k = keyword;
  if (k == "v") {
    // Each initializer is finished before the next one starts, so the tokens go to x, y and z in
    // the order of the line.
    double x = referenceNumber(), y = referenceNumber(), z = referenceNumber();
    m.vertices.push_back({x, y, z});
  } else if (k == "vn") {
    double x = referenceNumber(), y = referenceNumber(), z = referenceNumber();
    m.normals.push_back(normalize(x, y, z));
  } else if (k == "vt") {
    double u = referenceNumber(), v = referenceNumber();
    m.texcoords.push_back({u, v});
  } else if (k == "f") {
    referenceFace(m);
  } else if (k != "g" && k != "s" && k != "u") {
    // Keywords are compared whole and by case, so "usemtl red", "V 1 2 3" and "fo 1 2 3" all end
    // here, although "u", "v" and "f" do not. The echo keeps the line's leading and inner blanks.
    echoed += line + "\n";
  }
}

void referenceBounds(Model& m) {
  if (m.vertices.empty()) return;
  // Starting from the first vertex rather than from zero keeps a mesh that lies away from the
  // origin tight. It also settles NaN: comparisons with it are false, so a NaN in the first vertex
  // stays in the bounds and a later one changes nothing.
  m.bboxMin = m.bboxMax = m.vertices[0];
  for (const Vec3& v : m.vertices) {
    if (v.x < m.bboxMin.x) m.bboxMin.x = v.x;
    if (v.y < m.bboxMin.y) m.bboxMin.y = v.y;
    if (v.z < m.bboxMin.z) m.bboxMin.z = v.z;
    if (v.x > m.bboxMax.x) m.bboxMax.x = v.x;
    if (v.y > m.bboxMax.y) m.bboxMax.y = v.y;
    if (v.z > m.bboxMax.z) m.bboxMax.z = v.z;
  }
}

// A carriage return is stripped only before a line feed; a byte-order mark
// only at the very start.
Model referenceRead(const std::string& text, std::string& echoed) {
  Model m{};
  // Holds until referenceCorner meets a nonzero normal number.
  m.flatShading = true;
  m.primitive = GL_POLYGON;
  // compare looks at no more characters than the text has, so an empty or very short text is fine.
  // A second mark later in the text stays part of its line's keyword, and that line is echoed.
  std::istringstream in(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
  std::string line;
  while (std::getline(in, line)) {
    // getline reaches the end of the stream only when the last line has no line feed, so eof tells
    // that line apart: "o tail\r" at the end keeps its carriage return. Elsewhere one is removed,
    // and "\r\r\n" leaves "\r".
    if (!in.eof() && !line.empty() && line.back() == '\r') line.pop_back();
    referenceLine(line, m, echoed);
  }
  referenceBounds(m);
  return m;
}

// ---- comparison ----

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Comparing bytes instead of using == makes 0 and -0 differ and lets a NaN match a NaN of the same
// bits.
bool sameBits(const Vec3& a, const Vec3& b) { return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z); }
bool sameBits(const Vec2& a, const Vec2& b) { return sameBits(a.u, b.u) && sameBits(a.v, b.v); }
bool sameBits(int32_t a, int32_t b) { return a == b; }
bool sameBits(const Face& a, const Face& b) {
  return a.count == b.count && a.first == b.first && sameBits(a.normal, b.normal);
}

// Where two arrays first differ, or "" when they are equal.
template <typename T>
std::string firstDifference(const char* name, const std::vector<T>& fast, const std::vector<T>& plain) {
  // Settled first, because the loop below indexes both arrays by the size of one.
  if (fast.size() != plain.size())
    return std::string(name) + ": " + std::to_string(fast.size()) + " elements, expected " +
           std::to_string(plain.size()) + "\n";
  for (size_t i = 0; i < fast.size(); ++i)
    if (!sameBits(fast[i], plain[i])) return std::string(name) + " differ first at " + std::to_string(i) + "\n";
  return "";
}

// Gathers one message at most from each array, so a single failure shows every field that went
// wrong; "" means the models agree.
std::string differences(const Model& fast, const Model& plain) {
  std::string d = firstDifference("vertices", fast.vertices, plain.vertices) +
                  firstDifference("normals", fast.normals, plain.normals) +
                  firstDifference("texcoords", fast.texcoords, plain.texcoords) +
                  firstDifference("faces", fast.faces, plain.faces) +
                  firstDifference("vertexIndices", fast.vertexIndices, plain.vertexIndices) +
                  firstDifference("normalIndices", fast.normalIndices, plain.normalIndices) +
                  firstDifference("texcoordIndices", fast.texcoordIndices, plain.texcoordIndices);
  if (fast.flatShading != plain.flatShading) d += "flatShading differs\n";
  if (fast.primitive != plain.primitive) d += "primitive differs\n";
  if (!sameBits(fast.bboxMin, plain.bboxMin) || !sameBits(fast.bboxMax, plain.bboxMax)) d += "bounds differ\n";
  return d;
}

// ---- the fast reader, from a stream and from a file ----

// A stream that cannot seek, so the reader cannot look ahead in it.
struct OneWayBuffer : std::streambuf {
  // The get area points into text_, so text_ must be filled before setg. The base class's own
  // seeking fails and its underflow reports the end, which makes this a stream that can only be
  // read forwards, once.
  explicit OneWayBuffer(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }
  std::string text_;
};

void expectSameReading(const std::string& text, const Model& fast, const std::string& fastEcho) {
  std::string plainEcho;
  Model plain = referenceRead(text, plainEcho);
  EXPECT_EQ(differences(fast, plain), "");
  EXPECT_EQ(fastEcho, plainEcho);
}

void expectSameFromFile(const std::string& path, const std::string& text) {
  Model fast;
  testing::internal::CaptureStdout();
  loadObj(path.c_str(), &fast);
  std::string echoed = testing::internal::GetCapturedStdout();
  expectSameReading(text, fast, echoed);
}

// Gives the same text to readObj through both kinds of stream and to loadObj through a file, since
// the way the reader gets its input must not change the result.
void expectSameEverywhere(const std::string& text) {
  for (bool seekable : {true, false}) {
    SCOPED_TRACE(seekable ? "seekable stream" : "one-way stream");
    // A fresh model for each pass, so nothing from the previous one can hide or cause a
    // difference.
    Model fast;
    std::istringstream seekableIn(text);
    OneWayBuffer oneWay(text);
    std::istream oneWayIn(&oneWay);
    testing::internal::CaptureStdout();
    readObj(seekable ? static_cast<std::istream&>(seekableIn) : oneWayIn, &fast);
    std::string echoed = testing::internal::GetCapturedStdout();
    expectSameReading(text, fast, echoed);
  }
  SCOPED_TRACE("file");
  std::string path = temporaryFile(text);
  // Without a file there is nothing to load, so the function returns here. The later checks are
  // EXPECTs, which let a mismatch go on to the removal of the file.
  ASSERT_NE(path, "");
  expectSameFromFile(path, text);
  std::remove(path.c_str());
}

// Binary mode and stream buffer iterators keep every byte, including white space, carriage returns
// and NULs. A file that cannot be opened gives an empty text.
std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- cases ----

struct TextCase {
  const char* name;
  std::string text;
};

std::string repeated(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// Four vertices, so corner numbers 1 to 4 name a position, while 5 and 99 in the cases below do
// not.
const std::string someVertices = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n";

// The s suffix is needed by the case with NULs: a plain literal would be turned into a string only
// up to its first NUL.
std::vector<TextCase> textCases() {
  using namespace std::string_literals;
  return {
      {"plain decimals", "v 1 2 3\nv -0 -0.0 0.5\nv .5 -.25 5.\nv 1.400000 -0.399968 0.005026\n"},
      {"signs, exponents, hex, inf, nan",
       "v +1.5 1e3 -2.5E-2\nv 0x1p3 0X1.8P1 inf\nv -INFINITY nan -nan(123)\nv 1e+2 1e 1e+\n"},
      {"out of range and subnormal", "v 1e400 -1e400 1e-400\nv 4.9406564584124654e-324 2.2250738585072011e-308 1e-310\n"},
      {"long and exact-limit decimals",
       "v 9007199254740992 9007199254740993 123456789012345678901234567890\n"
       "v 0.1234567890123456789 1234567890123456789 0.00000000000000000000001\n"
       "v 1.0000000000000002220446049250313 0.30000000000000004 00000000000000000000000001.5\n"
       "v 2.7182818284590452353602874713527 3.1415926535897932384626433832795 1e22\n"},
      {"digit runs and exponents at the edges of the fast reading",
       "v 0.1234567 0.12345678 0.123456789\n"
       "v 1.1234567812345678 12345678.12345678 1234567890123456789\n"
       "v 123456789012345678.9 1.2345678901234567890 9007199254740993.0\n"
       "v 1e-22 1e-23 1e22\nv 1e23 4.5e-22 4.5e-23\n"
       "v 9.87654321e-05 -1.2E+07 5e0000\nv 1e00000 7E-0 -0.5e+1\n"
       "v 0.000288720654 -0.000149938736 2.23728358e-06\n"
       "f 1234567/1/1 12345678//1 1/12345678\nf 0//0 007/08/09 1/2/3\n"},
      {"text that is partly a number", "v 1.5abc 2..3 --4\nv - . -.\nv 1,5 1_000 0.5x1\nv 12e3x 0x 1.e2\n"},
      {"white space inside tokens", "v \v1 \f2 \r3\nv 1\r2 3\nf \v1 2\r 3\v\n"},
      {"blanks and tabs", "v\t1\t2\t3\nv  1   2  3  \n  v 4 5 6\n\tvn 0 0 2\n\t \tf 1 2 3\t\n"},
      {"missing numbers", "v 1\nv\nvn\nvn 3\nvt 0.5\nvt\nv 1 2\n"},
      {"more numbers than needed", "v 1 2 3 4\nvt 1 2 3\nvn 0 3 4 5\n"},
      {"normals", "vn 0 0 2\nvn 0 0 0\nvn 1e-200 0 0\nvn 1e200 1e200 0\nvn -3 4 0\n"},
      {"corner forms", someVertices + "f 1 2 3\nf 1/2 2/3 3/4\nf 1//1 2//2 3//3\nf 1/2/3 2/3/4 3/4/1\n"},
      {"odd corners", someVertices + "f 1/2/0\nf 1/2/3/4 2/// ///\nf /2/3 //4 /\nf 1/ 2/ 3/\nf 0/0/0\n"
                                     "f 1x/2y/3z +2/+3/+4 -1/-2/-3\n"},
      {"short faces", someVertices + "f\nf 1\nf 1 2\nf 1 2 3 4\nf 4 3 2 1\n"},
      {"corners past the vertices", someVertices + "f 1 2 99\nf 5 1 2\nf -1 1 2\nf 2 3 4\n"},
      {"a face's normal from the corners that name positions",
       someVertices + "f 2 99 3 4\nf 0 1 -1 2 9 3\nf 99 98 1 2\nf 1 2 99 98 97\nf 1 5 2 3 v\n"},
      {"numbers beyond int",
       someVertices + "f 2147483647 2147483648 -2147483648\nf -2147483649 99999999999999999999 "
                      "-99999999999999999999\nf 1/2147483648/2147483647 1//-2147483648 0000000000000000000001\n"},
      {"flat shading stays on", someVertices + "f 1/1 2/2 3/3\nf 1/1/0 2/2/0 3/3/0\n"},
      {"keywords", "vp 1 2\nV 1 2 3\nusemtl red\no thing\ng group\ns 1\nu x\nmtllib a.mtl\nvv 1\nfo 1 2 3\n"
                   "g\ns\nu\nvn\tx\n"},
      {"comments and blank lines", "# comment\n #not a comment\n\n   \n\t\n\r\n\r\r\n#\nv 1 2 3\n"},
      {"carriage returns", "v 1 2 3\r\no name\r\r\nvn 0 0 1\r\nf 1//1 1//1 1//1\r\no tail\r"},
      {"last line without line feed", "v 1 2 3\nv 4 5 6\nv 7 8 9"},
      {"byte-order mark", "\xEF\xBB\xBFv 1 2 3\n\xEF\xBB\xBFv 4 5 6\n"},
      {"NUL inside lines", "v 1 2\0 3\no name\0hidden\nv 4\0\nf\0 1 2 3\n"s},
      {"long lines",
       someVertices + "f" + repeated(" 1/2/3 2//1 3", 20000) + "\no " + repeated("x", 5000) + "\n# " +
           repeated("y", 300000) + "\nv 7 8 9\nv" + repeated(" ", 100000) + "1 2 3\n"},
      {"lines across block boundaries", repeated("v 1.25 -2.5 3.125\r\nvt 0.5 0.25\nf 1/1 2/1 3/1\n", 20000)},
      {"empty", ""},
  };
}

TEST(ReaderEquivalence, TrickyTexts) {
  for (const TextCase& c : textCases()) {
    SCOPED_TRACE(c.name);
    expectSameEverywhere(c.text);
  }
}

TEST(ReaderEquivalence, CorpusFiles) {
  // Without the variable, the corpus is looked for under the current directory.
  const char* source = getenv("VARNHOLT_SOURCE_DIR");
  std::filesystem::path corpus = std::filesystem::path(source ? source : ".") / "tests" / "corpus";
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no " << corpus;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    expectSameFromFile(entry.path().string(), readWhole(entry.path().string()));
  }
}

// Each array is reserved before it is filled: at its final size when the
// text is counted whole; when a large file's counts are estimated from
// samples, with a margin above it, but not far. (An empty array reserves
// nothing, or the small slack of an estimate.)
struct Reserve {
  // For an array of 100 elements, {1.0, 1.0} demands a capacity of exactly 100, and {1.05, 1.5}
  // one from 105 to 150.
  double least, most;  // of the capacity, in sizes
};

// Takes the vector by reference because a copy need not keep the capacity being measured.
template <typename T>
void expectReserved(const char* name, const std::vector<T>& array, Reserve r) {
  if (array.empty()) {
    // A most above 1 marks the estimated case, which may leave up to 256 unused elements; after an
    // exact count an empty array must have no capacity at all.
    EXPECT_LE(array.capacity(), r.most > 1 ? 256u : 0u) << name;
    return;
  }
  double ratio = static_cast<double>(array.capacity()) / static_cast<double>(array.size());
  EXPECT_GE(ratio, r.least) << name;
  EXPECT_LE(ratio, r.most) << name;
}

void expectReserved(const Model& m, Reserve r) {
  expectReserved("vertices", m.vertices, r);
  expectReserved("normals", m.normals, r);
  expectReserved("texcoords", m.texcoords, r);
  expectReserved("faces", m.faces, r);
  expectReserved("vertexIndices", m.vertexIndices, r);
  expectReserved("normalIndices", m.normalIndices, r);
  expectReserved("texcoordIndices", m.texcoordIndices, r);
}

// A noisy sphere as scanners write it: CR LF, nine significant digits,
// many exponents.
TEST(ReaderEquivalence, NoisySphere) {
  std::ostringstream text;
  writeNoisySphere(text, sphereGridFor(20000));
  std::string path = temporaryFile(text.str());
  ASSERT_NE(path, "");
  // The text in memory serves the plain reading, while loadObj reads the same bytes from the file.
  expectSameFromFile(path, text.str());
  std::remove(path.c_str());
}

// Meshes of each corner form: a small file, counted whole, and one of over
// 16 MiB, whose counts come from samples.
TEST(ReaderEquivalence, GeneratedMeshes) {
  struct Size {
    long faces;
    Reserve reserve;
  };
  for (Size size : {Size{20000, {1.0, 1.0}}, Size{250000, {1.05, 1.5}}})
    for (TorusForm form : {TorusForm::triangles, TorusForm::texturedTriangles, TorusForm::quads}) {
      SCOPED_TRACE(std::to_string(size.faces) + " faces, form " + std::to_string(static_cast<int>(form)));
      std::ostringstream text;
      writeTorus(text, torusGridFor(size.faces, form), form);
      // Ties each size to the way of counting it is meant to test: the text must exceed 16777216
      // bytes exactly when a margin is expected. If the generator's output changed enough to cross
      // that limit, the test would stop here instead of checking the wrong bounds.
      ASSERT_EQ(text.str().size() > (16u << 20), size.reserve.most > 1);
      std::string path = temporaryFile(text.str());
      ASSERT_NE(path, "");
      Model fast;
      // Called directly rather than through expectSameFromFile, because the model is needed
      // afterwards for its capacities.
      loadObj(path.c_str(), &fast);
      std::remove(path.c_str());
      // The empty echo requires that the plain reading finds no line to echo in a generated mesh.
      expectSameReading(text.str(), fast, "");
      expectReserved(fast, size.reserve);
    }
}

}  // namespace
