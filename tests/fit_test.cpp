// The fitting tool, run as a user runs it: small OBJ files fitted into a
// folder of the test's own, the copies read back with the viewer's reader
// (their box, their numbers, their faces) and compared byte for byte where
// they must be kept; the command line, and the failures with their messages,
// leaving the old output as it was and no temporary file behind.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geom/geom.h"
#include "support/e2e_support.h"
#include "support/program.h"
#include "support/temporary_file.h"

namespace {

namespace fs = std::filesystem;

struct FitRun {
  int status;
  std::string out;
  std::string err;
};

// How a run starts beyond its arguments, and what the test does meanwhile.
struct FitStart {
  rlim_t fileSizeLimit = 0;               // the most it may write to a file, as under ulimit -f; 0 for no limit
  std::vector<int> ignoredSignals;        // ignored when it starts, as nohup ignores SIGHUP
  std::vector<std::string> environment;   // "NAME=VALUE", added to the test's own
  // Called with the tool's process each time it writes a byte into the
  // descriptor that VARNHOLT_FAULT_NOTIFY names in its environment.
  std::function<void(pid_t)> onNotice;
};

// Runs the tool with args, its output and error read through pipes.
FitRun runFit(const std::vector<std::string>& args, const FitStart& start = {}) {
  int out[2], err[2], notice[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(notice, O_CLOEXEC) != 0)
    return {-1, "", "pipe failed"};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The notice pipe is handed on by number, so it must survive the exec.
    fcntl(notice[1], F_SETFD, 0);
    // The signals as a shell's foreground command gets them, whatever this
    // test was started with.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) signal(s, SIG_DFL);
    for (int s : start.ignoredSignals) signal(s, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (start.fileSizeLimit) {
      rlimit limit{start.fileSizeLimit, start.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    for (const std::string& v : start.environment) putenv(const_cast<char*>(v.c_str()));
    std::string notify = "VARNHOLT_FAULT_NOTIFY=" + std::to_string(notice[1]);
    putenv(notify.data());
    execProgram(programUnderTest(FIT_BINARY, "varnholt-fit"), args);
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  close(notice[1]);
  FitRun run{-1, "", ""};
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {notice[0], POLLIN, 0}};
  std::string noticed;
  std::string* texts[3] = {&run.out, &run.err, &noticed};
  // Under Wine a Windows service that the tool's start started may hold its
  // output open long after the tool has ended: there the tool's end, once
  // all it wrote is read, is the end of its output.
  int status = 0;
  bool ended = false;
  for (int open = 3; open > 0;) {
    if (underWine() && !ended) ended = waitpid(pid, &status, WNOHANG) == pid;
    int ready = poll(fds, 3, ended ? 0 : underWine() ? 20 : -1);
    if (ready == 0 && ended) break;
    if (ready <= 0) continue;
    for (int i = 0; i < 3; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        texts[i]->append(chunk, static_cast<size_t>(n));
        if (i == 2 && start.onNotice) start.onNotice(pid);
        continue;
      }
      close(fds[i].fd);
      fds[i].fd = -1;
      --open;
    }
  }
  if (!ended) waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = linuxLineEnds(run.out);
  run.err = linuxLineEnds(run.err);
  return run;
}

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Everything in the folder, below it too.
std::set<fs::path> filesIn(const fs::path& folder) {
  std::set<fs::path> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) files.insert(entry.path());
  return files;
}

Model readModel(const std::string& text) {
  Model m;
  std::istringstream in(text);
  testing::internal::CaptureStdout();  // the reader echoes what it does not use
  readObj(in, &m);
  testing::internal::GetCapturedStdout();
  return m;
}

// A folder of the test's own, removed with all it holds.
class Fit : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varnholt-fit-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Fits text and returns the copy; "" (and a failure) if the run failed.
  std::string fitted(const std::string& text) {
    writeFile(dir_ / "in.obj", text);
    FitRun run = runFit({(dir_ / "in.obj").string(), (dir_ / "out.obj").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    return run.status == 0 ? fileText(dir_ / "out.obj") : "";
  }

  fs::path dir_;
};

// ---- the fixtures ----

// The lines of a text, each with its line end ("\n" or "\r\n"), the last
// one also without.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t feed = text.find('\n', at);
    size_t end = feed == std::string::npos ? text.size() : feed + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// The copy byte for byte, shown with its escapes where it is short enough
// to read; of a long one only the sizes are told.
testing::AssertionResult isTheCopy(const std::string& copy, const std::string& expected) {
  if (copy == expected) return testing::AssertionSuccess();
  if (copy.size() < 200)
    return testing::AssertionFailure() << testing::PrintToString(copy) << " instead of "
                                       << testing::PrintToString(expected);
  return testing::AssertionFailure() << "the copy differs; its size is " << copy.size() << ", not " << expected.size();
}

bool isVertexLine(const std::string& line) {
  size_t start = line.find_first_not_of(" \t");
  return start != std::string::npos && line[start] == 'v' &&
         (start + 1 == line.size() || std::string(" \t\r\n").find(line[start + 1]) != std::string::npos);
}

// What a "v" line holds after its first three numbers (or after its last,
// when it has fewer), as it stands.
std::string afterThreeNumbers(const std::string& line) {
  const char* space = " \t\r\n";
  size_t at = line.find('v') + 1;
  for (int k = 0; k < 3; ++k) {
    size_t start = line.find_first_not_of(space, at);
    if (start == std::string::npos) break;
    at = std::min(line.find_first_of(space, start), line.size());
  }
  return line.substr(at);
}

struct FitCase {
  const char* name;
  std::string text;
  const char* absolute = nullptr;  // the same file with absolute numbers, where it has relative ones
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

// Corner numbers and the lines that they count back from: relative ones of
// every form, absolute ones among them, elements added between the faces.
const char* relativeFaces =
    "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvn 0 0 1\n"
    "f -3 -2 -1\n"
    "f -3/-2 -2/-1 -1/1\n"
    "f -3//-1 2//1 -1//-1\n"
    "f 1/-2/-1 -2/2/1 -1/-1/-1\n"
    "v 0 0 5\nvt 0.5 0.5\nvn 1 0 0\n"
    "f -4/-3/-2 -1/-1/-1 2/-2/1\r\n"
    "f\t-1x/-3y\t-2/ 1\n";
const char* absoluteFaces =
    "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvn 0 0 1\n"
    "f 1 2 3\n"
    "f 1/1 2/2 3/1\n"
    "f 1//1 2//1 3//1\n"
    "f 1/1/1 2/2/1 3/2/1\n"
    "v 0 0 5\nvt 0.5 0.5\nvn 1 0 0\n"
    "f 1/1/1 4/3/2 2/2/1\r\n"
    "f\t4x/1y\t3/ 1\n";

class Fixture : public Fit, public testing::WithParamInterface<FitCase> {};

// The copy, read with the viewer's reader, holds the same elements and
// faces as the file written with absolute numbers; each finite coordinate
// has moved and scaled as one uniform map takes the box's centre to the
// origin and its longest side to 6.9, and every other one is what it was. A
// fitted number is a few roundings of a value up to 3.45 from exact (its
// last bit is 4.4e-16).
TEST_P(Fixture, IsCentredSixPointNineLongAndOtherwiseKept) {
  const std::string text = GetParam().text, absolute = GetParam().absolute ? GetParam().absolute : text;
  std::string copy = fitted(text);
  Model in = readModel(absolute), out = readModel(copy);

  double lo[3], hi[3], longest = 0;
  for (int k = 0; k < 3; ++k) {
    lo[k] = INFINITY;
    hi[k] = -INFINITY;
    for (const Vec3& v : in.vertices) {
      double x = (&v.x)[k];
      if (!std::isfinite(x)) continue;
      lo[k] = std::min(lo[k], x);
      hi[k] = std::max(hi[k], x);
    }
    if (lo[k] <= hi[k]) longest = std::max(longest, hi[k] - lo[k]);
  }
  double scale = longest > 0 ? 6.9 / longest : 1;
  const double tolerance = 1e-14;
  ASSERT_EQ(out.vertices.size(), in.vertices.size());
  double outLo[3] = {INFINITY, INFINITY, INFINITY}, outHi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (size_t i = 0; i < in.vertices.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      double x = (&in.vertices[i].x)[k], y = (&out.vertices[i].x)[k];
      SCOPED_TRACE(testing::Message() << "vertex " << i << " axis " << k);
      if (!std::isfinite(x)) {
        EXPECT_TRUE(std::isnan(x) ? std::isnan(y) : y == x) << y;
        continue;
      }
      EXPECT_NEAR(y, (x - (lo[k] + hi[k]) / 2) * scale, tolerance);
      outLo[k] = std::min(outLo[k], y);
      outHi[k] = std::max(outHi[k], y);
    }
  double outLongest = 0;
  for (int k = 0; k < 3; ++k) {
    if (outLo[k] > outHi[k]) continue;
    outLongest = std::max(outLongest, outHi[k] - outLo[k]);
    EXPECT_NEAR((outLo[k] + outHi[k]) / 2, 0, tolerance) << "centre, axis " << k;
  }
  EXPECT_NEAR(outLongest, longest > 0 ? 6.9 : 0, 2 * tolerance);

  EXPECT_EQ(out.vertexIndices, in.vertexIndices);
  EXPECT_EQ(out.texcoordIndices, in.texcoordIndices);
  EXPECT_EQ(out.normalIndices, in.normalIndices);
  EXPECT_EQ(out.flatShading, in.flatShading);
  ASSERT_EQ(out.faces.size(), in.faces.size());
  for (size_t i = 0; i < in.faces.size(); ++i) {
    EXPECT_EQ(out.faces[i].count, in.faces[i].count) << "face " << i;
    EXPECT_EQ(out.faces[i].first, in.faces[i].first) << "face " << i;
  }
  ASSERT_EQ(out.normals.size(), in.normals.size());
  ASSERT_EQ(out.texcoords.size(), in.texcoords.size());

  // Byte for byte: every line but the positions, and what follows a
  // position's three numbers, with its line end.
  std::vector<std::string> inLines = linesOf(absolute), outLines = linesOf(copy);
  ASSERT_EQ(outLines.size(), inLines.size());
  for (size_t i = 0; i < inLines.size(); ++i) {
    if (isVertexLine(inLines[i]))
      EXPECT_EQ(afterThreeNumbers(outLines[i]), afterThreeNumbers(inLines[i])) << "line " << i;
    else
      EXPECT_EQ(outLines[i], inLines[i]) << "line " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, Fixture,
    testing::Values(
        FitCase{"thousandTimesTheSizeFarOff",
                "# a box 2000 x 1000 x 500, its centre at (1e6, -2e5, 3e7)\n"
                "v 999000 -200500 29999750\nv 1001000 -199500 30000250\nv 999000 -199500 30000000\n"
                "v 1000500 -200000 29999750\nvn 0 0 1\nvt 0 1\nf 1/1/1 2/1/1 3/1/1\nf 2 3 4\n"},
        FitCase{"flatInZ", "v -50 10 4\nv 150 10 4\nv 150 90 4\nv -50 90 4\nf 1 2 3 4\n"},
        FitCase{"onePoint", "v 5 -6 7\nf 1 1 1\n"},
        FitCase{"notFinite",
                "v NaN 1 2\nv 3 inf 4\nv -inf -nan 1e999\nv 10 20 30\nv 0 0 nan\nf 1 2 3 4\n"},
        FitCase{"missingNumbers", "v 1 2\nv\nv 4 5 6\nv 7 8\r\nf 1 2 3\n"},
        FitCase{"crlfAndLfMixed",
                "\xEF\xBB\xBF# marked\r\nv 0 0 0\r\nv 2 0 0\r\nv 0 1 0\nvn 0 0 1\r\nf 1//1 2//1 3//1\r\no last"},
        FitCase{"weightsAndColours",
                "v 1 2 3 0.5\nv\t4  5\t6   1.0  \nv 7 8 9 0.25 0.5 0.75\nv -1 -2 -3\t1 0 0 \r\nf 1 2 3 4\n"},
        FitCase{"commentsAndUnknownLines",
                "# exported\nmtllib m.mtl\no thing\ng part\ns off\nusemtl red\n\n \t\n # not a comment\n"
                "V 1 2 3\nvp 0.5 0.5\nv 1 1 1\nv -1 -1 -1\nl -2 -1\np -1\ncurv 0 1 -1 -2\nf 1 2 1\n"},
        FitCase{"relativeFaces", relativeFaces, absoluteFaces}),
    [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// Non-finite coordinates are written back as they stood, and a single
// point lands on the origin, no scale applied.
TEST_F(Fit, KeepsNonFiniteNumbersAsWrittenAndMovesAPointToTheOrigin) {
  EXPECT_EQ(linesOf(fitted("v -inf -nan 1e999 1\nv NaN 1 2\nv 0 3 4\n"))[0], "v -inf -nan 1e999 1\n");
  EXPECT_EQ(linesOf(fitted("v NaN 1 2\nv 0 3 4\n"))[0], "v NaN -3.45 -3.45\n");
  EXPECT_EQ(fitted("v 1e300 -7 0.125\n"), "v 0 0 0\n");
}

// Relative numbers that name nothing, and numbers that are not relative,
// stay as they are.
TEST_F(Fit, KeepsNumbersThatNameNothing) {
  EXPECT_EQ(fitted("v 1 2 3\nv 4 5 6\nf -3 -5 -2147483648 -99999999999 -1/-1/-1 0 -0 +1 -\n"),
            "v -3.45 -3.45 -3.45\nv 3.45 3.45 3.45\nf -3 -5 -2147483648 -99999999999 2/-1/-1 0 -0 +1 -\n");
}

// The viewer's line source keeps at most 16 MiB of a line and stops its text
// at a NUL; the copy still holds every byte. A last line without a line feed
// keeps its carriage return, for the viewer as here: "v\r" is no "v" line.
TEST_F(Fit, CopiesLinesLongerThanTheReaderKeepsAndTextPastANul) {
  const std::string gap(17 << 20, ' ');
  const std::string longName = "o " + std::string((16 << 20) - 3, 'x') + "\ryz\r\n";
  std::string text = "v 1 2 3" + gap + "0.5\n" + longName + std::string("v 4 5 6\0 7 8\r\n", 14) +
                     std::string("f -1\0 -9\n", 9) + std::string("o a\0b\nv\r", 8);
  std::string expected = "v -3.45 -3.45 -3.45" + gap + "0.5\n" + longName +
                         std::string("v 3.45 3.45 3.45\0 7 8\r\n", 23) + std::string("f 2\0 -9\n", 8) +
                         std::string("o a\0b\nv\r", 8);
  EXPECT_TRUE(isTheCopy(fitted(text), expected));
}

// Where the tool's arithmetic may leave a fitted coordinate: a few
// roundings of numbers up to 3.45 (docs/your-own-mesh.md).
const double fitTolerance = 8 * 0x1p-53 * 3.45;

// Every finite position of a copy, fitted again, is where it was but for
// that rounding: the copy's box is centred and 6.9 long already.
testing::AssertionResult fitsAgainToItself(const std::string& copy, const std::string& again) {
  Model first = readModel(copy), second = readModel(again);
  if (first.vertices.size() != second.vertices.size()) return testing::AssertionFailure() << "other positions";
  for (size_t i = 0; i < first.vertices.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      double a = (&first.vertices[i].x)[k], b = (&second.vertices[i].x)[k];
      if (std::isfinite(a) && !(std::fabs(a - b) <= fitTolerance))
        return testing::AssertionFailure() << "vertex " << i << " axis " << k << ": " << a << " became " << b;
    }
  return testing::AssertionSuccess();
}

struct ExactCase {
  const char* name;
  std::string text;
  std::string copy;  // the whole copy, byte for byte
};

// One hundred positions at x = 0 and x = 2 by turns, and as they are fitted.
std::string pointsAtZeroAndTwo(bool fitted) {
  std::string points;
  for (int i = 0; i < 100; ++i) points += i % 2 ? (fitted ? "v 3.45 0 0\n" : "v 2 0 0\n") : (fitted ? "v -3.45 0 0\n" : "v 0 0 0\n");
  return points;
}

// The box, its centre and its scale exact whatever the box (subnormal, or
// tiny beside its distance from the origin); an added number right after
// the number before it, ahead of a carriage return and of the blanks that
// run past the viewer's 16 MiB cut; and a line that is as long as the cut
// or longer fitted when the viewer reads the copy's line as it reads the
// line. Each copy, fitted again, stays where it is.
TEST_F(Fit, WritesWhatTheViewerReadsInEveryCorner) {
  const std::string blanks(size_t(1) << 24, ' '), points = pointsAtZeroAndTwo(false),
                    fittedPoints = pointsAtZeroAndTwo(true);
  const ExactCase cases[] = {
      {"a box of the smallest subnormal size", "v 0 0 0\nv 5e-324 0 0\n", "v -3.45 0 0\nv 3.45 0 0\n"},
      {"a box of three subnormal steps", "v 0 0 0\nv 1.5e-323 0 0\n", "v -3.45 0 0\nv 3.45 0 0\n"},
      {"subnormal bounds either side of 0", "v -5e-324 0 0\nv 1e-320 0 0\n", "v -3.45 0 0\nv 3.45 0 0\n"},
      {"a side tiny beside its offset", "v 1 0 0\nv 1.0000000000000002 0 0\n", "v -3.45 0 0\nv 3.45 0 0\n"},
      {"a number added before CR CR LF", "v 2 2\r\r\nv 0 0 0\n", "v 3.45 3.45 0\r\r\nv -3.45 -3.45 0\n"},
      {"a number added before the last line's CR", "v 0 0 0\nv 2 2\r", "v -3.45 -3.45 0\nv 3.45 3.45 0\r"},
      {"three numbers added before blanks past the cut", "v" + blanks + "\nv 1 1 1\n",
       "v -3.45 -3.45 -3.45" + blanks + "\nv 3.45 3.45 3.45\n"},
      {"two numbers added before blanks past the cut", "v 1" + blanks + "\nv 1 1 1\n",
       "v 0 -3.45 -3.45" + blanks + "\nv 0 3.45 3.45\n"},
      {"three numbers before blanks past the cut", "v 1 2 3" + blanks + "\nv 1 1 1\n",
       "v 0 1.725 3.45" + blanks + "\nv 0 -1.725 -3.45\n"},
      // "-1" becomes "100", "-100" becomes "1".
      {"a face line that the copy makes as long as the cut", points + "f -1" + blanks.substr(5) + "\n",
       fittedPoints + "f 100" + blanks.substr(5) + "\n"},
      {"a face line that the copy makes longer by a blank past the cut", points + "f -1" + blanks.substr(4) + "\n",
       fittedPoints + "f 100" + blanks.substr(4) + "\n"},
      {"a cut face line that the copy makes shorter by blanks", points + "f -100" + blanks + "\n",
       fittedPoints + "f 1" + blanks + "\n"},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string copy = fitted(c.text);
    EXPECT_TRUE(isTheCopy(copy, c.copy));
    EXPECT_TRUE(fitsAgainToItself(copy, fitted(copy)));
  }
}

struct KeptBytesCase {
  const char* name;
  std::string text;
  std::string copy;  // the whole copy, byte for byte
};

// Blanks that make a "v" line's third number, of digits digits, end where
// the viewer stops reading a line: at 16 MiB, after start and the blanks.
std::string blanksToTheCut(const std::string& start, size_t digits) {
  return std::string((size_t(1) << 24) - start.size() - digits, ' ');
}

// Only the characters that the viewer's number reading takes are rewritten,
// so nothing else is lost: carriage returns anywhere (a reader that ends
// lines at them finds the same lines in the copy), a last line without a
// line feed, what follows a number in its token, and the text past the
// 16 MiB cut. Where what follows would extend the fitted number, the number
// is written with an exponent, and a number that the cut ends is set apart
// from the rest of its line by a blank, so that a reader that reads all of
// it reads the viewer's number.
TEST_F(Fit, KeepsEveryByteThatItDoesNotRewrite) {
  const KeptBytesCase cases[] = {
      {"old Mac line ends: one line, all zeros, a point",
       "v 0 0 0\rv 2 0 0\rv 0 2 0\rf 1 2 3\r", "v 0 0 0\rv 2 0 0\rv 0 2 0\rf 1 2 3\r"},
      {"the same once moved", "v 0 0 1\rv 2 0 0\rv 0 2 0\rf 1 2 3\r", "v 0 0 0\rv 2 0 0\rv 0 2 0\rf 1 2 3\r"},
      {"a last line ending in CR", "v 0 0 0\nv 2 0 0\nv 0 2 0\r", "v -3.45 -3.45 0\nv 3.45 -3.45 0\nv -3.45 3.45 0\r"},
      {"CR CR LF", "v 0 0 0\r\r\nv 2 2 0\r\r\nf 1 2 2\r\r\n", "v -3.45 -3.45 0\r\r\nv 3.45 3.45 0\r\r\nf 1 2 2\r\r\n"},
      {"a CR inside a line", "v 0\r 0 0\nv 2 0 0\n", "v -3.45\r 0 0\nv 3.45 0 0\n"},
      {"text after a number", "v 1.5abc 0 0\nv 3.5 0 0\n", "v -3.45abc 0 0\nv 3.45 0 0\n"},
      {"a token that reads 0, before which 0 would read as hex", "v -1 0 0\nv 1 0 0\nv x5 0 0\n",
       "v -3.45 0 0\nv 3.45 0 0\nv 0e+00x5 0 0\n"},
      {"a number that its rest would lengthen", "v -1 0 0\nv 1 0 0\nv 0.0.5 0 0\n",
       "v -3.45 0 0\nv 3.45 0 0\nv 0e+00.5 0 0\n"},
      {"a missing number after the token before it", "v 1 2  \nv 3 4 2\r\n", "v -3.45 -3.45 -3.45  \nv 3.45 3.45 3.45\r\n"},
      {"a number across the 16 MiB cut: the viewer reads 2.",
       "v 0 0 0\nv 2.000000 2.000000 " + blanksToTheCut("v 2.000000 2.000000 ", 2) + "2.5 7\n",
       "v -3.45 -3.45 -3.45\nv 3.45 3.45 " + blanksToTheCut("v 2.000000 2.000000 ", 2) + "3.45 5 7\n"},
  };
  for (const KeptBytesCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(isTheCopy(fitted(c.text), c.copy));
  }
}

// The environment that preloads the fault library with VARNHOLT_FAULT=fault,
// acting on the files named in.obj.
std::vector<std::string> withFault(const std::string& fault, std::vector<std::string> more = {}) {
  more.push_back("VARNHOLT_FAULT_FILE=in.obj");
  more.push_back("VARNHOLT_FAULT=" + fault);
  return faultEnvironment(FILE_FAULTS, more);
}

// A mesh of some blocks of the line source's, and its size.
std::string meshOfSomeBlocks() {
  std::string mesh;
  for (int i = 0; mesh.size() < 300000; ++i) mesh += "v " + std::to_string(i) + " 1 2\nvt 0.5 0.5\n";
  return mesh + "f 1 2 3\n";
}

// Whether files in folder keep their modification times to the nanosecond,
// as the file systems that Linux puts temporary folders on do.
bool keepsNanoseconds(const fs::path& folder) {
  fs::path probe = folder / "probe";
  writeFile(probe, "");
  timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 1}};
  struct stat status;
  bool kept = utimensat(AT_FDCWD, probe.c_str(), times, 0) == 0 && stat(probe.c_str(), &status) == 0 &&
              status.st_mtim.tv_nsec == 1;
  fs::remove(probe);
  return kept;
}

// Another process writing to the input while the tool reads it, in the
// first pass, between the passes (when the first has read all) or in the
// second: it fails and the old output stays, also when the writer keeps the
// size and the second of the modification time. The writer acts when the
// tool's reads have delivered a given number of bytes, so nothing here
// depends on timing.
TEST_F(Fit, AnInputChangedWhileReadIsAFailure) {
  if (underWine()) GTEST_SKIP() << "the fault library is preloaded into Linux programs only";
  const std::string mesh = meshOfSomeBlocks();
  const long long size = static_cast<long long>(mesh.size());
  struct ChangeCase {
    const char* fault;
    long long at;  // bytes delivered before the change
  };
  const ChangeCase cases[] = {
      {"append-at", size / 2},     {"append-at", size},     {"append-at", size + size / 2},
      {"truncate-at", size / 2},   {"truncate-at", size},   {"truncate-at", size + size / 2},
      {"touch-at", size / 2},      {"touch-at", size + size / 2},
      {"rewrite-at", size / 2},    {"rewrite-at", size + size / 2},
  };
  ASSERT_TRUE(keepsNanoseconds(dir_)) << "the test's folder keeps modification times to the second only";
  for (const ChangeCase& c : cases) {
    std::string fault = c.fault + (":" + std::to_string(c.at));
    SCOPED_TRACE(fault);
    writeFile(dir_ / "in.obj", mesh);
    writeFile(dir_ / "out.obj", "the old output\n");
    FitStart start;
    start.environment = withFault(fault);
    FitRun run = runFit({(dir_ / "in.obj").string(), (dir_ / "out.obj").string()}, start);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "varnholt-fit: " + (dir_ / "in.obj").string() + ": changed while being read\n");
    EXPECT_EQ(fileText(dir_ / "out.obj"), "the old output\n");
    EXPECT_EQ(filesIn(dir_), (std::set<fs::path>{dir_ / "in.obj", dir_ / "out.obj"}));
  }
}

// A signal that ends the tool while its temporary file exists (sent when
// the tool first writes into it, and the tool waits for it there): the
// file is removed, the old output stays, and the tool ends by the signal,
// as its parent would see it end without a handler.
TEST_F(Fit, ASignalRemovesTheTemporaryFileAndEndsTheTool) {
  if (underWine()) GTEST_SKIP() << "the fault library is preloaded into Linux programs only, and Windows has no such signals";
  writeFile(dir_ / "in.obj", meshOfSomeBlocks());
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    writeFile(dir_ / "out.obj", "the old output\n");
    bool sent = false;
    FitStart start;
    start.environment = withFault("stop-at-write");
    start.onNotice = [&](pid_t pid) {
      // The temporary file is there when the signal is sent.
      EXPECT_EQ(filesIn(dir_).size(), 3u);
      sent = kill(pid, signal) == 0;
    };
    FitRun run = runFit({(dir_ / "in.obj").string(), (dir_ / "out.obj").string()}, start);
    EXPECT_TRUE(sent);
    EXPECT_EQ(run.status, 128 + signal);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(fileText(dir_ / "out.obj"), "the old output\n");
    EXPECT_EQ(filesIn(dir_), (std::set<fs::path>{dir_ / "in.obj", dir_ / "out.obj"}));
  }
}

// Started with SIGHUP ignored, as under nohup, the tool keeps it ignored
// while its temporary file exists (a hang-up then does not end it) and
// still removes the file when another signal ends it.
TEST_F(Fit, ASignalIgnoredAtTheStartStaysIgnored) {
  if (underWine()) GTEST_SKIP() << "the fault library is preloaded into Linux programs only, and Windows has no such signals";
  writeFile(dir_ / "in.obj", meshOfSomeBlocks());
  writeFile(dir_ / "out.obj", "the old output\n");
  bool sent = false;
  std::string ignored;
  FitStart start;
  start.environment = withFault("stop-at-write");
  start.ignoredSignals = {SIGHUP};
  start.onNotice = [&](pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigIgn:", 0) == 0) ignored = line;
    // Both pending at once: a hang-up that ended the tool would come first.
    sent = kill(pid, SIGHUP) == 0 && kill(pid, SIGINT) == 0;
  };
  FitRun run = runFit({(dir_ / "in.obj").string(), (dir_ / "out.obj").string()}, start);
  ASSERT_TRUE(sent);
  ASSERT_FALSE(ignored.empty());
  unsigned long long mask = std::stoull(ignored.substr(ignored.find_first_not_of(" \t", 7)), nullptr, 16);
  EXPECT_TRUE(mask & (1ull << (SIGHUP - 1))) << "SIGHUP is no longer ignored: " << ignored;
  EXPECT_EQ(run.status, 128 + SIGINT);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(fileText(dir_ / "out.obj"), "the old output\n");
  EXPECT_EQ(filesIn(dir_), (std::set<fs::path>{dir_ / "in.obj", dir_ / "out.obj"}));
}

TEST_F(Fit, SamePathTwiceReplacesTheInput) {
  std::string text = "v 1 2 3\nv 4 5 6\nf -1 -2 1\n";
  std::string expected = fitted(text);
  writeFile(dir_ / "mesh.obj", text);
  FitRun run = runFit({(dir_ / "mesh.obj").string(), (dir_ / "mesh.obj").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(fileText(dir_ / "mesh.obj"), expected);
  EXPECT_EQ(filesIn(dir_), (std::set<fs::path>{dir_ / "in.obj", dir_ / "out.obj", dir_ / "mesh.obj"}));
}

// A replaced output keeps its permissions; a new one has those of any new
// file.
TEST_F(Fit, OutputHasThePermissionsOfTheFileItReplacesOrOfANewFile) {
  if (underWine()) GTEST_SKIP() << "a Windows program has no Unix permissions to keep";
  mode_t mask = umask(022);
  fitted("v 1 2 3\n");
  EXPECT_EQ(fs::status(dir_ / "out.obj").permissions(), fs::perms(0644));
  fs::permissions(dir_ / "out.obj", fs::perms(0640));
  fitted("v 1 2 3\n");
  EXPECT_EQ(fs::status(dir_ / "out.obj").permissions(), fs::perms(0640));
  umask(mask);
}

// An output that exists and is not a regular file is refused and left as
// it is, a link to one too: the tool writes only regular files. (The link
// to standard output stands for /dev/stdout, here a pipe.)
TEST_F(Fit, AnOutputThatIsNotARegularFileIsRefusedAndLeftAsItIs) {
  writeFile(dir_ / "in.obj", "v 1 2 3\n");
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  fs::create_directory(dir_ / "folder");
  fs::create_symlink("/dev/null", dir_ / "device link");
  fs::create_symlink("/proc/self/fd/1", dir_ / "stdout");
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = (dir_ / "socket").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(sock);
  std::vector<std::string> outputs = {"fifo", "folder", "device link", "stdout", "socket"};
  // Only root may make a device node.
  if (mknod((dir_ / "null").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0) outputs.push_back("null");
  auto kinds = [&] {
    std::vector<std::string> k;
    for (const std::string& o : outputs) {
      fs::file_status link = fs::symlink_status(dir_ / o);
      k.push_back(o + " " + std::to_string(static_cast<int>(link.type())) +
                  (fs::is_symlink(link) ? " -> " + fs::read_symlink(dir_ / o).string() : ""));
    }
    return k;
  };
  const std::vector<std::string> before = kinds();
  const std::set<fs::path> files = filesIn(dir_);
  for (const std::string& o : outputs) {
    SCOPED_TRACE(o);
    // Wine cannot open a Unix socket as a file at all, which it says as an I/O error.
    if (o == "socket" && underWine()) continue;
    FitRun run = runFit({(dir_ / "in.obj").string(), (dir_ / o).string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "varnholt-fit: " + (dir_ / o).string() + ": not a regular file\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(kinds(), before);
  EXPECT_EQ(filesIn(dir_), files);
}

// A link stays a link: the file at the end of its chain gets the copy, made
// beside that file (so renamed within that file's folder), synced before
// the rename and its folder after. A dangling link names the file that the
// copy becomes. The calls are seen through the fault library's log.
TEST_F(Fit, ALinkStaysALinkAndTheFileItNamesGetsTheSyncedCopy) {
  if (underWine()) GTEST_SKIP() << "the calls are seen through the fault library, preloaded into Linux programs only";
  struct LinkCase {
    const char* name;
    // Link and what it names, both in the test's folder; a name that begins
    // with "../" is written into the link as it stands, any other as a path
    // from the root.
    std::vector<std::pair<const char*, const char*>> links;
    const char* output;  // the name given to the tool
    const char* file;    // the file that gets the copy
  };
  const LinkCase cases[] = {
      {"a plain file", {}, "real/mesh.obj", "real/mesh.obj"},
      {"a link", {{"link.obj", "real/mesh.obj"}}, "link.obj", "real/mesh.obj"},
      {"a chain of links", {{"first.obj", "second.obj"}, {"second.obj", "real/mesh.obj"}}, "first.obj", "real/mesh.obj"},
      {"a relative link in another folder", {{"links/mesh.obj", "../real/mesh.obj"}}, "links/mesh.obj", "real/mesh.obj"},
      {"a dangling link", {{"dangling.obj", "real/new.obj"}}, "dangling.obj", "real/new.obj"},
  };
  const std::string expected = fitted("v 1 2 3\nv 2 3 4\n");
  fs::create_directory(dir_ / "real");
  fs::create_directory(dir_ / "links");
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir_ / "real/mesh.obj", "the old file\n");
    fs::remove(dir_ / "real/new.obj");
    auto named = [&](const char* target) { return strncmp(target, "../", 3) == 0 ? fs::path(target) : dir_ / target; };
    for (const auto& [link, target] : c.links) {
      fs::remove(dir_ / link);
      fs::create_symlink(named(target), dir_ / link);
    }
    fs::path log = dir_ / "calls.log";
    fs::remove(log);
    FitStart start;
    start.environment = withFault("log-syncs", {"VARNHOLT_FAULT_LOG=" + log.string()});
    FitRun run = runFit({(dir_ / "in.obj").string(), (dir_ / c.output).string()}, start);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fileText(dir_ / c.file), expected);
    for (const auto& [link, target] : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
      EXPECT_EQ(fs::read_symlink(dir_ / link), named(target));
    }
    // "fsync TEMPORARY", "rename TEMPORARY FILE", "fsync FOLDER", the names
    // as the tool gives them or as the system has them; none of them
    // holds a blank here.
    std::vector<std::string> calls = linesOf(fileText(log));
    ASSERT_EQ(calls.size(), 3u) << testing::PrintToString(calls);
    std::istringstream first(calls[0]), second(calls[1]), third(calls[2]);
    std::string call[3], synced, from, to, folder;
    first >> call[0] >> synced;
    second >> call[1] >> from >> to;
    third >> call[2] >> folder;
    EXPECT_EQ(std::vector<std::string>(call, call + 3), (std::vector<std::string>{"fsync", "rename", "fsync"}));
    fs::path file = fs::weakly_canonical(dir_ / c.file);
    EXPECT_EQ(fs::path(synced).parent_path(), file.parent_path());
    EXPECT_EQ(fs::path(synced).filename().string().substr(0, 14), ".varnholt-fit-");
    EXPECT_EQ(fs::weakly_canonical(from), fs::path(synced));
    EXPECT_EQ(fs::weakly_canonical(to), file);
    EXPECT_EQ(fs::path(folder), file.parent_path());
    fs::remove(log);
    EXPECT_EQ(filesIn(dir_ / "real").size(), fs::exists(dir_ / "real/new.obj") ? 2u : 1u);
  }
}

// A link that another user left in a folder that anyone may write to and
// only owners may delete from is not followed: in /tmp it could point
// root's fit at any file. Its own links, and the folder owner's, are.
TEST_F(Fit, ALinkThatAnotherUserLeftInASharedFolderIsNotFollowed) {
  if (underWine()) GTEST_SKIP() << "a Windows program has no Unix owners to tell links apart by";
  if (geteuid() != 0) GTEST_SKIP() << "only root may make a link that another user owns";
  writeFile(dir_ / "in.obj", "v 1 2 3\nv 2 3 4\n");
  writeFile(dir_ / "precious", "not to be replaced\n");
  fs::create_directory(dir_ / "shared");
  fs::permissions(dir_ / "shared", fs::perms(01777));
  fs::create_symlink(dir_ / "precious", dir_ / "shared/planted.obj");
  ASSERT_EQ(lchown((dir_ / "shared/planted.obj").c_str(), 65534, 65534), 0);
  FitRun run = runFit({(dir_ / "in.obj").string(), (dir_ / "shared/planted.obj").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "varnholt-fit: " + (dir_ / "shared/planted.obj").string() + ": Permission denied\n");
  EXPECT_EQ(fileText(dir_ / "precious"), "not to be replaced\n");
  EXPECT_TRUE(fs::is_symlink(dir_ / "shared/planted.obj"));
  fs::create_symlink(dir_ / "precious", dir_ / "shared/own.obj");
  EXPECT_EQ(runFit({(dir_ / "in.obj").string(), (dir_ / "shared/own.obj").string()}).status, 0);
  EXPECT_EQ(fileText(dir_ / "precious"), "v -3.45 -3.45 -3.45\nv 3.45 3.45 3.45\n");
}

// As root the tool may give the copy the replaced file's owner and group;
// as anyone it keeps the mode.
TEST_F(Fit, AReplacedFileKeepsItsOwnerGroupAndMode) {
  if (underWine()) GTEST_SKIP() << "a Windows program has no Unix owner, group or mode to keep";
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  writeFile(dir_ / "theirs.obj", "v 1 2 3\nv 2 3 4\n");
  const uid_t user = 65534;
  const gid_t group = 65534;
  ASSERT_EQ(chown((dir_ / "theirs.obj").c_str(), user, group), 0);
  ASSERT_EQ(chmod((dir_ / "theirs.obj").c_str(), 0640), 0);
  FitRun run = runFit({(dir_ / "theirs.obj").string(), (dir_ / "theirs.obj").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  struct stat status;
  ASSERT_EQ(stat((dir_ / "theirs.obj").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, user);
  EXPECT_EQ(status.st_gid, group);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(fileText(dir_ / "theirs.obj"), "v -3.45 -3.45 -3.45\nv 3.45 3.45 3.45\n");
}

// ---- the command line and the failures ----

const char usage[] = "Usage: varnholt-fit IN.obj OUT.obj\n       varnholt-fit --help | --version\n";

struct CommandCase {
  std::vector<std::string> args;  // "DIR" stands for the test's folder
  int status;
  std::string err;  // "DIR" likewise
};

std::string inFolder(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, dir);
  return text;
}

TEST_F(Fit, AWrongCommandLineGetsTheUsageAndStatusTwo) {
  const CommandCase cases[] = {
      {{}, 2, usage},
      {{"DIR/in.obj"}, 2, usage},
      {{"DIR/in.obj", "DIR/out.obj", "DIR/more.obj"}, 2, usage},
      {{"-x", "DIR/in.obj", "DIR/out.obj"}, 2, "varnholt-fit: unknown option -x\n" + std::string(usage)},
      {{"DIR/in.obj", "--out", "DIR/out.obj"}, 2, "varnholt-fit: unknown option --out\n" + std::string(usage)},
  };
  writeFile(dir_ / "in.obj", "v 1 2 3\n");
  for (const CommandCase& c : cases) {
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(inFolder(a, dir_.string()));
    SCOPED_TRACE(testing::PrintToString(args));
    FitRun run = runFit(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(filesIn(dir_), std::set<fs::path>{dir_ / "in.obj"});

  FitRun help = runFit({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.substr(0, sizeof usage - 1), usage);
  EXPECT_EQ(help.err, "");
  // The version that the build gives, the one of the packages.
  FitRun version = runFit({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "varnholt-fit " VARNHOLT_VERSION "\n");
  EXPECT_EQ(version.err, "");

  // After "--" a name that begins with '-' is a file.
  writeFile(dir_ / "-in.obj", "v 1 2 3\n");
  EXPECT_EQ(chdir(dir_.c_str()), 0);
  FitRun dashed = runFit({"--", "-in.obj", "-out.obj"});
  EXPECT_EQ(dashed.status, 0) << dashed.err;
  EXPECT_EQ(fileText(dir_ / "-out.obj"), "v 0 0 0\n");
  EXPECT_EQ(chdir("/"), 0);
}

struct FailureCase {
  const char* in;   // in the test's folder
  const char* out;  // likewise
  rlim_t fileSizeLimit;
  const char* err;  // "DIR" stands for the test's folder
};

// One line naming the file and the reason, status 1; the old output stays
// as it was and no temporary file is left.
TEST_F(Fit, AFailureSaysWhyLeavesTheOldOutputAndNothingElse) {
  const FailureCase cases[] = {
      {"missing.obj", "out.obj", 0, "varnholt-fit: DIR/missing.obj: No such file or directory\n"},
      {"folder", "out.obj", 0, "varnholt-fit: DIR/folder: not a regular file\n"},
      {"memory.obj", "out.obj", 0, "varnholt-fit: DIR/memory.obj: read error\n"},
      {"comments.obj", "out.obj", 0, "varnholt-fit: DIR/comments.obj: no v line to fit\n"},
      {"empty.obj", "out.obj", 0, "varnholt-fit: DIR/empty.obj: no v line to fit\n"},
      {"in.obj", "gone/out.obj", 0, "varnholt-fit: DIR/gone/out.obj: No such file or directory\n"},
      {"in.obj", "folder", 0, "varnholt-fit: DIR/folder: not a regular file\n"},
      {"in.obj", "out.obj", 4096, "varnholt-fit: DIR/out.obj: File too large\n"},
      {"cut.obj", "out.obj", 0,
       "varnholt-fit: DIR/cut.obj: line 2 would read otherwise once fitted (the viewer reads 16 MiB of a line)\n"},
      {"longFace.obj", "out.obj", 0,
       "varnholt-fit: DIR/longFace.obj: line 101 would read otherwise once fitted (the viewer reads 16 MiB of a "
       "line)\n"},
      {"shortFace.obj", "out.obj", 0,
       "varnholt-fit: DIR/shortFace.obj: line 101 would read otherwise once fitted (the viewer reads 16 MiB of a "
       "line)\n"},
  };
  std::string mesh;
  for (int i = 0; i < 1000; ++i) mesh += "v " + std::to_string(i) + " 1 2\n";
  writeFile(dir_ / "in.obj", mesh);
  writeFile(dir_ / "comments.obj", "# nothing but\no words\nf 1 2 3\n");
  writeFile(dir_ / "empty.obj", "");
  // The fitted numbers are longer than these, so the third would end past
  // the viewer's cut in the copy, where the viewer would read less of it.
  writeFile(dir_ / "cut.obj", "v 0 0 0\nv 2 2 " + blanksToTheCut("v 2 2 ", 2) + "2.5\n");
  // A face line of 16 MiB whose "-1" becomes "100": its last corner would
  // fall past the viewer's cut in the copy.
  std::string points;
  for (int i = 0; i < 100; ++i) points += "v " + std::to_string(i) + " 0 0\n";
  writeFile(dir_ / "longFace.obj", points + "f -1" + std::string((size_t(1) << 24) - 5, ' ') + "7\n");
  // One whose "-100" becomes "1": the corner 5 just past the viewer's cut
  // would come before it in the copy.
  writeFile(dir_ / "shortFace.obj", points + "f -100" + std::string((size_t(1) << 24) - 6, ' ') + "5\n");
  writeFile(dir_ / "out.obj", "the old output\n");
  fs::create_directory(dir_ / "folder");
  // Reading this process's memory from its start fails: nothing is mapped there.
  fs::create_symlink("/proc/self/mem", dir_ / "memory.obj");
  const std::set<fs::path> before = filesIn(dir_);
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " to " + c.out);
    // A file size limit on Wine limits Wine's own files too.
    if (c.fileSizeLimit && underWine()) continue;
    FitStart start;
    start.fileSizeLimit = c.fileSizeLimit;
    FitRun run = runFit({(dir_ / c.in).string(), (dir_ / c.out).string()}, start);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, inFolder(c.err, dir_.string()));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(fileText(dir_ / "out.obj"), "the old output\n");
    EXPECT_EQ(filesIn(dir_), before);
  }
}

}  // namespace
