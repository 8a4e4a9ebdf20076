// The scenes with the system's GL and GLU.
#include "web/fixed_gl_scenes.h"

#include <GL/gl.h>
#include <GL/glu.h>

namespace onMesa {
#include "web/fixed_gl_scenes.inc"
}
