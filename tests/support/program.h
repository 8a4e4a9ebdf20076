// The programs under test: the Linux builds by default, or the Windows
// builds (varnholt.exe, varnholt-fit.exe) run under Wine when
// VARNHOLT_WINDOWS_PROGRAMS names the folder that holds them. A Windows
// program's console lines end in CR LF; tests read its output through
// linuxLineEnds.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// The folder of the Windows programs, or "" when the Linux ones are tested.
inline std::string windowsPrograms() {
  const char* folder = std::getenv("VARNHOLT_WINDOWS_PROGRAMS");
  return folder ? folder : "";
}

inline bool underWine() { return !windowsPrograms().empty(); }

// The program to start: linuxPath, or the Windows program of that name.
inline std::string programUnderTest(const std::string& linuxPath, const std::string& name) {
  return underWine() ? windowsPrograms() + "/" + name + ".exe" : linuxPath;
}

// Each test process that CTest runs in parallel has a Wine prefix of its own
// (a shared one gives keys to one window of all): CTest hands out the
// prefixes as a resource, "id:NAME,slots:1", and VARNHOLT_WINE_PREFIXES
// names the folder that holds one per NAME. Run by hand, a test uses
// WINEPREFIX as it is.
inline void useOwnWinePrefix() {
  const char* folder = std::getenv("VARNHOLT_WINE_PREFIXES");
  const char* granted = std::getenv("CTEST_RESOURCE_GROUP_0_WINEPREFIX");
  if (!folder || !granted) return;
  std::string id = granted;
  if (id.rfind("id:", 0) != 0) return;
  id = id.substr(3, id.find(',') == std::string::npos ? std::string::npos : id.find(',') - 3);
  setenv("WINEPREFIX", (std::string(folder) + "/" + id).c_str(), 1);
}

// Replaces this (forked) process with program run with args: a Windows
// program through Wine, with Wine's own messages kept out of its output.
// Returns only if that fails.
inline void execProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> command;
  if (program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0) {
    useOwnWinePrefix();
    setenv("WINEDEBUG", "-all", 1);
    command.push_back("wine");
  }
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& part : command) argv.push_back(&part[0]);
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
}

// Text as the program wrote it, with a Windows program's CR LF line ends
// made LF. freeglut on Windows also warns that it cannot use the X display
// name that Wine needs in the environment: that warning, Wine's alone, goes.
inline std::string linuxLineEnds(std::string text) {
  if (!underWine()) return text;
  const std::string displayWarning =
      "fgPlatformInitialize: CreateDC failed, Screen size info may be incorrect\r\n"
      "This is quite likely caused by a bad '-display' parameter\r\n";
  for (size_t at; (at = text.find(displayWarning)) != std::string::npos;) {
    size_t start = text.rfind("freeglut ", at);
    start = start == std::string::npos ? at : start;
    text.erase(start, at + displayWarning.size() - start);
  }
  std::string lf;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
  return lf;
}
