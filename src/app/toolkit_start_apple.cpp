// The toolkit's start with Apple's GLUT, which may move the working folder
// in glutInit (into the resources of an application bundle). The viewer
// reads cow.obj and camera.obj from the folder it was started in, so that
// folder is taken back afterwards, whatever the toolkit did.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "app/app.h"
#include "app/gl.h"

namespace {

// The working folder's path, empty when it cannot be told.
std::vector<char> workingFolder() {
  std::vector<char> path(1024);
  while (!getcwd(path.data(), path.size())) {
    if (errno != ERANGE) return {};
    path.resize(2 * path.size());
  }
  return path;
}

}  // namespace

void startToolkit(int* argc, char** argv) {
  std::vector<char> folder = workingFolder();
  glutInit(argc, argv);
  if (!folder.empty() && chdir(folder.data()) != 0) perror("Cannot return to the working folder");
}
