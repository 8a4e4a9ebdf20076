// The window's class and icon under X11: a desktop ties a window to its
// launcher by its class (WM_CLASS, which the desktop entry names as
// StartupWMClass), and a taskbar shows its icon (_NET_WM_ICON). The toolkit
// sets neither, and it maps the window as it makes it, while a window's
// class must be set before the window is first mapped, when window
// managers read it. So the viewer's own XMapWindow, which the toolkit's
// call reaches before Xlib's, sets both on the window it is asked to map
// first, then maps it.
#include <dlfcn.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "app/app.h"

namespace {

// The window's icons at 16, 32 and 48 pixels, as _NET_WM_ICON's words (each
// icon its width, its height, then 0xAARRGGBB a pixel), drawn from the scene
// with the desktop's icons (tools/make_icons.cpp).
const unsigned long windowIcons[] = {
#include "window-icon.inc"
};

bool identityDue;  // until the window that the viewer makes is mapped

void giveIdentity(Display* display, Window window) {
  char name[] = "varnholt", windowClass[] = "Varnholt";
  XClassHint hint{name, windowClass};
  XSetClassHint(display, window, &hint);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(windowIcons), sizeof windowIcons / sizeof windowIcons[0]);
}

}  // namespace

void nameTheWindow() { identityDue = true; }

extern "C" int XMapWindow(Display* display, Window window) {
  static auto xlibMapWindow = reinterpret_cast<int (*)(Display*, Window)>(dlsym(RTLD_NEXT, "XMapWindow"));
  if (identityDue) {
    identityDue = false;
    giveIdentity(display, window);
  }
  return xlibMapWindow(display, window);
}
