// What a desktop takes of the viewer: the class and the icons that a window
// manager finds on its window when it is asked to map it, the desktop entry
// that names that class, the AppStream data and the man pages, each checked
// by the tool that Debian checks it with.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e_support.h"
#include "support/gl_test_support.h"

namespace {

// A path in single quotes for the shell, whatever it holds.
std::string shellQuoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool installed(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

struct Ran {
  int status;
  std::string output;  // standard output and error
};

Ran run(const std::string& command) {
  Ran r{-1, ""};
  FILE* out = popen((command + " 2>&1").c_str(), "r");
  if (!out) return r;
  char chunk[256];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, out)) > 0;) r.output.append(chunk, n);
  int raw = pclose(out);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// The entry as an install into /usr writes it.
std::string installedDesktopEntry() {
  std::string entry = sourceText("data/org.varnholt.varnholt.desktop.in");
  for (auto [name, value] : {std::pair<std::string, std::string>{"@VARNHOLT_BINDIR@", "/usr/bin"},
                             {"@VARNHOLT_MESHDIR@", "/usr/share/varnholt"}})
    for (size_t at; (at = entry.find(name)) != std::string::npos;) entry.replace(at, name.size(), value);
  return entry;
}

// The window has its class and its icons, those of the desktop's icon
// theme, before it is first mapped, where window managers read them. The
// entry names that class, so that a desktop ties the window to it.
TEST(WindowIdentity, AWindowManagerFindsTheClassAndTheIconsAsItMapsTheWindow) {
  if (underWine()) GTEST_SKIP() << "on Windows the X window is Wine's";
  MeshFolder meshes(cowBox(), markerBox());
  ViewerStart start;
  start.widthAtMap = 800;
  start.heightAtMap = 600;
  ViewerSession viewer(meshes.path(), ViewerSession::viewerBinary(), start);
  ASSERT_TRUE(viewer.waitForFirstFrame()) << viewer.errorText();
  EXPECT_EQ(viewer.classAtMap(), "varnholt/Varnholt");
  EXPECT_NE(installedDesktopEntry().find("\nStartupWMClass=Varnholt\n"), std::string::npos);

  // The icons one after the other: width, height, then 0xAARRGGBB a pixel.
  const std::vector<unsigned long>& words = viewer.iconAtMap();
  std::vector<int> sizes;
  for (size_t at = 0; at + 2 <= words.size();) {
    int width = static_cast<int>(words[at]), height = static_cast<int>(words[at + 1]);
    ASSERT_EQ(width, height);
    ASSERT_LE(at + 2 + static_cast<size_t>(width * height), words.size());
    sizes.push_back(width);
    std::optional<Image> theme = readPng(sourcePath("data/icons/varnholt-" + std::to_string(width) + ".png"));
    ASSERT_TRUE(theme) << "no icon of " << width << " pixels in data/icons";
    int opaque = 0;
    for (int i = 0; i < width * height; ++i) {
      // Xlib hands the 32-bit words over as longs.
      uint32_t pixel = static_cast<uint32_t>(words[at + 2 + static_cast<size_t>(i)]);
      if (pixel >> 24 != 255) continue;
      ++opaque;
      std::array<unsigned char, 3> rgb = theme->at(i % width, i / width);
      EXPECT_EQ(pixel & 0xFFFFFF, static_cast<uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]))
          << width << " pixels, pixel " << i;
    }
    EXPECT_GT(opaque, width * height / 2);
    at += 2 + static_cast<size_t>(width * height);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48}));
}

TEST(DesktopEntry, IsValid) {
  if (!installed("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate is not installed (scripts/deps.sh test)";
  // The checker wants the entry's own name.
  char folder[] = "/tmp/varnholt-desktop-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/org.varnholt.varnholt.desktop";
  std::ofstream(path) << installedDesktopEntry();
  Ran r = run("desktop-file-validate " + shellQuoted(path));
  std::remove(path.c_str());
  rmdir(folder);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
}

// Neither an error nor a warning; hints are no failure (AppStream 0.16,
// Debian 12's, does not know the developer tag yet that 1.0 wants).
TEST(AppStreamData, IsValid) {
  if (!installed("appstreamcli")) GTEST_SKIP() << "appstreamcli is not installed (scripts/deps.sh test)";
  Ran r = run("appstreamcli validate --no-net --pedantic " +
              shellQuoted(std::string(BUILD_DIR) + "/org.varnholt.varnholt.metainfo.xml"));
  EXPECT_EQ(r.status, 0) << r.output;
}

// As a man page checker reads them: nothing for mandoc to warn of.
TEST(ManPages, HaveNothingToWarnOf) {
  if (!MAN_PAGES) GTEST_SKIP() << "the build made no man pages (scdoc is not installed)";
  if (!installed("mandoc")) GTEST_SKIP() << "mandoc is not installed (scripts/deps.sh test)";
  for (const char* page : {"varnholt.1", "varnholt-fit.1"}) {
    SCOPED_TRACE(page);
    std::string path = shellQuoted(std::string(BUILD_DIR) + "/man/" + page);
    Ran lint = run("mandoc -T lint -W warning " + path);
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.output, "");
  }
}

}  // namespace
