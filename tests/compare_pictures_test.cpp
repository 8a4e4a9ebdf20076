// scripts/compare-pictures.sh, which the screenshots and the releases' test
// judge pictures by: how it reads what ImageMagick answers (fed to it by
// stand-ins for identify and convert that answer as told), and what it
// makes of real pictures.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/image.h"

namespace {

namespace fs = std::filesystem;

// A path in single quotes for the shell, whatever it holds.
std::string shellQuoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Measured {
  int status;
  std::string out;  // standard output, without its line feed
};

// Runs the script on two pictures, with path before the search path;
// standard error goes nowhere.
Measured measure(const std::string& path, const fs::path& a, const fs::path& b) {
  const char* source = std::getenv("VARNHOLT_SOURCE_DIR");
  std::string script = std::string(source ? source : ".") + "/scripts/compare-pictures.sh";
  std::string command = "PATH=" + shellQuoted(path) + ":\"$PATH\" " + shellQuoted(script) + " " + shellQuoted(a.string()) + " " +
                        shellQuoted(b.string()) + " 2>/dev/null";
  Measured m{-1, ""};
  FILE* out = popen(command.c_str(), "r");
  if (!out) return m;
  char chunk[256];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, out)) > 0;) m.out.append(chunk, n);
  int raw = pclose(out);
  m.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  if (!m.out.empty() && m.out.back() == '\n') m.out.pop_back();
  return m;
}

class ComparePictures : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varnholt-compare-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Stand-ins for identify and convert in a folder of their own: identify
  // answers a picture's size, sizeA for a.png and sizeB for b.png; convert
  // answers pixels when asked to count (its arguments hold -threshold), else
  // step; both end with status, after a warning on standard error.
  std::string standIns(const std::string& sizeA, const std::string& sizeB, const std::string& pixels,
                       const std::string& step, int status) {
    fs::create_directories(dir_ / "bin");
    const std::string warning = "echo 'convert: warning: stand-in' >&2\n";
    std::ofstream identify(dir_ / "bin" / "identify");
    identify << "#!/bin/sh\n" << warning << "case \"$3\" in\n"
             << "  *a.png) printf '%s' " << shellQuoted(sizeA) << ";;\n"
             << "  *) printf '%s' " << shellQuoted(sizeB) << ";;\n"
             << "esac\nexit " << status << "\n";
    identify.close();
    std::ofstream convert(dir_ / "bin" / "convert");
    convert << "#!/bin/sh\n" << warning << "case \"$*\" in\n"
            << "  *-threshold*) printf '%s' " << shellQuoted(pixels) << ";;\n"
            << "  *) printf '%s' " << shellQuoted(step) << ";;\n"
            << "esac\nexit " << status << "\n";
    convert.close();
    for (const char* name : {"identify", "convert"}) fs::permissions(dir_ / "bin" / name, fs::perms::owner_all);
    return (dir_ / "bin").string();
  }

  fs::path dir_;
};

struct ReadingCase {
  const char* name;
  const char* sizeA;
  const char* sizeB;
  const char* pixels;  // what convert answers when it counts
  const char* step;    // and for the largest difference
  int commandStatus;
  int status;  // the script's
  const char* out;
};

TEST_F(ComparePictures, TakesPlainNumbersOnlyAndPicturesOfOneSize) {
  const ReadingCase cases[] = {
      {"pictures that differ", "8x8", "8x8", "3", "0.00784314", 0, 0, "3 0.00784314"},
      {"the same pictures", "800x600", "800x600", "0", "0", 0, 0, "0 0"},
      {"a step with an exponent", "8x8", "8x8", "3", "7.8e-03", 0, 0, "3 7.8e-03"},
      {"pictures of other sizes", "8x8", "8x9", "3", "0.00784314", 0, 2, ""},
      {"a count that is no whole number", "8x8", "8x8", "0.00653595", "0.00784314", 0, 2, ""},
      {"a count with its share", "8x8", "8x8", "3 (0.0469)", "0.00784314", 0, 2, ""},
      {"a step with words", "8x8", "8x8", "3", "0.0078 of the range", 0, 2, ""},
      {"no answer", "8x8", "8x8", "", "0", 0, 2, ""},
      {"a negative count", "8x8", "8x8", "-3", "0", 0, 2, ""},
      {"a size that is none", "8 by 8", "8 by 8", "3", "0", 0, 2, ""},
      {"ImageMagick's own failure", "8x8", "8x8", "3", "0.00784314", 1, 2, ""},
  };
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Measured m = measure(standIns(c.sizeA, c.sizeB, c.pixels, c.step, c.commandStatus), dir_ / "a.png",
                         dir_ / "b.png");
    EXPECT_EQ(m.status, c.status);
    EXPECT_EQ(m.out, c.out);
  }
}

// With ImageMagick itself: two pictures that differ in three pixels, by up
// to two steps, and pictures of other sizes.
TEST_F(ComparePictures, MeasuresRealPictures) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick is not installed (make run and make screenshots install it)";
  Image a;
  a.width = a.height = 8;
  a.rgb.assign(3 * 64, 100);
  Image b = a;
  b.rgb[0] = 101;
  b.rgb[3 * 9 + 1] = 102;
  b.rgb[3 * 63 + 2] = 98;
  ASSERT_TRUE(writePng(a, (dir_ / "a.png").string()));
  ASSERT_TRUE(writePng(b, (dir_ / "b.png").string()));
  Measured m = measure("/nonexistent", dir_ / "a.png", dir_ / "b.png");
  EXPECT_EQ(m.status, 0);
  EXPECT_EQ(m.out, "3 0.00784314");
  EXPECT_EQ(measure("/nonexistent", dir_ / "a.png", dir_ / "a.png").out, "0 0");
  Image wider = a;
  wider.width = 16;
  wider.rgb.assign(3 * 16 * 8, 100);
  ASSERT_TRUE(writePng(wider, (dir_ / "c.png").string()));
  EXPECT_EQ(measure("/nonexistent", dir_ / "a.png", dir_ / "c.png").status, 2);
}

}  // namespace
