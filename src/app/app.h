// Application shell: one-time OpenGL set-up, resizing, the frame routine with
// its two render modes, the axis gizmo and the pick-id scheme.
#pragma once

// Pick ids of the picking pass; camera i's marker is cameraPickId(i).
enum PickId : int {
  pickBackground = 0,
  pickCow = 32,
  pickGround = 34,
  pickChecker = 35,
  pickRotationAxis = 16777215,
};

inline int cameraPickId(int cameraIndex) { return cameraIndex + 1; }

// The id that a picking pass wrote as the bytes R, G, B (R the low byte).
inline int pickIdFromRgb(const unsigned char rgb[3]) { return rgb[0] + 256 * rgb[1] + 65536 * rgb[2]; }

// Keeps the memory that frames free in the heap for the next frame, rather
// than handing it back to the kernel; called first thing in main.
void keepFreedHeap();

// Seeds the window size (800 x 600) and frame count, then creates the
// viewer's window through the toolkit, which takes its own options out of
// the command line. An OpenGL context is current on return.
void openWindow(int* argc, char** argv);
void initGL();
void reshape(int width, int height);
void display();
void drawAxes(float length);
