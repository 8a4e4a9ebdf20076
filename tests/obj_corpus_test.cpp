// Nasty OBJ files, read by loadObj and drawn by drawModel into a display list
// on the real GL: each either yields exactly what it validly holds or (in
// obj_refusal_test) stops the viewer with its one message. The small files
// live in tests/corpus/ and also seed the fuzzer; the big ones are made here.
#include <dirent.h>
#include <sys/resource.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <GL/glut.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/viewer_state.h"
#include "geom/geom.h"
#include "support/gl_test_support.h"
#include "support/model_invariants.h"

namespace {

const double nan = NAN;
const double inf = INFINITY;

// Where the file's own line ending of the long-line cases is, the text must
// not have been cut: a vertex whose z sits at the last column, a face whose
// last corner does, a comment, an echoed line that ends in Z.
std::string longLines(size_t n) {
  std::string pad(n - 8, ' ');
  std::string text = "v 1 2" + pad + " 3\n";
  text += "f 1 2 3" + std::string(n - 9, ' ') + " 1\n";
  text += "#" + std::string(n - 1, 'x') + "\n";
  text += "o " + std::string(n - 3, 'y') + "Z\n";
  return text + "v 7 8 9\n";
}

// The same with CR LF endings, and a last line of 100,000 characters that
// has no line feed at all.
std::string longLinesCrLf() {
  std::string text;
  for (char c : longLines(201)) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return text;
}

std::string longLastLine() { return "v 1 2 3\nv 7 8 9\nf 1 2 3 1\no " + std::string(99997, 'y') + "Z"; }

std::string longLines198() { return longLines(198); }
std::string longLines199() { return longLines(199); }
std::string longLines200() { return longLines(200); }
std::string longLines201() { return longLines(201); }
std::string longLines1000() { return longLines(1000); }
std::string longLines100000() { return longLines(100000); }

// Far more text than the reader takes in at once, so lines straddle the
// edges of what it has read, and one line is longer than all of it.
const int manyVertices = 60000;
const size_t hugeLine = 300000;

std::string acrossBlocks() {
  std::ostringstream s;
  for (int i = 0; i < manyVertices; ++i) s << "v " << i << " 0 0\n";
  s << "o " << std::string(hugeLine - 2, 'w') << "\n";
  s << "v -1 -2 -3";
  return s.str();
}

const int manyCorners = 1000;

// A regular 1000-gon about the centre, counter-clockwise.
std::string thousandCorners() {
  std::ostringstream s;
  s.precision(17);
  for (int i = 0; i < manyCorners; ++i) {
    double a = 2 * M_PI * i / manyCorners;
    s << "v " << 0.9 * std::cos(a) << ' ' << 0.9 * std::sin(a) << " 0\n";
  }
  s << "f";
  for (int i = 1; i <= manyCorners; ++i) s << ' ' << i;
  return s.str() + "\n";
}

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

testing::AssertionResult sameVec(const Vec3& v, Vec3 e) {
  if (same(v.x, e.x) && same(v.y, e.y) && same(v.z, e.z)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "(" << v.x << ", " << v.y << ", " << v.z << ") is not (" << e.x << ", "
                                     << e.y << ", " << e.z << ")";
}

void expectCounts(const Model& m, size_t vertices, size_t normals, size_t texcoords, size_t faces) {
  EXPECT_EQ(m.vertices.size(), vertices);
  EXPECT_EQ(m.normals.size(), normals);
  EXPECT_EQ(m.texcoords.size(), texcoords);
  EXPECT_EQ(m.faces.size(), faces);
}

void expectCorners(const Model& m, std::vector<int32_t> v, std::vector<int32_t> t, std::vector<int32_t> n) {
  EXPECT_EQ(m.vertexIndices, v);
  EXPECT_EQ(m.texcoordIndices, t);
  EXPECT_EQ(m.normalIndices, n);
}

void expectVertices(const Model& m, std::vector<Vec3> expected) {
  ASSERT_EQ(m.vertices.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(sameVec(m.vertices[i], expected[i])) << "vertex " << i;
}

void expectEmpty(const Model& m, const std::string& echo) {
  expectCounts(m, 0, 0, 0, 0);
  EXPECT_TRUE(m.vertexIndices.empty());
  EXPECT_TRUE(m.flatShading);
  EXPECT_TRUE(sameVec(m.bboxMin, {0, 0, 0}) && sameVec(m.bboxMax, {0, 0, 0}));
  EXPECT_EQ(echo, "");
}

void expectLongLines(const Model& m, const std::string& echo, size_t n) {
  expectVertices(m, {{1, 2, 3}, {7, 8, 9}});
  ASSERT_EQ(m.faces.size(), 1u);
  EXPECT_EQ(m.faces[0].count, 4);
  expectCorners(m, {0, 1, 2, 0}, {-1, -1, -1, -1}, {-1, -1, -1, -1});
  EXPECT_EQ(echo, "o " + std::string(n - 3, 'y') + "Z\n");
}

// What drawing the case's list with identity matrices leaves at the centre.
enum class Centre { covered, empty, any };

struct CorpusCase {
  const char* name;
  const char* file;          // in tests/corpus/, or nullptr when made
  std::string (*make)();     // the text when not a file
  Centre centre;
  void (*check)(const Model& m, const std::string& echo);
};

// Where the file format leaves a choice, the row says what was chosen.
const CorpusCase corpusCases[] = {
    {"Empty", "empty.obj", nullptr, Centre::empty, expectEmpty},
    {"OneByte", "one_byte.obj", nullptr, Centre::empty,
     // A keyword with all its numbers missing: each counts as 0.
     [](const Model& m, const std::string& echo) {
       expectVertices(m, {{0, 0, 0}});
       EXPECT_EQ(echo, "");
     }},
    // Lines of nothing but blanks and tabs have no keyword and are skipped.
    {"BlankOnly", "blank_only.obj", nullptr, Centre::empty, expectEmpty},
    {"LastLineWithoutLineFeed", "no_final_lf.obj", nullptr, Centre::empty,
     [](const Model& m, const std::string&) { expectVertices(m, {{1, 2, 3}, {4, 5, 6}}); }},
    {"CrLf", "crlf.obj", nullptr, Centre::empty,
     [](const Model& m, const std::string& echo) {
       expectVertices(m, {{1, 2, 3}});
       ASSERT_EQ(m.normals.size(), 1u);
       EXPECT_TRUE(sameVec(m.normals[0], {0, 0, 1}));
       ASSERT_EQ(m.faces.size(), 1u);
       expectCorners(m, {0, 0, 0}, {-1, -1, -1}, {0, 0, 0});
       EXPECT_FALSE(m.flatShading);
       EXPECT_EQ(echo, "o crlf name\n");
     }},
    // Only a carriage return directly before a line feed ends a line: a file
    // with carriage returns alone is one line, "v 1 2 3\rv 4 5 6\rf 1 2 3\r",
    // whose third number reads as 3 and whose rest is ignored.
    {"CrOnly", "cr_only.obj", nullptr, Centre::empty,
     [](const Model& m, const std::string& echo) {
       expectVertices(m, {{1, 2, 3}});
       EXPECT_TRUE(m.faces.empty());
       EXPECT_EQ(echo, "");
     }},
    // A byte-order mark is skipped at the start of the file only; elsewhere
    // it is part of the keyword, which is then unknown and echoed.
    {"ByteOrderMark", "bom.obj", nullptr, Centre::empty,
     [](const Model& m, const std::string& echo) {
       expectVertices(m, {{1, 2, 3}});
       EXPECT_EQ(echo, "\xEF\xBB\xBFo mid\n");
     }},
    // A NUL ends its line's text, as it ends a C string; the next line is read.
    {"NulBytes", "nul_bytes.obj", nullptr, Centre::empty,
     [](const Model& m, const std::string& echo) {
       expectVertices(m, {{1, 0, 0}, {4, 5, 6}});
       EXPECT_EQ(echo, "o shown\n");
     }},
    // One line of bytes of every value but the separators: one unknown
    // keyword, echoed byte for byte; the vertex after it is read.
    {"GarbageLine", "garbage_line.obj", nullptr, Centre::empty,
     [](const Model& m, const std::string& echo) {
       expectVertices(m, {{7, 8, 9}});
       ASSERT_EQ(echo.size(), 302u);
       EXPECT_EQ(echo[0], '\xFE');
       EXPECT_EQ(echo.back(), '\n');
     }},
    {"BinaryRandom", "binary_random.obj", nullptr, Centre::any,
     [](const Model& m, const std::string&) {
       ASSERT_FALSE(m.vertices.empty());
       EXPECT_TRUE(sameVec(m.vertices.back(), {7, 8, 9}));
     }},
    // Missing numbers count as 0.
    {"MissingNumbers", "missing_numbers.obj", nullptr, Centre::empty,
     [](const Model& m, const std::string& echo) {
       expectVertices(m, {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}});
       ASSERT_EQ(m.normals.size(), 2u);
       EXPECT_TRUE(sameVec(m.normals[0], {0, 0, 0}));
       EXPECT_TRUE(sameVec(m.normals[1], {0, 1, 0}));
       ASSERT_EQ(m.texcoords.size(), 2u);
       EXPECT_TRUE(m.texcoords[0].u == 0 && m.texcoords[0].v == 0);
       EXPECT_TRUE(m.texcoords[1].u == 0.5 && m.texcoords[1].v == 0);
       ASSERT_EQ(m.faces.size(), 1u);
       EXPECT_EQ(m.faces[0].count, 0);
       EXPECT_EQ(echo, "");
     }},
    {"NonNumericFields", "non_numeric.obj", nullptr, Centre::empty,
     [](const Model& m, const std::string&) {
       expectVertices(m, {{0, 1, -5}});
       ASSERT_EQ(m.texcoords.size(), 1u);
       EXPECT_TRUE(m.texcoords[0].u == 0 && m.texcoords[0].v == 0);
       ASSERT_EQ(m.faces.size(), 1u);
       expectCorners(m, {-1, 1}, {-1, 2}, {-1, 3});
       EXPECT_FALSE(m.flatShading);
     }},
    // Drawing skips the absent corner and draws the other three, and the
    // face normal comes from those three.
    {"IndexZero", "index_zero.obj", nullptr, Centre::covered,
     [](const Model& m, const std::string&) {
       ASSERT_EQ(m.faces.size(), 1u);
       expectCorners(m, {-1, 0, 1, 2}, {-1, -1, -1, -1}, {-1, -1, -1, -1});
       EXPECT_TRUE(m.flatShading);
       EXPECT_TRUE(sameVec(m.faces[0].normal, {0, 0, 1}));
     }},
    // Relative numbers are not resolved: decremented and skipped.
    {"NegativeIndex", "negative_index.obj", nullptr, Centre::empty,
     [](const Model& m, const std::string&) { expectCorners(m, {-2, -3, -4}, {-1, -1, -1}, {-1, -1, -1}); }},
    // Indices past the end are kept as read and skipped when drawing; the
    // face normal is zero when fewer than three corners name positions.
    {"PastTheEnd", "past_end.obj", nullptr, Centre::covered,
     [](const Model& m, const std::string&) {
       ASSERT_EQ(m.faces.size(), 2u);
       expectCorners(m, {0, 1, 3, 0, 1, 2}, {-1, -1, -1, 4, -1, -1}, {-1, -1, -1, 6, -1, -1});
       EXPECT_TRUE(sameVec(m.faces[0].normal, {0, 0, 0}));
       EXPECT_TRUE(sameVec(m.faces[1].normal, {0, 0, 1}));
       EXPECT_FALSE(m.flatShading);
     }},
    // A number beyond int saturates to INT_MAX or INT_MIN; the step to zero
    // base then gives INT_MAX - 1, and INT_MIN stays INT_MIN (absent).
    {"BeyondInt", "beyond_int.obj", nullptr, Centre::empty,
     [](const Model& m, const std::string&) {
       ASSERT_EQ(m.faces.size(), 2u);
       EXPECT_EQ(m.faces[0].count, 5);
       expectCorners(m, {INT_MAX - 1, INT_MIN, INT_MAX - 1, INT_MIN, INT_MAX - 1, 0},
                     {-1, -1, -1, -1, -1, INT_MAX - 1}, {-1, -1, -1, -1, -1, INT_MIN});
       EXPECT_FALSE(m.flatShading);
     }},
    // NaN never replaces a bound, so a NaN first vertex keeps its axis NaN.
    {"NonFinite", "non_finite.obj", nullptr, Centre::any,
     [](const Model& m, const std::string&) {
       expectVertices(m, {{nan, 1, 2}, {inf, -inf, inf}, {-inf, 0, nan}});
       ASSERT_EQ(m.normals.size(), 2u);
       EXPECT_TRUE(sameVec(m.normals[0], {nan, 0, 0}));
       EXPECT_TRUE(sameVec(m.normals[1], {nan, nan, nan}));
       ASSERT_EQ(m.texcoords.size(), 1u);
       EXPECT_TRUE(m.texcoords[0].u == inf && m.texcoords[0].v == -inf);
       EXPECT_TRUE(sameVec(m.bboxMin, {nan, -inf, 2}));
       EXPECT_TRUE(sameVec(m.bboxMax, {nan, 1, inf}));
     }},
    // Boxes that the fitting tool must fit exactly, seeds for its fuzzer: one
    // of subnormal size, and one 0.01 long ten million units out.
    {"SubnormalBox", "subnormal_box.obj", nullptr, Centre::empty,
     [](const Model& m, const std::string&) { expectVertices(m, {{0, 0, 0}, {5e-324, 0, 0}}); }},
    {"FarOffTiny", "far_off_tiny.obj", nullptr, Centre::empty,
     [](const Model& m, const std::string&) { expectVertices(m, {{1e7, 0, 0}, {10000000.01, 0.005, 0}}); }},
    {"HexFloats", "hex_floats.obj", nullptr, Centre::empty,
     [](const Model& m, const std::string&) {
       expectVertices(m, {{8, 0.5, -3}});
       ASSERT_EQ(m.texcoords.size(), 1u);
       EXPECT_TRUE(m.texcoords[0].u == 16 && m.texcoords[0].v == 5);
     }},
    // Read before its positions the face gets a zero normal; by the time it
    // is drawn they exist, so it is drawn.
    {"FacesBeforeVertices", "faces_before_vertices.obj", nullptr, Centre::covered,
     [](const Model& m, const std::string&) {
       ASSERT_EQ(m.faces.size(), 1u);
       expectCorners(m, {0, 1, 2}, {-1, -1, -1}, {-1, -1, -1});
       EXPECT_TRUE(sameVec(m.faces[0].normal, {0, 0, 0}));
       EXPECT_EQ(m.vertices.size(), 3u);
     }},
    // Only a "#" in the first column starts a comment: after a face the "#"
    // and the words after it are corners without a position number.
    {"TrailingComment", "trailing_comment.obj", nullptr, Centre::covered,
     [](const Model& m, const std::string& echo) {
       expectVertices(m, {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}});
       ASSERT_EQ(m.faces.size(), 1u);
       expectCorners(m, {0, 1, 2, -1, -1}, {-1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1});
       EXPECT_TRUE(sameVec(m.faces[0].normal, {0, 0, 1}));
       EXPECT_EQ(echo, "");
     }},
    // Found by the fuzzer: a texture coordinate after a face's only vertex.
    {"AttributeAfterLastVertex", "attribute_after_last_vertex.obj", nullptr, Centre::empty,
     [](const Model& m, const std::string&) { expectCorners(m, {0, -1}, {-1, 0}, {-1, -1}); }},
    {"FuzzSingleVertexTexcoord", "fuzz_single_vertex_texcoord.obj", nullptr, Centre::empty,
     [](const Model& m, const std::string&) {
       expectCounts(m, 1, 0, 5, 1);
       expectCorners(m, {0, -1}, {-1, 4}, {-1, -1});
     }},
    // Found by the fuzzer: the list's first normal and texture coordinate
    // after a vertex of their face.
    {"FirstAttributesMidFace", "first_attributes_mid_face.obj", nullptr, Centre::covered,
     [](const Model& m, const std::string&) {
       ASSERT_EQ(m.faces.size(), 2u);
       expectCorners(m, {0, 1, 2, 0, 1, 2}, {-1, 0, -1, -1, -1, -1}, {-1, 0, -1, -1, -1, -1});
       EXPECT_FALSE(m.flatShading);
     }},
    {"FuzzFirstNormalMidFace", "fuzz_first_normal_mid_face.obj", nullptr, Centre::empty,
     [](const Model& m, const std::string&) {
       expectCounts(m, 1, 1, 0, 2);
       expectCorners(m, {0, -1, 0, 0}, {-1, -1, -1, -1}, {-1, 0, -1, -1});
     }},
    // Lines of any length are read whole.
    {"Lines198", nullptr, longLines198, Centre::empty,
     [](const Model& m, const std::string& echo) { expectLongLines(m, echo, 198); }},
    {"Lines199", nullptr, longLines199, Centre::empty,
     [](const Model& m, const std::string& echo) { expectLongLines(m, echo, 199); }},
    {"Lines200", nullptr, longLines200, Centre::empty,
     [](const Model& m, const std::string& echo) { expectLongLines(m, echo, 200); }},
    {"Lines201", nullptr, longLines201, Centre::empty,
     [](const Model& m, const std::string& echo) { expectLongLines(m, echo, 201); }},
    {"Lines1000", nullptr, longLines1000, Centre::empty,
     [](const Model& m, const std::string& echo) { expectLongLines(m, echo, 1000); }},
    {"Lines100000", nullptr, longLines100000, Centre::empty,
     [](const Model& m, const std::string& echo) { expectLongLines(m, echo, 100000); }},
    {"Lines201CrLf", nullptr, longLinesCrLf, Centre::empty,
     [](const Model& m, const std::string& echo) { expectLongLines(m, echo, 201); }},
    {"LongLastLineWithoutLineFeed", nullptr, longLastLine, Centre::empty,
     [](const Model& m, const std::string& echo) { expectLongLines(m, echo, 100000); }},
    {"AcrossBlocks", nullptr, acrossBlocks, Centre::empty,
     [](const Model& m, const std::string& echo) {
       ASSERT_EQ(m.vertices.size(), static_cast<size_t>(manyVertices + 1));
       for (int i = 0; i < manyVertices; ++i) ASSERT_TRUE(sameVec(m.vertices[static_cast<size_t>(i)], {double(i), 0, 0}));
       EXPECT_TRUE(sameVec(m.vertices.back(), {-1, -2, -3}));
       EXPECT_EQ(echo, "o " + std::string(hugeLine - 2, 'w') + "\n");
     }},
    {"ThousandCorners", nullptr, thousandCorners, Centre::covered,
     [](const Model& m, const std::string&) {
       ASSERT_EQ(m.faces.size(), 1u);
       EXPECT_EQ(m.faces[0].count, manyCorners);
       ASSERT_EQ(m.vertexIndices.size(), static_cast<size_t>(manyCorners));
       for (int i = 0; i < manyCorners; ++i) EXPECT_EQ(m.vertexIndices[static_cast<size_t>(i)], i);
       EXPECT_TRUE(sameVec(m.faces[0].normal, {0, 0, 1}));
     }},
};

// Compiles the model into a list (it must compile without a GL error), then
// draws it in white on black with identity matrices, lighting and texture
// off, and reads the centre of the back buffer.
bool drawnAtCentre(const Model& m) {
  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  drawModel(&m);
  glEndList();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glColor3d(1, 1, 1);
  glCallList(list);
  glFinish();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glDeleteLists(list, 1);
  std::array<unsigned char, 3> rgb = backBufferPixel(400, 300);
  reshape(800, 600);
  return rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255;
}

void PrintTo(const CorpusCase& c, std::ostream* out) { *out << c.name; }

class Corpus : public testing::TestWithParam<CorpusCase> {};

TEST_P(Corpus, ReadsWhatTheFileValidlyHoldsAndDrawsIt) {
  const CorpusCase& c = GetParam();
  MeshFolder folder(c.file ? corpusText(c.file) : c.make(), boxObj(0, 0, 0, 1, 1, 1));
  Model model;
  testing::internal::CaptureStdout();
  loadObj("cow.obj", &model);
  std::string echo = testing::internal::GetCapturedStdout();
  c.check(model, echo);
  const char* broken = brokenInvariant(model);
  EXPECT_EQ(broken, nullptr) << broken;
  bool covered = drawnAtCentre(model);
  if (c.centre != Centre::any) {
    EXPECT_EQ(covered, c.centre == Centre::covered);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, testing::ValuesIn(corpusCases),
                         [](const testing::TestParamInfo<CorpusCase>& info) { return std::string(info.param.name); });

// Endless text without a line feed, in blocks, then a last line.
class EndlessLine : public std::streambuf {
 public:
  EndlessLine(const std::string& head, size_t length, const std::string& tail)
      : head_(head), tail_(tail), left_(length) {}

 protected:
  std::streamsize xsgetn(char* out, std::streamsize n) override {
    std::streamsize given = 0;
    while (given < n && (!head_.empty() || left_ > 0 || !tail_.empty())) {
      size_t room = static_cast<size_t>(n - given);
      if (!head_.empty()) {
        size_t k = std::min(room, head_.size());
        memcpy(out + given, head_.data(), k);
        head_.erase(0, k);
        given += static_cast<std::streamsize>(k);
      } else if (left_ > 0) {
        size_t k = std::min(room, left_);
        memset(out + given, 'x', k);
        left_ -= k;
        given += static_cast<std::streamsize>(k);
      } else {
        size_t k = std::min(room, tail_.size());
        memcpy(out + given, tail_.data(), k);
        tail_.erase(0, k);
        given += static_cast<std::streamsize>(k);
      }
    }
    return given;
  }
  int_type underflow() override { return traits_type::eof(); }

 private:
  std::string head_, tail_;
  size_t left_;
};

long peakResidentKiB() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A line of a gigabyte (a big file that holds no line feed) keeps its first
// 16 MiB, costs no more memory than that, and the lines after it are read.
TEST(HugeLine, KeepsItsFirst16MiBAndReadsOn) {
  const size_t kept = size_t(1) << 24;
  EndlessLine text("v 1 2 3\n", size_t(1) << 30, "\nv 4 5 6\n");
  std::istream in(&text);
  long before = peakResidentKiB();
  Model m;
  testing::internal::CaptureStdout();
  readObj(in, &m);
  std::string echo = testing::internal::GetCapturedStdout();
  EXPECT_LT(peakResidentKiB() - before, 256 * 1024);
  expectVertices(m, {{1, 2, 3}, {4, 5, 6}});
  EXPECT_EQ(echo.size(), kept + 1);
  EXPECT_EQ(echo.find_first_not_of('x'), kept);
}

// A file put into the corpus (a fuzzer finding, say) is checked, not only
// fed to the fuzzer: each has its row.
TEST(CorpusFiles, EachHasARow) {
  std::string folder = corpusFolder();
  DIR* dir = opendir(folder.c_str());
  ASSERT_NE(dir, nullptr) << folder;
  int files = 0;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || name == "findings") continue;
    ++files;
    bool listed = false;
    for (const CorpusCase& c : corpusCases) listed = listed || (c.file && name == c.file);
    EXPECT_TRUE(listed) << name << " has no row";
  }
  closedir(dir);
  EXPECT_GT(files, 20);
}

