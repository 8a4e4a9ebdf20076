// libFuzzer target: any bytes as an OBJ file, fitted by the fitting tool's
// fitObj into a folder of the fuzzer's own. A fit that fails although the
// file has a "v" line, or succeeds although it has none, is a finding, and
// so is a copy that differs from the original otherwise than the tool
// promises: read with the viewer's reader it must hold the original's mesh
// with every finite coordinate moved and scaled by one map (the box of
// finite coordinates centred on the origin, its longest side 6.9), to the
// tool's precision, and every other value as it was; fitted again it must
// stay where it is; and its bytes must be the original's but for the
// characters that the number reading takes of a position's first three
// numbers, the numbers added where a line lacks them, and the digits and
// signs of face lines. The byte check takes the numbers' characters with
// strtod, on its own, not as the tool does.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "fit/fit.h"
#include "geom/geom.h"
#include "support/temporary_file.h"

namespace {

namespace fs = std::filesystem;

// Unrecognised lines are echoed; the echo still runs but goes nowhere.
class DiscardBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

DiscardBuffer discard;

std::string folder;    // the process's own, removed at its exit
int reportFd = -1;     // standard error as it was, for the findings
int nullFd = -1;       // where the tool's own failure messages go

[[noreturn]] void fail(const std::string& what) {
  std::string line = "fit_fuzzer: " + what + "\n";
  if (write(reportFd, line.data(), line.size()) < 0) abort();
  abort();
}

void removeFolder() { fs::remove_all(folder); }

// Made by the first input that a process runs (in fork mode the parent
// runs none), in TMPDIR, which fuzz/run.sh points into the build folder.
void makeFolder() {
  const char* temporary = getenv("TMPDIR");
  std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/fit_fuzzer-XXXXXX";
  if (!mkdtemp(pattern.data())) fail("cannot make a folder in " + pattern);
  folder = pattern;
  atexit(removeFolder);
}

Model readModel(const std::string& text) {
  std::istringstream in(text);
  Model m;
  readObj(in, &m);
  return m;
}

// ---- the mesh ----

// The box of the finite coordinates, axis by axis.
struct Box {
  double lo[3], hi[3];
  bool seen[3];
};

Box boxOf(const Model& m) {
  Box b{};
  for (const Vec3& v : m.vertices)
    for (int k = 0; k < 3; ++k) {
      double x = (&v.x)[k];
      if (!std::isfinite(x)) continue;
      if (!b.seen[k] || x < b.lo[k]) b.lo[k] = x;
      if (!b.seen[k] || x > b.hi[k]) b.hi[k] = x;
      b.seen[k] = true;
    }
  return b;
}

bool sameValue(double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; }

// How far the tool's doubles may leave a fitted coordinate from the exact
// value: seven roundings of numbers up to 3.45 (docs/your-own-mesh.md),
// and one more for what the long doubles below round.
const long double tolerance = 8 * 0x1p-53L * 3.45L;

// Where the map takes x on axis k: the low corner and then half the side
// taken off, in long doubles, whose 64 bits and wider exponents leave the
// exact value a thousand times closer than the tolerance, without
// overflowing or going subnormal for any double.
long double exactlyFitted(double x, int k, const Box& b) {
  long double longest = 0;
  for (int j = 0; j < 3; ++j)
    if (b.seen[j]) longest = std::max(longest, static_cast<long double>(b.hi[j]) - b.lo[j]);
  long double side = static_cast<long double>(b.hi[k]) - b.lo[k];
  long double moved = (static_cast<long double>(x) - b.lo[k]) - side / 2;
  return longest > 0 ? moved / (longest / 2) * static_cast<long double>(fittedSize / 2) : moved;
}

// Each finite coordinate where the map takes it, within the tolerance;
// every other one as it was.
void checkPositions(const Model& in, const Model& out, const char* what) {
  Box b = boxOf(in);
  for (size_t i = 0; i < in.vertices.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      double x = (&in.vertices[i].x)[k], y = (&out.vertices[i].x)[k];
      if (!std::isfinite(x)) {
        if (!sameValue(x, y)) fail(std::string("a coordinate that is not finite changed") + what);
        continue;
      }
      if (!(std::fabs(y - exactlyFitted(x, k, b)) <= tolerance)) fail(std::string("a coordinate fitted wrongly") + what);
    }
}

// A corner that named an element names it still; one that named nothing
// (a relative number, then resolved) names nothing or an element that is.
void checkCorners(const std::vector<int32_t>& in, const std::vector<int32_t>& out, size_t count) {
  for (size_t i = 0; i < in.size(); ++i) {
    if (out[i] == in[i]) continue;
    if (in[i] >= 0 || out[i] < 0 || static_cast<size_t>(out[i]) >= count) fail("a corner changed");
  }
}

void checkMesh(const Model& in, const Model& out) {
  if (out.vertices.size() != in.vertices.size()) fail("another number of positions");
  checkPositions(in, out, "");
  if (out.normals.size() != in.normals.size() || out.texcoords.size() != in.texcoords.size())
    fail("another number of normals or texture coordinates");
  for (size_t i = 0; i < in.normals.size(); ++i)
    for (int k = 0; k < 3; ++k)
      if (!sameValue((&in.normals[i].x)[k], (&out.normals[i].x)[k])) fail("a normal changed");
  for (size_t i = 0; i < in.texcoords.size(); ++i)
    if (!sameValue(in.texcoords[i].u, out.texcoords[i].u) || !sameValue(in.texcoords[i].v, out.texcoords[i].v))
      fail("a texture coordinate changed");
  if (out.faces.size() != in.faces.size() || out.vertexIndices.size() != in.vertexIndices.size())
    fail("other faces");
  for (size_t i = 0; i < in.faces.size(); ++i)
    if (out.faces[i].count != in.faces[i].count || out.faces[i].first != in.faces[i].first) fail("a face changed");
  checkCorners(in.vertexIndices, out.vertexIndices, in.vertices.size());
  checkCorners(in.texcoordIndices, out.texcoordIndices, in.texcoords.size());
  checkCorners(in.normalIndices, out.normalIndices, in.normals.size());
}

// ---- the bytes ----

// The lines, split at line feeds, without them.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t feed; (feed = text.find('\n', at)) != std::string::npos; at = feed + 1)
    lines.push_back(text.substr(at, feed - at));
  lines.push_back(text.substr(at));
  return lines;
}

