// The scenes with the browser's fixed-function layer in place of GL and GLU.
#include "web/fixed_gl_scenes.h"

#include "web/gl.h"

namespace onLayer {
#include "web/fixed_gl_scenes.inc"
}
