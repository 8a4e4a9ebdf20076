// The OBJ reader: keywords, corner forms, face normals, bounding boxes, line
// handling, and loadObj's refusal of paths that are not readable files.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geom/geom.h"
#include "support/address_limit.h"
#include "support/temporary_file.h"

namespace {

// Stands in for standard output's buffer and notes where each flush came.
struct FlushRecorder : std::stringbuf {
  // Each entry is the number of characters written so far when a flush came, so it tells which
  // output had already been passed on.
  std::vector<size_t> flushes;
  // std::flush and std::endl reach a stream's buffer through sync. Zero means success; -1 would
  // make the flush set badbit on std::cout, and later output would be dropped.
  int sync() override {
    flushes.push_back(str().size());
    return 0;
  }
};

// What one run of readObj leaves behind: the model, the text sent to standard output, and the
// length of that text at each flush.
struct ReadResult {
  Model model;
  std::string echo;
  std::vector<size_t> flushes;
};

// Runs readObj on text held in memory while std::cout writes into a recorder, so that tests can
// compare the echo without touching the real output.
ReadResult readText(const std::string& text) {
  ReadResult r;
  FlushRecorder recorder;
  std::streambuf* previous = std::cout.rdbuf(&recorder);
  std::istringstream in(text);
  readObj(in, &r.model);
  // The recorder is a local object, so std::cout must have its former buffer back before the
  // function returns; otherwise it would go on writing into a destroyed one.
  std::cout.rdbuf(previous);
  r.echo = recorder.str();
  r.flushes = recorder.flushes;
  return r;
}

Model readModel(const std::string& text) { return readText(text).model; }

// Compares exactly, with no tolerance. Negative zero passes as zero, which suits computed normals,
// but a NaN equals nothing, so NaN components need std::isnan instead.
void expectVec(const Vec3& v, double x, double y, double z) {
  EXPECT_EQ(v.x, x);
  EXPECT_EQ(v.y, y);
  EXPECT_EQ(v.z, z);
}

bool sameVec(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Compares two models field by field. The sizes are asserted before each loop because the loop
// indexes both vectors. A failed ASSERT returns from this function alone, and the calling test
// carries on.
void expectSameModel(const Model& a, const Model& b) {
  ASSERT_EQ(a.vertices.size(), b.vertices.size());
  for (size_t i = 0; i < a.vertices.size(); ++i) EXPECT_TRUE(sameVec(a.vertices[i], b.vertices[i])) << i;
  ASSERT_EQ(a.normals.size(), b.normals.size());
  for (size_t i = 0; i < a.normals.size(); ++i) EXPECT_TRUE(sameVec(a.normals[i], b.normals[i])) << i;
  ASSERT_EQ(a.texcoords.size(), b.texcoords.size());
  for (size_t i = 0; i < a.texcoords.size(); ++i) {
    EXPECT_EQ(a.texcoords[i].u, b.texcoords[i].u);
    EXPECT_EQ(a.texcoords[i].v, b.texcoords[i].v);
  }
  ASSERT_EQ(a.faces.size(), b.faces.size());
  for (size_t i = 0; i < a.faces.size(); ++i) {
    EXPECT_EQ(a.faces[i].count, b.faces[i].count);
    EXPECT_EQ(a.faces[i].first, b.faces[i].first);
    EXPECT_TRUE(sameVec(a.faces[i].normal, b.faces[i].normal)) << i;
  }
  EXPECT_EQ(a.vertexIndices, b.vertexIndices);
  EXPECT_EQ(a.normalIndices, b.normalIndices);
  EXPECT_EQ(a.texcoordIndices, b.texcoordIndices);
  EXPECT_EQ(a.flatShading, b.flatShading);
  EXPECT_EQ(a.primitive, b.primitive);
  EXPECT_TRUE(sameVec(a.bboxMin, b.bboxMin));
  EXPECT_TRUE(sameVec(a.bboxMax, b.bboxMax));
}

// The normal and texture coordinate index lists are not looked at here; a test that cares about
// them checks them itself.
void expectEmpty(const Model& m) {
  EXPECT_TRUE(m.vertices.empty());
  EXPECT_TRUE(m.normals.empty());
  EXPECT_TRUE(m.texcoords.empty());
  EXPECT_TRUE(m.faces.empty());
  EXPECT_TRUE(m.vertexIndices.empty());
}

// A file with every kind of line, for the line-ending comparisons.
const char* mixedFile =
    "# made by hand\n"
    "o box\n"
    "mtllib box.mtl\n"
    "v 0 0 0\n"
    "v 1 0 0\n"
    "v 0 1 0\n"
    "\n"
    "vt 0.25 0.75\n"
    "vn 0 0 3\n"
    "g side\n"
    "usemtl red\n"
    "f 1/1/1 2/1/1 3/1/1\n"
    "f 3 2 1\n";

// Puts a carriage return before each line feed, so "v 0 0 0\n" becomes "v 0 0 0\r\n". A last line
// without a line feed stays as it is.
std::string withCrlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Which lines are echoed to standard output, and exactly how.
struct EchoCase {
  const char* text;
  const char* echo;
};

// GoogleTest finds this by argument type and uses it to show the parameter. Going through
// std::string prints the text in quotes with its control characters escaped, so tabs and line ends
// can be seen in a failure message.
void PrintTo(const EchoCase& c, std::ostream* os) { *os << testing::PrintToString(std::string(c.text)); }

class Echo : public testing::TestWithParam<EchoCase> {};

// Besides the echo, this checks that none of the lines stores data, so near misses such as "V 1 2
// 3" and "vx 1 2 3" must not be taken for vertices.
TEST_P(Echo, EchoesExactlyTheUnrecognisedLines) {
  ReadResult r = readText(GetParam().text);
  EXPECT_EQ(r.echo, GetParam().echo);
  expectEmpty(r.model);
}

// Keywords match in full and by case. Lines starting with g, s or u are dropped silently, as are
// blank ones, while a '#' after a space no longer starts a comment. Echoed lines keep their inner
// and trailing white space, and a last line without a line feed gets one: "usemtl d" comes out as
// "usemtl d\n".
INSTANTIATE_TEST_SUITE_P(
    Keywords, Echo,
    testing::Values(EchoCase{"o cow\n", "o cow\n"}, EchoCase{"usemtl purple\n", "usemtl purple\n"},
                    EchoCase{"mtllib cow.mtl\n", "mtllib cow.mtl\n"}, EchoCase{"V 1 2 3\n", "V 1 2 3\n"},
                    EchoCase{"vx 1 2 3\n", "vx 1 2 3\n"}, EchoCase{"F 1 2 3\n", "F 1 2 3\n"},
                    EchoCase{" # not a comment\n", " # not a comment\n"},
                    EchoCase{"o  two\tspaced \t words  \n", "o  two\tspaced \t words  \n"},
                    EchoCase{"# a comment\n", ""}, EchoCase{"#\n", ""}, EchoCase{"g body\n", ""},
                    EchoCase{"s 1\n", ""}, EchoCase{"u x\n", ""}, EchoCase{"s\toff\n", ""}, EchoCase{"\n", ""},
                    EchoCase{"", ""}, EchoCase{" \t  \t\n", ""}, EchoCase{"\r\n", ""},
                    EchoCase{"o a\n# b\ng c\nusemtl d", "o a\nusemtl d\n"}));

TEST(Echo, FlushesAfterEveryEchoedLine) {
  ReadResult r = readText("o a\nv 1 2 3\nmtllib b\n");
  EXPECT_EQ(r.echo, "o a\nmtllib b\n");
  // "o a\n" is 4 characters and "mtllib b\n" 9 more, hence 4 and 13. The vertex line between them
  // causes no flush, and a single flush at the end would record 13 alone.
  EXPECT_EQ(r.flushes, (std::vector<size_t>{4, 13}));
}

// Tabs and runs of blanks separate numbers just as one space does, and numbers beyond those a
// keyword needs are ignored: the 4 of the first vertex and the 9 of the first texture coordinate
// leave no trace.
TEST(Keywords, DataLinesStoreTheirNumbers) {
  Model m = readModel(
      "v 1 2 3 4\n"
      "v\t-1.5\t2e1 \t.25\n"
      "vt 0.5 0.25 9\n"
      "vt\t1 0\n"
      "vn 0 0 2\n"
      "vn 0 0 0\n"
      "vn\t3 0 4\n");
  ASSERT_EQ(m.vertices.size(), 2u);
  expectVec(m.vertices[0], 1, 2, 3);
  expectVec(m.vertices[1], -1.5, 20, 0.25);
  ASSERT_EQ(m.texcoords.size(), 2u);
  EXPECT_EQ(m.texcoords[0].u, 0.5);
  EXPECT_EQ(m.texcoords[0].v, 0.25);
  EXPECT_EQ(m.texcoords[1].u, 1);
  EXPECT_EQ(m.texcoords[1].v, 0);
  ASSERT_EQ(m.normals.size(), 3u);
  expectVec(m.normals[0], 0, 0, 1);
  // A normal of length zero has no direction to scale to, so it is stored as zero and not as the
  // NaNs that dividing by its length would give.
  expectVec(m.normals[1], 0, 0, 0);
  // The components 0.6 and 0.8 have no exact double, and expectVec allows no difference, so the
  // expected value comes from normalize itself.
  Vec3 unit = normalize(3, 0, 4);
  expectVec(m.normals[2], unit.x, unit.y, unit.z);
}

// A line with too few numbers still adds its element, which keeps the numbering of later ones
// intact: a bare "v" is a vertex at the origin. "vn 0 3" is read as 0 3 0 and then scaled to 0 1
// 0.
TEST(Keywords, MissingNumbersCountAsZero) {
  Model m = readModel("v 1 2\nv\nvn 0 3\nvt 0.5\nvt\n");
  ASSERT_EQ(m.vertices.size(), 2u);
  expectVec(m.vertices[0], 1, 2, 0);
  expectVec(m.vertices[1], 0, 0, 0);
  ASSERT_EQ(m.normals.size(), 1u);
  expectVec(m.normals[0], 0, 1, 0);
  ASSERT_EQ(m.texcoords.size(), 2u);
  EXPECT_EQ(m.texcoords[0].u, 0.5);
  EXPECT_EQ(m.texcoords[0].v, 0);
  EXPECT_EQ(m.texcoords[1].u, 0);
  EXPECT_EQ(m.texcoords[1].v, 0);
}

TEST(Keywords, EmptyTextGivesTheInitialModel) {
  Model m;
  // The model is filled with other values first, so the checks below show that readObj resets what
  // it is given even when there is nothing to read.
  m.vertices.push_back({9, 9, 9});
  m.flatShading = false;
  m.primitive = 0;
  m.bboxMin = m.bboxMax = {9, 9, 9};
  std::istringstream in("");
  readObj(in, &m);
  expectEmpty(m);
  EXPECT_TRUE(m.normalIndices.empty());
  EXPECT_TRUE(m.texcoordIndices.empty());
  EXPECT_TRUE(m.flatShading);
  EXPECT_EQ(m.primitive, 9u);
  expectVec(m.bboxMin, 0, 0, 0);
  expectVec(m.bboxMax, 0, 0, 0);
}

// One corner token and the indices it stores.
struct CornerCase {
  const char* token;
  // The expected indices count from zero; -1 stands for a number that is absent or zero.
  int32_t vertex, texcoord, normal;
  // The value of flatShading expected after a file that holds this one corner.
  bool flat;
};

void PrintTo(const CornerCase& c, std::ostream* os) { *os << c.token; }

class Corner : public testing::TestWithParam<CornerCase> {};

TEST_P(Corner, StoresZeroBasedIndices) {
  const CornerCase& c = GetParam();
  Model m = readModel(std::string("f ") + c.token + "\n");
  ASSERT_EQ(m.faces.size(), 1u);
  EXPECT_EQ(m.faces[0].count, 1);
  // Whole lists are compared, so each must hold exactly one entry, even when that entry is -1. The
  // three lists thus stay in step, and one offset into them serves all three.
  EXPECT_EQ(m.vertexIndices, std::vector<int32_t>{c.vertex});
  EXPECT_EQ(m.texcoordIndices, std::vector<int32_t>{c.texcoord});
  EXPECT_EQ(m.normalIndices, std::vector<int32_t>{c.normal});
  EXPECT_EQ(m.flatShading, c.flat);
}

// Each number is stored less one, so 7 becomes 6, and 0 gives the same -1 as a missing number. A
// negative number does not count back from the end: -1 simply becomes -2. A fourth field is
// ignored, and a normal number of 0, as in "1/2/0", leaves flat shading on.
INSTANTIATE_TEST_SUITE_P(Forms, Corner,
                         testing::Values(CornerCase{"7", 6, -1, -1, true}, CornerCase{"7/3", 6, 2, -1, true},
                                         CornerCase{"7//5", 6, -1, 4, false}, CornerCase{"7/3/5", 6, 2, 4, false},
                                         CornerCase{"1/2/3/4", 0, 1, 2, false}, CornerCase{"1/2/0", 0, 1, -1, true},
                                         CornerCase{"/2/3", -1, 1, 2, false}, CornerCase{"0", -1, -1, -1, true},
                                         CornerCase{"-1", -2, -1, -1, true}, CornerCase{"7/", 6, -1, -1, true}));

TEST(Faces, FlatShadingEndsWithTheFirstNormalNumberForGood) {
  Model m = readModel("f 1 2 3\nf 1//1 2//2 3//3\nf 1 2 3\n");
  EXPECT_FALSE(m.flatShading);
  EXPECT_EQ(m.texcoordIndices, std::vector<int32_t>(9, -1));
  // The third face has no normals and stores -1 again, yet flatShading stays false: one real
  // normal number anywhere in the file decides it.
  EXPECT_EQ(m.normalIndices, (std::vector<int32_t>{-1, -1, -1, 0, 1, 2, -1, -1, -1}));
  Model flat = readModel("f 1 2 3\nf 1/1/0 2/2/0 3/3/0\n");
  EXPECT_TRUE(flat.flatShading);
}

// A face's first is the offset of its corners in the index lists, so it equals the sum of the
// counts before it: 0, 4, 4 and 6 for faces of 4, 0, 2 and 3 corners. A bare "f" still makes a
// face, with no corners.
TEST(Faces, CountFirstAndShortFaces) {
  Model m = readModel("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3 1\nf\nf 2 3\nf 3 2 1\n");
  ASSERT_EQ(m.faces.size(), 4u);
  EXPECT_EQ(m.faces[0].count, 4);
  EXPECT_EQ(m.faces[0].first, 0);
  EXPECT_EQ(m.faces[1].count, 0);
  EXPECT_EQ(m.faces[1].first, 4);
  EXPECT_EQ(m.faces[2].count, 2);
  EXPECT_EQ(m.faces[2].first, 4);
  expectVec(m.faces[2].normal, 0, 0, 0);
  EXPECT_EQ(m.faces[3].first, 6);
  EXPECT_EQ(m.vertexIndices, (std::vector<int32_t>{0, 1, 2, 0, 1, 2, 2, 1, 0}));
  EXPECT_EQ(m.normalIndices.size(), 9u);
  EXPECT_EQ(m.texcoordIndices.size(), 9u);
}

TEST(Faces, NormalComesFromTheFirstThreeCorners) {
  Model m = readModel(
      "v 0 0 0\nv 2 0 0\nv 0 2 0\nv 0 0 7\nv 4 0 0\n"
      "f 1 2 3 4\n"   // counter-clockwise seen from +z; the fourth corner is ignored
      "f 3/1 2 1//1\n"  // the other way round
      "f 4 1 2 3\n"
      "f 1 2 5\n");   // collinear
  ASSERT_EQ(m.faces.size(), 4u);
  expectVec(m.faces[0].normal, 0, 0, 1);
  expectVec(m.faces[1].normal, 0, 0, -1);
  // Corners 4, 1 and 2 lie at (0,0,7), (0,0,0) and (2,0,0). The edges from the first, (0,0,-7) and
  // (2,0,-7), have the cross product (0,-14,0), which scales to (0,-1,0).
  expectVec(m.faces[2].normal, 0, -1, 0);
  expectVec(m.faces[3].normal, 0, 0, 0);
}

class MissingPosition : public testing::TestWithParam<const char*> {};

// Three vertices come before the face, and each parameter names fewer than three of them. In the
// last one vertices 4 to 6 do exist by the end of the file, but they follow the face and so do not
// count for its normal.
TEST_P(MissingPosition, GivesAZeroFaceNormal) {
  Model m = readModel(std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\n") + GetParam());
  ASSERT_FALSE(m.faces.empty());
  expectVec(m.faces[0].normal, 0, 0, 0);
  // The corners that name no position are still stored and counted; they are left out of the
  // normal alone.
  EXPECT_EQ(m.faces[0].count, 3);
}

INSTANTIATE_TEST_SUITE_P(Faces, MissingPosition,
                         testing::Values("f -1 2 3\n", "f 1 0 3\n", "f 1 2 4\n", "f /1 2 3\n", "f 1 2 99999\n",
                                         "f 4 5 6\nv 0 0 1\nv 1 0 1\nv 0 1 1\n"));

struct NamedCornersCase {
  const char* face;
  Vec3 normal;
};

// Corners that name no position read so far are passed over: the normal
// comes from the first three that do, in their order, or is zero.
TEST(Faces, NormalComesFromTheFirstThreeCornersThatNamePositions) {
  // In "f 1 5 2 4" the corners used are 1, 2 and 4, at (0,0,0), (2,0,0) and (0,0,7). Their edges
  // give (0,-14,0), hence the normal (0,-1,0).
  const NamedCornersCase cases[] = {
      {"f 1 99 2 3\n", {0, 0, 1}},
      {"f 99 1 0 2 -5 3\n", {0, 0, 1}},
      {"f 3 2 98 1\n", {0, 0, -1}},
      {"f 1 5 2 4\n", {0, -1, 0}},  // 5 is read after the face
      {"f 1 2 99 98\n", {0, 0, 0}},
      {"f 99 1 2\n", {0, 0, 0}},
  };
  for (const NamedCornersCase& c : cases) {
    // A failure inside expectVec is reported at a line of that function, so the trace is what
    // tells which face it belongs to.
    SCOPED_TRACE(c.face);
    // The last vertex line makes position 5 exist, but after the face has been read. Using it
    // would change the normal of the "f 1 5 2 4" case.
    Model m = readModel(std::string("v 0 0 0\nv 2 0 0\nv 0 2 0\nv 0 0 7\n") + c.face + "v 9 9 9\n");
    ASSERT_EQ(m.faces.size(), 1u);
    expectVec(m.faces[0].normal, c.normal.x, c.normal.y, c.normal.z);
  }
}

TEST(Bounds, NoneOneAndMany) {
  Model none = readModel("f 1 2 3\n");
  expectVec(none.bboxMin, 0, 0, 0);
  expectVec(none.bboxMax, 0, 0, 0);
  // With a single vertex both bounds must equal it. A box grown from the origin would give 0 for
  // the smallest x here, not 3.
  Model one = readModel("v 3 -4 5\n");
  expectVec(one.bboxMin, 3, -4, 5);
  expectVec(one.bboxMax, 3, -4, 5);
  Model many = readModel("v 1 5 -2\nv -3 2 0\nv 2 -1 4\n");
  expectVec(many.bboxMin, -3, -1, -2);
  expectVec(many.bboxMax, 2, 5, 4);
}

TEST(Bounds, NanNeverReplacesABound) {
  // Each component is judged by itself: the second vertex has NaN in x and z, yet its y of -5
  // becomes the lower bound.
  Model later = readModel("v 1 2 3\nv nan -5 nan\nv 0 nan 9\n");
  expectVec(later.bboxMin, 0, -5, 3);
  expectVec(later.bboxMax, 1, 2, 9);
  // The first vertex seeds both bounds; a NaN there stays, since no
  // comparison with it succeeds.
  Model first = readModel("v nan 1 1\nv -1 0 0\nv 1 2 2\n");
  EXPECT_TRUE(std::isnan(first.bboxMin.x));
  EXPECT_TRUE(std::isnan(first.bboxMax.x));
  // The NaN spoils its own axis and no other; y and z are still bounded by all three vertices.
  EXPECT_EQ(first.bboxMin.y, 0);
  EXPECT_EQ(first.bboxMax.z, 2);
}

TEST(Lines, LastLineWithoutLineFeedIsRead) {
  Model m = readModel("v 1 2 3\nf 1 1 1");
  EXPECT_EQ(m.faces.size(), 1u);
  // The echo ends in a line feed although the text does not.
  EXPECT_EQ(readText("v 1 2 3\no end").echo, "o end\n");
}

TEST(Lines, CrlfReadsLikeItsLfTwin) {
  ReadResult lf = readText(mixedFile);
  ReadResult crlf = readText(withCrlf(mixedFile));
  // The carriage return counts as part of the line end, so it must not turn up in the echo.
  EXPECT_EQ(crlf.echo, lf.echo);
  EXPECT_EQ(lf.echo, "o box\nmtllib box.mtl\nusemtl red\n");
  expectSameModel(crlf.model, lf.model);
  // Two models that are wrong in the same way would compare equal, so the plain one is also
  // checked for its two faces and for the normal numbers that end flat shading.
  EXPECT_EQ(lf.model.faces.size(), 2u);
  EXPECT_FALSE(lf.model.flatShading);
}

// If the mark were taken as part of the first line, its keyword would not be recognised: the
// opening comment of mixedFile would be echoed, and a vertex in that place would be lost.
TEST(Lines, ByteOrderMarkAtTheStartIsSkipped) {
  ReadResult plain = readText(mixedFile);
  ReadResult marked = readText(std::string("\xEF\xBB\xBF") + mixedFile);
  EXPECT_EQ(marked.echo, plain.echo);
  expectSameModel(marked.model, plain.model);
  // A hex escape takes in every hex digit that follows it. The 'v' is not one, so the last escape
  // ends where it should and the literal needs no splitting.
  ReadResult vertexFirst = readText("\xEF\xBB\xBFv 1 2 3\n");
  EXPECT_EQ(vertexFirst.echo, "");
  ASSERT_EQ(vertexFirst.model.vertices.size(), 1u);
}

// Long lines are read whole, and the line after each is not lost.
class LongLine : public testing::TestWithParam<size_t> {};

TEST_P(LongLine, IsReadWholeAndTheNextLineToo) {
  size_t length = GetParam();
  // Two characters, length - 3 of 'x' and one 'y' make exactly length characters. The differing
  // last one shows that the end of the line arrived too.
  std::string echoed = "o " + std::string(length - 3, 'x') + "y";
  std::string comment = "#" + std::string(length - 1, 'c');
  std::string face = "f";
  int corners = 0;
  // Each corner adds two characters to the single 'f', so the face may end one short of length:
  // 198 gives 98 corners in 197 characters, 2001 gives 1000 in 2001.
  while (face.size() + 2 <= length) {
    face += " 1";
    ++corners;
  }
  ReadResult r = readText(echoed + "\n" + comment + "\nv 1 2 3\n" + face + "\nv 4 5 6\n");
  ASSERT_EQ(echoed.size(), length);
  EXPECT_EQ(r.echo, echoed + "\n");
  ASSERT_EQ(r.model.vertices.size(), 2u);
  expectVec(r.model.vertices[1], 4, 5, 6);
  ASSERT_EQ(r.model.faces.size(), 1u);
  EXPECT_EQ(r.model.faces[0].count, corners);
  EXPECT_EQ(r.model.vertexIndices, std::vector<int32_t>(static_cast<size_t>(corners), 0));
}

// 198 fits the historical line buffer; the others are far beyond it, the
// last one beyond the reader's block size.
INSTANTIATE_TEST_SUITE_P(Lines, LongLine, testing::Values(198, 2001, 5000, 600000));

TEST(Lines, FaceOfAThousandCorners) {
  std::string face = "f";
  // The vertex numbers run 2, 3, 1 and repeat, which is the order 1, 2, 3 begun one later, so the
  // normal still points along +z. The texture numbers go up to 1000 though the file has no "vt"
  // line; they are stored without being looked up.
  for (int i = 1; i <= 1000; ++i) face += " " + std::to_string(i % 3 + 1) + "/" + std::to_string(i);
  Model m = readModel("v 0 0 0\nv 1 0 0\nv 0 1 0\n" + face + "\nv 7 8 9\n");
  ASSERT_EQ(m.faces.size(), 1u);
  EXPECT_EQ(m.faces[0].count, 1000);
  EXPECT_EQ(m.texcoordIndices.back(), 999);
  EXPECT_EQ(m.vertexIndices[0], 1);
  expectVec(m.faces[0].normal, 0, 0, 1);
  ASSERT_EQ(m.vertices.size(), 4u);
  expectVec(m.vertices[3], 7, 8, 9);
}

TEST(LoadObj, ReadsAFileIntoTheGivenModel) {
  std::string name = temporaryFile(mixedFile);
  ASSERT_NE(name, "");
  Model* given = new Model;
  // A vertex left in the given model would make the comparison below fail, so this shows that
  // loadObj replaces the old contents.
  given->vertices.push_back({5, 5, 5});
  testing::internal::CaptureStdout();
  Model* result = loadObj(name.c_str(), given);
  std::string out = testing::internal::GetCapturedStdout();
  // The file is removed before the checks, so a failed one leaves nothing behind.
  std::remove(name.c_str());
  EXPECT_EQ(result, given);
  EXPECT_EQ(out, "o box\nmtllib box.mtl\nusemtl red\n");
  expectSameModel(*result, readModel(mixedFile));
  delete given;
}

// Paths that name no regular file end the process with status -1 (255) after
// one line on standard error. The alarm turns a blocked open into a failure.
// The fast (forking) death-test style keeps the folder made by SetUp.
class Unopenable : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's final name over the X characters, so this has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/varnholt-unopenable-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Opening a fifo for reading waits until someone opens it for writing, which nobody does here.
    ASSERT_EQ(mkfifo((dir_ + "/fifo.obj").c_str(), 0600), 0);
    ASSERT_EQ(symlink((dir_ + "/gone.obj").c_str(), (dir_ + "/dangling.obj").c_str()), 0);
    ASSERT_EQ(mkdir((dir_ + "/folder.obj").c_str(), 0700), 0);
    // A link's relative target is resolved from the folder that holds the link, so "." leads back
    // to the test's own folder, and loop.obj below leads to itself.
    ASSERT_EQ(symlink(".", (dir_ + "/linked-folder.obj").c_str()), 0);
    ASSERT_EQ(symlink("loop.obj", (dir_ + "/loop.obj").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir_ + "/linked-device.obj").c_str()), 0);
  }
  // Removing a link leaves its target alone, so /dev/zero is not touched. The folder itself goes
  // last, because rmdir refuses one that still has entries.
  void TearDown() override {
    for (const char* entry : {"fifo.obj", "dangling.obj", "linked-folder.obj", "loop.obj", "linked-device.obj"})
      std::remove((dir_ + "/" + entry).c_str());
    rmdir((dir_ + "/folder.obj").c_str());
    rmdir(dir_.c_str());
  }
  // Gives absolute parameters unchanged and puts the others into the test's folder.
  std::string path() const {
    std::string p = GetParam();
    return p[0] == '/' ? p : dir_ + "/" + p;
  }
  std::string dir_;
};

