// The viewer state: every variable that the callbacks and the scene share.
// All of it lives for the whole run and is touched only on the toolkit's
// thread, one callback at a time.
#pragma once

#include <vector>

#include "geom/geom.h"

// Window and frame
extern int windowWidth;   // window width in pixels
extern int windowHeight;  // window height in pixels; flips mouse y
extern int frameCount;    // display passes so far, picking included; 0 = first frame builds
extern int pickMode;      // 0 normal render mode, 1 picking render mode
extern bool framePresented;  // a frame has been swapped onto the window since it was made

// Cameras
extern int currentCamera;              // index into cameraViews of the camera looked through
extern std::vector<Mat4> cameraViews;  // world-to-camera matrix of each camera
extern std::vector<Mat4> cameraPoses;  // camera-to-world matrix of each camera
extern Model* cameraModel;             // camera marker mesh, from camera.obj
extern unsigned int cameraList;        // display list of the marker mesh

// Cow
extern Model* cowModel;      // cow mesh, from cow.obj
extern unsigned int cowList;  // display list of the cow mesh
extern Mat4 cowMatrix;        // cow model-to-world; all zeros before the first frame
extern bool rotating;         // idle rotation on; exactly while idleRotate is installed
extern Vec3 rotAxis;          // unit rotation axis in cow model coordinates

// Drag and click
extern int dragAxis;  // cow's own axis a drag moves it along: 0 x, 1 y, 2 z
extern int clickX;    // x of the last left press, pixels from the left
extern int clickY;    // y of the last left press, pixels from the bottom
extern int lastX;     // pointer x at the previous press or motion event

// Ground
extern unsigned int groundTexture;  // the 8 x 8 checker texture
