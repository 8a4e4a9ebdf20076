// The standard streams the reports go through, on Windows. The C runtime
// knows no line buffering (asked for it, it buffers fully), so standard
// output and error write each report as it is made, as they do on Linux to
// a pipe or a log. The streams keep the runtime's text mode: lines end in
// CR LF, as Windows console programs' lines do. A pipe whose reader is gone
// fails the write without a signal, and the viewer goes on. Descriptors 0
// to 2 need no filling: the C runtime keeps them for the standard streams
// even when the process was started without their handles.
#include <cstdio>

#include "app/app.h"

void prepareStandardStreams() {
  setvbuf(stdout, nullptr, _IONBF, 0);
  setvbuf(stderr, nullptr, _IONBF, 0);
}