// The fuzzer's findings as it found them (each also has a small readable
// case above): read and drawn, they must keep the Model's invariants and
// draw without a GL error, with nothing read or written out of bounds (which
// the sanitizer build checks).
TEST(FuzzFindings, ReadAndDrawCleanly) {
  std::string folder = corpusFolder() + "/findings";
  DIR* dir = opendir(folder.c_str());
  ASSERT_NE(dir, nullptr) << folder;
  int files = 0;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    ++files;
    MeshFolder meshes(corpusText("findings/" + name), "");
    Model model;
    testing::internal::CaptureStdout();
    loadObj("cow.obj", &model);
    testing::internal::GetCapturedStdout();
    const char* broken = brokenInvariant(model);
    EXPECT_EQ(broken, nullptr) << name << ": " << broken;
    drawnAtCentre(model);
  }
  closedir(dir);
  EXPECT_GT(files, 0);
}

// The invariants the corpus is judged by do catch a broken Model.
TEST(ModelInvariants, NameEachBreak) {
  MeshFolder folder("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1//1 2 3\nvn 0 0 1\n", "");
  Model good;
  loadObj("cow.obj", &good);
  ASSERT_EQ(brokenInvariant(good), nullptr);
  Model m = good;
  m.texcoordIndices.pop_back();
  EXPECT_STREQ(brokenInvariant(m), "index arrays differ");
  m = good;
  m.faces[1].first = 4;
  EXPECT_STREQ(brokenInvariant(m), "faces leave a gap");
  m = good;
  m.flatShading = true;
  EXPECT_STREQ(brokenInvariant(m), "flatShading disagrees with the normal indices");
  m = good;
  m.bboxMax.x = 0.5;
  EXPECT_STREQ(brokenInvariant(m), "vertex outside the box");
}

