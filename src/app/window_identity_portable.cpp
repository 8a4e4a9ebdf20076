// The window's class and icon where there is no X11: the toolkit names the
// window after the program, and a program's icon is the system's business
// (a bundle's on macOS, a resource's on Windows). Nothing to set.
#include "app/app.h"

void nameTheWindow() {}