// How much of a line the viewer's tokens see: up to a NUL, and short of
// a carriage return before the line feed.
size_t seenLength(const std::string& line, bool beforeLineFeed) {
  size_t length = line.size();
  if (beforeLineFeed && length > 0 && line[length - 1] == '\r') --length;
  return std::min(length, line.find('\0'));
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The blank- and tab-separated tokens of line[0, seen), as [begin, end).
std::vector<std::pair<size_t, size_t>> tokensOf(const std::string& line, size_t seen) {
  std::vector<std::pair<size_t, size_t>> tokens;
  for (size_t at = 0;;) {
    while (at < seen && isBlank(line[at])) ++at;
    if (at == seen) return tokens;
    size_t begin = at;
    while (at < seen && !isBlank(line[at])) ++at;
    tokens.push_back({begin, at});
  }
}

// strtod's reading of a token: its value, and the characters it takes.
struct Taken {
  double value;
  size_t begin, end;  // in the line; empty when none
};

Taken takenOf(const std::string& line, std::pair<size_t, size_t> token) {
  std::string text = line.substr(token.first, token.second - token.first);
  char* stop;
  double value = strtod(text.c_str(), &stop);
  size_t end = static_cast<size_t>(stop - text.c_str()), begin = 0;
  while (begin < end && isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  if (end == 0) begin = 0;
  return {value, token.first + begin, token.first + end};
}

// A "v" line with the characters of its first three numbers removed, and
// in the copy also the numbers added with the blank before them.
std::string withoutPosition(const std::string& line, bool beforeLineFeed, const std::string* original) {
  size_t seen = seenLength(line, beforeLineFeed);
  std::vector<std::pair<size_t, size_t>> tokens = tokensOf(line, seen), originalTokens;
  if (original) originalTokens = tokensOf(*original, seenLength(*original, beforeLineFeed));
  std::string rest;
  size_t at = 0;
  for (size_t k = 1; k < 4 && k < tokens.size(); ++k) {
    Taken t = takenOf(line, tokens[k]);
    if (!std::isfinite(t.value)) continue;
    bool added = original && k >= originalTokens.size();
    size_t cutFrom = added ? tokens[k].first - 1 : t.begin;
    rest += line.substr(at, cutFrom - at);
    at = t.end;
  }
  return rest + line.substr(at);
}

// Face lines with their digits and minus signs removed.
std::string withoutNumbers(std::string line) {
  line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '-' || (c >= '0' && c <= '9'); }),
             line.end());
  return line;
}

void checkBytes(std::string in, std::string out) {
  const std::string mark = "\xEF\xBB\xBF";
  if (in.compare(0, 3, mark) == 0) {
    if (out.compare(0, 3, mark) != 0) fail("the byte-order mark lost");
    in.erase(0, 3);
    out.erase(0, 3);
  }
  std::vector<std::string> inLines = linesOf(in), outLines = linesOf(out);
  if (inLines.size() != outLines.size()) fail("another number of line feeds");
  for (size_t i = 0; i < inLines.size(); ++i) {
    const std::string &a = inLines[i], &b = outLines[i];
    bool beforeLineFeed = i + 1 < inLines.size();
    std::vector<std::pair<size_t, size_t>> tokens = tokensOf(a, seenLength(a, beforeLineFeed));
    std::string keyword = tokens.empty() || a[0] == '#' ? "" : a.substr(tokens[0].first, tokens[0].second - tokens[0].first);
    bool same;
    if (keyword == "v")
      same = withoutPosition(a, beforeLineFeed, nullptr) == withoutPosition(b, beforeLineFeed, &a);
    else if (keyword == "f")
      same = withoutNumbers(a) == withoutNumbers(b);
    else
      same = a == b;
    if (!same) fail("line " + std::to_string(i + 1) + " changed otherwise than fitted");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The tool's messages on failures that the fuzzer expects go nowhere;
  // sanitizer reports and the fuzzer's findings keep standard error.
  reportFd = dup(2);
  nullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(reportFd)));
  std::cout.rdbuf(&discard);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (folder.empty()) makeFolder();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string in = folder + "/in.obj", out = folder + "/out.obj";
  std::ofstream(in, std::ios::binary) << text;
  fs::remove(out);
  dup2(nullFd, 2);
  int status = fitObj(in.c_str(), out.c_str());
  dup2(reportFd, 2);
  Model original = readModel(text);
  if (status != (original.vertices.empty() ? 1 : 0)) fail("fitObj gave status " + std::to_string(status));
  if (status != 0) {
    if (fs::exists(out)) fail("a failed fit left an output");
    return 0;
  }
  std::string copy = fileText(out);
  Model fitted = readModel(copy);
  checkMesh(original, fitted);
  checkBytes(text, copy);
  // Fitted again, the copy stays where it is: its box is centred and 6.9
  // long already.
  dup2(nullFd, 2);
  status = fitObj(out.c_str(), out.c_str());
  dup2(reportFd, 2);
  if (status != 0) fail("fitting the copy gave status " + std::to_string(status));
  checkPositions(fitted, readModel(fileText(out)), " when the copy was fitted again");
  return 0;
}