// Attributes of corners after a face's last vertex are issued after its
// glEnd; replaying the list still leaves them current, as in file order.
TEST(DrawModel, AttributesAfterTheLastVertexStayCurrent) {
  MeshFolder folder("v -1 -1 0\nv 1 -1 0\nv 0 1 0\nvt 0.25 0.5\nvt 0.75 1\nvn 1 0 0\nvn 0 1 0\n"
                    "f 1/1/1 2 3 /2/2\n",
                    "");
  Model m;
  loadObj("cow.obj", &m);
  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  drawModel(&m);
  glEndList();
  glNormal3d(0, 0, 1);
  glTexCoord2d(9, 9);
  glCallList(list);
  glDeleteLists(list, 1);
  GLdouble normal[3], texcoord[4];
  glGetDoublev(GL_CURRENT_NORMAL, normal);
  glGetDoublev(GL_CURRENT_TEXTURE_COORDS, texcoord);
  EXPECT_EQ(normal[0], 0);
  EXPECT_EQ(normal[1], 1);
  EXPECT_EQ(normal[2], 0);
  EXPECT_EQ(texcoord[0], 0.75);
  EXPECT_EQ(texcoord[1], 1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A lowest point that is not finite must not take the cow's placement with
// it: the cow stands on its lowest finite point, or with its model origin at
// y = 0 when no y is finite.
TEST(CowPlacement, NonFinitePointsLeaveTheCowOnItsLowestFinitePoint) {
  const struct {
    const char* cow;
    double lift;
  } cows[] = {{"v 0 nan 0\nv 1 -2 1\n", 2},
              {"v 0 -inf 0\nv 1 1 1\n", -1},
              {"v 0 inf 0\n", 0},
              {"v nan nan nan\n", 0},
              {"v 0 -2.5 0\nv 1 1 1\n", 2.5}};
  for (const auto& c : cows) {
    resetViewerState();
    MeshFolder folder(c.cow, boxObj(-0.5, -0.5, -0.5, 0.5, 0.5, 0.5));
    display();
    for (double e : cowMatrix) EXPECT_TRUE(std::isfinite(e)) << c.cow;
    EXPECT_EQ(cowMatrix[13], c.lift) << c.cow;
    EXPECT_NEAR(cowMatrix[14], -8, 1e-6) << c.cow;
  }
  resetViewerState();
}

}  // namespace
