// Storage of the viewer state; every variable starts zero, false, null or empty.
#include "app/viewer_state.h"

int windowWidth;
int windowHeight;
int frameCount;
int pickMode;
bool framePresented;

int currentCamera;
// Defined in this order so that static clean-up releases cameraPoses first.
std::vector<Mat4> cameraViews;
std::vector<Mat4> cameraPoses;
Model* cameraModel;
unsigned int cameraList;

Model* cowModel;
unsigned int cowList;
Mat4 cowMatrix;
bool rotating;
Vec3 rotAxis;

int dragAxis;
int clickX;
int clickY;
int lastX;

unsigned int groundTexture;
