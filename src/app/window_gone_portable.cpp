// The window's end where there is no X11: no other program can destroy the
// viewer's window behind the toolkit's back (on Windows only the thread
// that made a window can destroy it), whatever closes it comes to the
// toolkit as the close that it ends the process for, and there is no X
// connection to lose. Nothing to hook.
#include "app/app.h"

void endAtOnceWithoutTheServer() {}

void endWithTheWindow() {}
