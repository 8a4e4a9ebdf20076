// Interaction: the keyboard, mouse and motion callbacks and the idle
// rotation. Each changes the viewer state and asks for a redisplay; only the
// picking pass inside mouse draws by itself.
#pragma once

// Space/'c' next camera, '0'-'9' select, 'x'/'y'/'z' drag axis (stopping a
// rotation), 'r' rotation on/off.
void keyboard(unsigned char key, int x, int y);
// Left press: report, pick, start a drag. Right press and release: report.
void mouse(int button, int state, int x, int y);
// Drag with any button held: report the offset, move the cow unless it turns.
void motion(int x, int y);
// cowMatrix = cowMatrix * translation(dx, dy, dz): along the cow's own axes.
void translateCow(double dx, double dy, double dz);
// rotAxis = a fresh unit axis from the unseeded rand sequence.
void randomAxis();
// Idle callback: turns the cow 2 degrees about rotAxis.
void idleRotate();
