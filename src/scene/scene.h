// Scene: the ground, the camera rig and the cow. Each builds its resources
// on the first frame (frameCount 0) and draws itself in either render mode.
#pragma once

#include "geom/geom.h"

// One camera's placement, in the argument order of gluLookAt.
struct CameraSpec {
  Vec3 eye;
  Vec3 center;
  Vec3 up;
};

extern const CameraSpec cameraTable[5];

// Loads the current camera's view as the modelview matrix, so it runs first
// in a frame, then draws every other camera's marker.
void drawCameras();
// Ground polygon and checker square, in world coordinates; leaves lighting
// and texturing off.
void drawGround();
// The cow at cowMatrix, and its rotation axis while it turns.
void drawCow();

// Compiles model into a new display list (GL_COMPILE) and returns its name.
// When the GL driver would run out of memory for it, the viewer ends with
// "Not enough memory to draw file: NAME exiting." (fileName) and status -1.
unsigned int compileMeshList(const Model* model, const char* fileName);
