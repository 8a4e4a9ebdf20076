// The toolkit in the browser: the page's canvas is the window, with a WebGL 2
// context that the fixed-function layer draws through; the page script
// hands its events over to GLUT's callbacks through the functions exported
// here; and the page's animation frames are the main loop. Each frame draws
// if a redisplay is due and then runs the idle callback once, in the order
// of freeglut's loop (events, drawing, idling), so that the cow turns a step
// per frame shown and a frame shows what the input before it did.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <cstdlib>

#include "app/gl.h"

namespace {

EM_JS(void, showTitle, (const char* title), {
  if (Module.onTitle) Module.onTitle(UTF8ToString(title));
});

void (*displayCallback)() = nullptr;
void (*reshapeCallback)(int, int) = nullptr;
void (*keyboardCallback)(unsigned char, int, int) = nullptr;
void (*mouseCallback)(int, int, int, int) = nullptr;
void (*motionCallback)(int, int) = nullptr;
void (*idleCallback)() = nullptr;

int windowWidth = 300, windowHeight = 300;  // GLUT's default size
bool redisplayDue = false;
int framesShown = 0;

}  // namespace

// The command line is the page's; GLUT takes no options from it here.
void glutInit(int*, char**) {}
// A double-buffered RGBA window with a depth buffer is the only kind.
void glutInitDisplayMode(unsigned int) {}
void glutInitWindowSize(int width, int height) {
  windowWidth = width;
  windowHeight = height;
}
// The canvas stands where the page puts it.
void glutInitWindowPosition(int, int) {}

int glutCreateWindow(const char* title) {
  showTitle(title);
  emscripten_set_canvas_element_size("#canvas", windowWidth, windowHeight);
  EmscriptenWebGLContextAttributes attributes;
  emscripten_webgl_init_context_attributes(&attributes);
  attributes.majorVersion = 2;
  attributes.alpha = false;
  // The layer draws into a framebuffer of its own, with its depth buffer.
  attributes.depth = false;
  attributes.stencil = false;
  attributes.antialias = false;
  attributes.premultipliedAlpha = false;
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context("#canvas", &attributes);
  if (context <= 0 || emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS ||
      !fixedgl::start(windowWidth, windowHeight)) {
    fprintf(stderr, "This browser gives the page no WebGL 2, which the viewer draws with.\n");
    std::_Exit(1);
  }
  return 1;
}

void glutDisplayFunc(void (*callback)()) { displayCallback = callback; }
void glutReshapeFunc(void (*callback)(int, int)) { reshapeCallback = callback; }
void glutKeyboardFunc(void (*callback)(unsigned char, int, int)) { keyboardCallback = callback; }
void glutMouseFunc(void (*callback)(int, int, int, int)) { mouseCallback = callback; }
void glutMotionFunc(void (*callback)(int, int)) { motionCallback = callback; }
void glutIdleFunc(void (*callback)()) { idleCallback = callback; }
void glutPostRedisplay() { redisplayDue = true; }

void glutSwapBuffers() {
  fixedgl::swapBuffers();
  ++framesShown;
}

// The window has its size from the start: the first reshape, and the first
// frame on the page's next animation frame. main goes no further, and the
// page's script runs the loop.
void glutMainLoop() {
  if (reshapeCallback) reshapeCallback(windowWidth, windowHeight);
  redisplayDue = true;
  emscripten_exit_with_live_runtime();
}

// ---- what the page script calls ----

extern "C" {

// One turn of the loop; the number of frames shown so far.
EMSCRIPTEN_KEEPALIVE int varnholt_frame() {
  if (redisplayDue && displayCallback) {
    redisplayDue = false;
    displayCallback();
  }
  if (idleCallback) idleCallback();
  return framesShown;
}

EMSCRIPTEN_KEEPALIVE void varnholt_key(int key, int x, int y) {
  if (keyboardCallback) keyboardCallback(static_cast<unsigned char>(key), x, y);
}

EMSCRIPTEN_KEEPALIVE void varnholt_mouse(int button, int state, int x, int y) {
  if (mouseCallback) mouseCallback(button, state, x, y);
}

EMSCRIPTEN_KEEPALIVE void varnholt_motion(int x, int y) {
  if (motionCallback) motionCallback(x, y);
}

}  // extern "C"
