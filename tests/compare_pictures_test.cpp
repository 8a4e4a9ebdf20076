// scripts/compare-pictures.sh, which the screenshots and the releases' test
// judge pictures by: how it reads what ImageMagick's compare prints, in the
// forms of ImageMagick 6 and 7 (fed to it by a stand-in compare that prints
// each form), and what it makes of two real pictures.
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

// Runs the script on two pictures, with path_ before the search path;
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

  // A stand-in compare in a folder of its own, which prints text on
  // standard error and ends with status for each metric, as compare does.
  std::string standIn(const std::string& aeText, int aeStatus, const std::string& paeText, int paeStatus) {
    fs::create_directories(dir_ / "bin");
    std::ofstream script(dir_ / "bin" / "compare");
    script << "#!/bin/sh\ncase \"$2\" in\n"
           << "  AE) printf '%s' " << shellQuoted(aeText) << " >&2; exit " << aeStatus << ";;\n"
           << "  PAE) printf '%s' " << shellQuoted(paeText) << " >&2; exit " << paeStatus << ";;\n"
           << "esac\nexit 2\n";
    script.close();
    fs::permissions(dir_ / "bin" / "compare", fs::perms::owner_all);
    return (dir_ / "bin").string();
  }

  fs::path dir_;
};

struct ReadingCase {
  const char* name;
  const char* ae;  // what compare prints for the pixels that differ
  int aeStatus;
  const char* pae;  // and for the largest difference
  int status;       // the script's
  const char* out;
};

TEST_F(ComparePictures, ReadsWhatCompareSaysInEveryFormAndNothingElse) {
  const ReadingCase cases[] = {
      {"ImageMagick 6, the same pictures", "0", 0, "0 (0)", 0, "0 0"},
      {"ImageMagick 6, other pictures", "18595", 1, "3084 (0.0470588)", 0, "18595 0.0470588"},
      {"ImageMagick 7, the same pictures", "0 (0)", 0, "0 (0)", 0, "0 0"},
      {"ImageMagick 7, other pictures", "18595.5 (0.0387)", 1, "257 (0.00392157)", 0, "18595.5 0.00392157"},
      {"an exponent", "1.2e+06 (0.5)", 1, "6.5535e+04 (1)", 0, "1.2e+06 1"},
      {"a warning line before each measure", "compare: iCCP: known incorrect sRGB profile `a.png'\n12", 1,
       "compare: iCCP: known incorrect sRGB profile `a.png'\n514 (0.00784314)", 0, "12 0.00784314"},
      {"compare's own failure", "compare: unable to open image `a.png'", 2, "0 (0)", 2, ""},
      {"nothing", "", 1, "0 (0)", 2, ""},
      {"words where the count belongs", "compare: image widths or heights differ", 1, "0 (0)", 2, ""},
      {"a count with more after it", "12 pixels", 1, "0 (0)", 2, ""},
      {"a negative count", "-12", 1, "0 (0)", 2, ""},
      {"a largest difference without its share", "12", 1, "514", 2, ""},
  };
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Measured m = measure(standIn(c.ae, c.aeStatus, c.pae, c.aeStatus), dir_ / "a.png", dir_ / "b.png");
    EXPECT_EQ(m.status, c.status);
    EXPECT_EQ(m.out, c.out);
  }
}

// With ImageMagick itself: two pictures that differ in three pixels, by up
// to two steps.
TEST_F(ComparePictures, MeasuresRealPictures) {
  if (std::system("command -v compare >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick's compare is not installed (make run and make screenshots install it)";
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
}

}  // namespace
