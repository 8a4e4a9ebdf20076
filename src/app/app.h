// Application shell: one-time OpenGL set-up, resizing, the frame routine with
// its two render modes, the axis gizmo, the pick-id scheme and the standard
// streams the reports go through.
#pragma once

#include <cstddef>

// Pick ids of the picking pass; camera i's marker is cameraPickId(i).
enum PickId : int {
  pickBackground = 0,
  pickCow = 32,
  pickGround = 34,
  pickChecker = 35,
  pickRotationAxis = 16777215,
};

// The size the window is made with.
const int initialWindowWidth = 800;
const int initialWindowHeight = 600;

inline int cameraPickId(int cameraIndex) { return cameraIndex + 1; }

// The id that a picking pass wrote as the bytes R, G, B (R the low byte).
inline int pickIdFromRgb(const unsigned char rgb[3]) { return rgb[0] + 256 * rgb[1] + 65536 * rgb[2]; }

// ---- the platform's parts, one version per system (console_*.cpp, heap_*.cpp) ----

// First thing in main: on Linux, puts /dev/null on any of descriptors 0, 1
// and 2 that is closed, so that no file or connection opened later takes
// its place, and gives standard output (line-buffered) and standard error a
// write path that waits while a pipe is full instead of failing, for printf
// and the C++ streams alike. SIGPIPE then ends the viewer only for its
// reports, not for the X connection, whose loss Xlib reports. Elsewhere each
// report reaches standard output as it is made, through the C library's
// own streams.
void prepareStandardStreams();

// Keeps the memory that frames free in the heap for the next frame, rather
// than handing it back to the kernel, where the allocator can be told so;
// called by main before the window and the meshes allocate.
void keepFreedHeap();

// Under an address-space limit (ulimit -v), one heap for all threads, where
// the allocator makes one per thread; called by main before the window, and
// with it the GL driver's threads, exists.
void shareOneHeapUnderAddressLimit();

// Under an address-space limit, as many drawing threads for the software GL
// driver as the limit has room for, unless the user chose their number;
// called by main before the window, and with it the driver, exists.
void fitDriverThreadsToAddressLimit();

// Whether the heap could hand out bytes more now: its free top holds them,
// or the address space (on Windows the commit limit) to grow it by the rest
// and its growth step is there.
bool heapHasRoomFor(size_t bytes);

// The next of glibc's rand numbers from its default seed (glibc_random.cpp):
// the browser's rand (random_web.cpp), which its C library would otherwise
// make another sequence, so that r picks the axes that it picks on Linux.
int glibcRandom();

// Seeds the window size (800 x 600) and frame count, then creates the
// viewer's window through the toolkit, which takes its own options out of
// the command line. An OpenGL context is current on return.
void openWindow(int* argc, char** argv);
// Under X11 (window_identity_x11.cpp; nothing to do elsewhere,
// window_identity_portable.cpp): before the toolkit makes the window, gives
// the window the viewer's class (WM_CLASS "varnholt", "Varnholt") and icon
// (_NET_WM_ICON) before it is first mapped.
void nameTheWindow();
// Under X11 (window_gone_x11.cpp; nothing to do elsewhere,
// window_gone_portable.cpp): before the toolkit connects, makes the loss of
// the X server end the process at once after Xlib's message (status 1, no
// clean-up, which would wait on the dead connection);
void endAtOnceWithoutTheServer();
// and once the window is current, makes its destruction by another X client
// end the process as closing the window does (status 0, normal clean-up).
void endWithTheWindow();
// The toolkit's start with the command line, which it takes its own
// options out of, leaving the working folder, from which the meshes are
// read, where it was (toolkit_start_freeglut.cpp, toolkit_start_apple.cpp).
void startToolkit(int* argc, char** argv);
void initGL();
void reshape(int width, int height);
void display();
void drawAxes(float length);
