// The toolkit's start where it is freeglut, which leaves the working folder
// alone.
#include "app/app.h"
#include "app/gl.h"

void startToolkit(int* argc, char** argv) { glutInit(argc, argv); }
