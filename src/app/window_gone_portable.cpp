// The window's end where there is no X11: no other program can destroy the
// viewer's window behind the toolkit's back (on Windows only the thread
// that made a window can destroy it), and whatever closes it comes to the
// toolkit as the close that it ends the process for. Nothing to hook.
#include "app/app.h"

void endWithTheWindow() {}