// The statement runs in a child process, so both the alarm and the exit stay there. A child ended
// by the alarm dies from a signal and does not count as exiting with 255. Eq compares all of
// standard error, so any extra output fails as well.
TEST_P(Unopenable, EndsTheProcessWithStatusMinusOne) {
  std::string name = path();
  EXPECT_EXIT(
      {
        alarm(10);
        loadObj(name.c_str(), new Model);
      },
      testing::ExitedWithCode(255), testing::Eq("Cannot open file: " + name + " exiting.\n"));
}

INSTANTIATE_TEST_SUITE_P(LoadObj, Unopenable,
                         testing::Values("missing.obj", "folder.obj", "fifo.obj", "dangling.obj", "/dev/zero",
                                         "linked-folder.obj", "loop.obj", "linked-device.obj"));

// A regular file that cannot be read to its end is as unusable as one that
// cannot be opened: reading /proc/self/mem from its start fails, since
// nothing is mapped there.
TEST_F(Unopenable, UnreadableFileEndsTheProcessWithStatusMinusOne) {
  // A TEST_F on this fixture has no parameter, so path(), which calls GetParam, cannot be used;
  // the name is built from dir_ directly.
  std::string name = dir_ + "/mem.obj";
  ASSERT_EQ(symlink("/proc/self/mem", name.c_str()), 0);
  EXPECT_EXIT(loadObj(name.c_str(), new Model), testing::ExitedWithCode(255),
              testing::Eq("Cannot read file: " + name + " exiting.\n"));
  // TearDown does not list this link, and it could not remove the folder while the link is there.
  std::remove(name.c_str());
}

