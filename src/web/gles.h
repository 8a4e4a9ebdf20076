// OpenGL ES 3.0's functions, wherever the system keeps them: Emscripten's
// WebGL 2 in a browser, the desktop GL of Mesa (which runs ES 3.0 shaders)
// where the tests run the fixed-function layer.
#pragma once

#if defined(__EMSCRIPTEN__)
#include <GLES3/gl3.h>
#else
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#endif
