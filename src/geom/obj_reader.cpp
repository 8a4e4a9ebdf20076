// OBJ reader: fills a Model from the subset of the Wavefront OBJ text format
// that the viewer understands (v, vn, vt, f; g, s, u ignored; anything else
// echoed). The text comes line by line from the line source (line_source.h)
// and is cut into tokens in place (obj_tokens.h). Each array of the Model is
// allocated once before it is filled: at its final size, from a first pass
// that counts the elements, for a seekable stream or a file under 16 MiB; for
// a larger file with room estimated from samples of it.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

#include "app/gl.h"
#include "geom/geom.h"
#include "geom/line_source.h"
#include "geom/obj_tokens.h"

namespace {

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

// Of an array just reserved, only the first filled elements, those surely
// written, are backed by huge pages (see adviseHugePages): a huge page that
// the array ends in would be taken whole, up to 2 MiB more than the array
// holds.
template <typename T>
void reserveFor(std::vector<T>& array, size_t count, double sure) {
  array.reserve(count);
  size_t filled = std::min(static_cast<size_t>(static_cast<double>(count) * sure), array.capacity());
  adviseHugePages(array.data(), filled * sizeof(T));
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
  std::_Exit(-1);
}

bool readObj(std::istream& in, Model* model) {
  TextInput input{-1, &in, 0, wholeFile, -1};
  return readText(input, model);
}

Model* loadObj(const char* fileName, Model* model) {
  TextInput input = openRegularFile(fileName);
  if (input.fd < 0) refuseFile("Cannot open file: ", fileName);
  bool complete;
  try {
    complete = readText(input, model);
  } catch (const std::bad_alloc&) {
    closeInput(input);
    *model = Model{};
    refuseFile("Not enough memory to read file: ", fileName);
  }
  closeInput(input);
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