// Lines of text, then a failure of the stream's source (istream sets badbit).
struct FailingBuffer : std::streambuf {
  // The get area points into text_, so the text is moved into the member first and the pointers
  // are taken from there.
  explicit FailingBuffer(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }
  // Called once the text is used up. The istream's reading functions catch the exception and set
  // badbit, without passing it on unless the stream's exception mask asks for that.
  int_type underflow() override { throw std::runtime_error("device gone"); }
  std::string text_;
};

TEST(ReadObj, SaysWhetherTheStreamWasReadToItsEnd) {
  std::string lines;
  for (int i = 0; i < 10000; ++i) lines += "v 1 2 3\n";
  FailingBuffer failing(lines);
  std::istream failingIn(&failing);
  std::istringstream goodIn(lines);
  Model m;
  EXPECT_FALSE(readObj(failingIn, &m));
  EXPECT_TRUE(readObj(goodIn, &m));
  // Both reads go into the same model, and the count is 10000 rather than more, so the second read
  // did not add to what the failed one left.
  EXPECT_EQ(m.vertices.size(), 10000u);
}

#if defined(__SANITIZE_ADDRESS__)
// A constant instead of an #if around the tests, so that they are compiled in either build and
// skipped at run time.
const bool addressSanitizer = true;
#else
const bool addressSanitizer = false;
#endif

