// What the real viewer does with a cow.obj or camera.obj that is not a
// readable regular file (missing, a folder, a FIFO, a device, a dangling or
// looping link): it stops with its one message and status 255; it never
// blocks on a FIFO or reads a device for ever (loadObj's own refusal of such
// paths is tested in obj_reader_test.cpp). And given nasty files that do
// hold something, it draws, echoes and stays responsive. Entries that git
// cannot store are made here.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geom/geom.h"
#include "support/e2e_support.h"
#include "support/gl_test_support.h"

namespace {

// Replaces the folder's file name with something that is not a regular file.
struct SpecialEntry {
  const char* name;
  void (*make)(const std::string& path);
};

void makeNothing(const std::string&) {}
void makeFolder(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }
void makeFifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }
void makeDanglingLink(const std::string& path) { ASSERT_EQ(symlink("no-such-file.obj", path.c_str()), 0); }
void makeLinkToFolder(const std::string& path) { ASSERT_EQ(symlink(".", path.c_str()), 0); }
void makeLinkLoop(const std::string& path) { ASSERT_EQ(symlink(path.c_str(), path.c_str()), 0); }
void makeLinkToDevice(const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }

const SpecialEntry specialEntries[] = {
    {"Missing", makeNothing},          {"Folder", makeFolder},        {"Fifo", makeFifo},
    {"DanglingLink", makeDanglingLink}, {"LinkToFolder", makeLinkToFolder}, {"LinkLoop", makeLinkLoop},
    {"LinkToDevice", makeLinkToDevice},
};

void PrintTo(const SpecialEntry& e, std::ostream* out) { *out << e.name; }

// A folder with a good camera.obj and cow.obj, one of which then becomes e.
void replaceWith(const MeshFolder& folder, const std::string& file, const SpecialEntry& e) {
  std::string path = folder.path() + "/" + file;
  ASSERT_EQ(std::remove(path.c_str()), 0);
  e.make(path);
}

std::string expectedMessage(const std::string& file) { return "Cannot open file: " + file + " exiting.\n"; }

const std::string goodMesh = boxObj(-1, -1, -1, 1, 1, 1);

class Refusal : public testing::TestWithParam<SpecialEntry> {};

TEST_P(Refusal, TheViewerStopsWithTheMessageForEitherFile) {
  for (std::string file : {"cow.obj", "camera.obj"}) {
    MeshFolder folder(goodMesh, goodMesh);
    ASSERT_NO_FATAL_FAILURE(replaceWith(folder, file, GetParam()));
    ViewerSession viewer(folder.path());
    EXPECT_EQ(viewer.waitForExit(), 255) << file;
    EXPECT_EQ(viewer.errorText(), expectedMessage(file));
    EXPECT_EQ(viewer.remainingLines(), std::vector<std::string>{"Pixel depth = 8 : 8 : 8"});
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, Refusal, testing::ValuesIn(specialEntries),
                         [](const testing::TestParamInfo<SpecialEntry>& info) { return std::string(info.param.name); });

// A link to a regular file is that file.
TEST(Links, ALinkToARegularFileIsRead) {
  MeshFolder folder("", goodMesh);
  std::string real = folder.path() + "/real.obj";
  std::ofstream(real) << "v 1 2 3\n";
  ASSERT_EQ(std::remove((folder.path() + "/cow.obj").c_str()), 0);
  ASSERT_EQ(symlink("real.obj", (folder.path() + "/cow.obj").c_str()), 0);
  Model model;
  loadObj("cow.obj", &model);
  std::remove(real.c_str());
  ASSERT_EQ(model.vertices.size(), 1u);
  EXPECT_EQ(model.vertices[0].z, 3);
}

// What loadObj echoes for the folder's cow.obj, line by line.
std::vector<std::string> echoedLines() {
  Model model;
  testing::internal::CaptureStdout();
  loadObj("cow.obj", &model);
  std::istringstream echo(testing::internal::GetCapturedStdout());
  std::vector<std::string> lines;
  for (std::string line; std::getline(echo, line);) lines.push_back(line);
  return lines;
}

class NastyButReadable : public testing::TestWithParam<const char*> {};

// The first frame shows, the echo arrives whole and in order, and a click
// still gets its two reports.
TEST_P(NastyButReadable, TheViewerDrawsEchoesAndAnswers) {
  std::string file = GetParam();
  std::string text = file == "long_lines" ? "o " + std::string(100000, 'q') + "\nv 0 0 0\n" : corpusText(file);
  MeshFolder folder(text, goodMesh);
  std::vector<std::string> expected = {"Pixel depth = 8 : 8 : 8"};
  for (const std::string& line : echoedLines()) expected.push_back(line);
  ViewerSession viewer(folder.path());
  ASSERT_TRUE(viewer.waitForFirstFrame()) << viewer.errorText();
  EXPECT_EQ(viewer.lines(expected.size()), expected);
  viewer.click(1, 400, 300);
  std::vector<std::string> click = viewer.lines(2);
  ASSERT_EQ(click.size(), 2u) << viewer.errorText();
  EXPECT_EQ(click[0], "Left mouse click at (400, 299)");
  EXPECT_EQ(click[1].rfind("pixel = ", 0), 0u);
  EXPECT_EQ(viewer.linesBeforeMark(), std::vector<std::string>{});
  EXPECT_EQ(viewer.errorText(), "");
}

INSTANTIATE_TEST_SUITE_P(Files, NastyButReadable,
                         testing::Values("binary_random.obj", "garbage_line.obj", "nul_bytes.obj", "non_finite.obj",
                                         "beyond_int.obj", "first_attributes_mid_face.obj",
                                         "fuzz_first_normal_mid_face.obj", "cr_only.obj", "long_lines"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* c = info.param; *c && *c != '.'; ++c)
                             if (*c != '_') name += *c;
                           return name;
                         });

}  // namespace
