// The tool's command line: two files, --help, --version, and "--" before a
// file name that begins with '-'.
#include <cstdio>
#include <cstring>
#include <vector>

#include "fit/fit.h"

namespace {

const char usage[] = "Usage: varnholt-fit IN.obj OUT.obj\n       varnholt-fit --help | --version\n";

const char help[] =
    "Writes OUT.obj, a copy of the OBJ file IN.obj that the viewer shows well: the positions\n"
    "moved and scaled uniformly so that their box is centred on the origin and 6.9 units long,\n"
    "as our cow is, and relative face numbers made absolute. Every other byte is kept.\n"
    "OUT.obj is replaced whole or not at all; it may be IN.obj itself. A link stays a link:\n"
    "the file that it names gets the copy.\n";

}  // namespace

// Arguments are taken left to right, and the first that settles the run ends it: --help or
// --version wins over a wrong number of files, but an unknown option ahead of them returns 2. That
// status marks a bad command line, apart from the 0 or 1 of fitObj.
int fitCommand(int argc, char** argv) {
  std::vector<const char*> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (options && strcmp(arg, "--") == 0) {
      // The marker itself is not kept, and a second one counts as a file name: "-- -a.obj b.obj"
      // leaves -a.obj and b.obj in files.
      options = false;
    } else if (options && strcmp(arg, "--help") == 0) {
      fputs(usage, stdout);
      fputs(help, stdout);
      return 0;
    } else if (options && strcmp(arg, "--version") == 0) {
      fputs("varnholt-fit " VARNHOLT_VERSION "\n", stdout);
      return 0;
    } else if (options && arg[0] == '-' && arg[1] != '\0') {
      // A lone "-" does not get here; it counts as a file name.
      fprintf(stderr, "varnholt-fit: unknown option %s\n%s", arg, usage);
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) {
    fputs(usage, stderr);
    return 2;
  }
  return fitObj(files[0], files[1]);
}