// Reads the file with room for only this much more address space.
Model* loadWithRoom(const char* name, rlim_t room) {
  // The limit is not lifted again, so this belongs inside EXPECT_EXIT, where it dies with the
  // child process.
  limitAddressSpaceToRoom(room);
  return loadObj(name, new Model);
}

// A mesh whose Model (some 44 MB) does not fit into 32 MB more than the
// process holds: one message, no abort.
TEST(LoadObj, TooLittleMemoryEndsTheProcessWithStatusMinusOne) {
  if (addressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory leaves no address space to limit";
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  for (int i = 0; i < 1000000; ++i) text += "f 1 2 3\n";
  std::string name = temporaryFile(text);
  ASSERT_NE(name, "");
  EXPECT_EXIT(loadWithRoom(name.c_str(), rlim_t(32) << 20), testing::ExitedWithCode(255),
              testing::Eq("Not enough memory to read file: " + name + " exiting.\n"));
  std::remove(name.c_str());
}

// A file of 64 MiB, too large to be counted whole before it is read, dense
// with faces around the places its counts are sampled and holding comments
// in between. Its counts are overestimated some twentyfold (700 MB), which
// does not fit into 160 MB more than the process holds; the mesh itself
// (some 45 MB) does, and is read, reserved at its counted size.
TEST(LoadObj, AFileWhoseEstimateDoesNotFitIsCountedWhole) {
  if (addressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory leaves no address space to limit";
  const size_t size = 64 << 20, sample = 64 << 10, line = 64;
  // With the '#' and the line feed each comment is 64 characters, and 64 MiB is a multiple of
  // that. The text therefore ends on a whole line, and each multiple of 64 is the start of one.
  std::string comment(line - 1, ' ');
  comment[0] = '#';
  comment += '\n';
  std::string text;
  text.reserve(size);
  while (text.size() < size) text += comment;
  const std::string vertices = "v 0 0 0\nv 1 0 0\nv 0 1 0\n", face = "f 1 2 3\n";
  // The 24 characters of the vertices cover the start of the first comment; the faces placed from
  // there on cover the rest of it.
  text.replace(0, vertices.size(), vertices);
  size_t faces = 0;
  for (size_t i = 0; i < 64; ++i) {
    // The samples' places, widened by 8 KiB each way and cut to whole lines.
    size_t at = (size - sample) / 63 * i;
    // For the first sample at is 0, and at - 8192 would wrap round to a huge size_t, so that run
    // starts right after the vertices.
    size_t begin = i == 0 ? vertices.size() : (at - 8192) / line * line;
    // The last sample widened by 8 KiB would reach past the end of the text, hence the min. A run
    // in the middle spans 81920 characters, which is 10240 faces.
    size_t end = std::min(size, (at + sample + 8192) / line * line);
    // A face is 8 characters, and the length of each run is a multiple of 8, so the faces fill it
    // without cutting into the next comment. Replacing like with like keeps the text's size, and
    // faces counts what the reader must find.
    for (size_t p = begin; p < end; p += face.size(), ++faces) text.replace(p, face.size(), face);
  }
  std::string name = temporaryFile(text);
  ASSERT_NE(name, "");
  // The model exists only in the child, so the checks run there and report through the exit
  // status. A capacity equal to the number of faces shows that the exact count was reserved,
  // neither the estimate nor a size reached by growing.
  EXPECT_EXIT(
      {
        Model* m = loadWithRoom(name.c_str(), rlim_t(160) << 20);
        bool counted = m->faces.size() == faces && m->faces.capacity() == faces;
        std::exit(counted && m->vertices.size() == 3 && m->vertexIndices.size() == 3 * faces ? 0 : 1);
      },
      testing::ExitedWithCode(0), testing::Eq(""));
  std::remove(name.c_str());
}

}  // namespace
