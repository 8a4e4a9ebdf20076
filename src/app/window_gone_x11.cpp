// Under X11, another client destroying the viewer's window ends the viewer
// as the window manager's close does. Xlib's internal header, which the
// event hook needs, defines min and max macros that break the C++ library's
// headers, so this file holds nothing else.
#include <GL/glx.h>
#include <X11/Xlibint.h>

#include "app/app.h"

namespace {

// The toolkit ends the process when the window manager closes the window,
// but ignores the window's destruction by another client, after which the
// viewer would run on with no window. The destruction is turned into the
// close message as Xlib reads it, so both end the process the same way.
Window viewerWindow;
Atom protocolsAtom;     // WM_PROTOCOLS
Atom deleteWindowAtom;  // WM_DELETE_WINDOW
bool windowDestroyed;   // by another client
Bool (*coreEventFromWire)(Display*, XEvent*, xEvent*);
int (*previousErrorHandler)(Display*, XErrorEvent*);

// Runs inside Xlib, with the connection locked: no Xlib calls here.
Bool destroyAsClose(Display* display, XEvent* event, xEvent* wire) {
  Bool keep = coreEventFromWire(display, event, wire);
  if (!keep || event->type != DestroyNotify || event->xdestroywindow.window != viewerWindow) return keep;
  windowDestroyed = true;
  XClientMessageEvent close{};
  close.type = ClientMessage;
  close.serial = event->xany.serial;
  close.display = display;
  close.window = viewerWindow;
  close.message_type = protocolsAtom;
  close.format = 32;
  close.data.l[0] = static_cast<long>(deleteWindowAtom);
  close.data.l[1] = CurrentTime;
  event->xclient = close;
  return True;
}

// On close the toolkit destroys the window itself; once it is already gone,
// that request's error is no news.
int ignoreDestroyedWindow(Display* display, XErrorEvent* error) {
  if (windowDestroyed && error->resourceid == viewerWindow) return 0;
  return previousErrorHandler(display, error);
}

}  // namespace

void endWithTheWindow() {
  Display* display = glXGetCurrentDisplay();
  viewerWindow = glXGetCurrentDrawable();
  protocolsAtom = XInternAtom(display, "WM_PROTOCOLS", False);
  deleteWindowAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  coreEventFromWire = XESetWireToEvent(display, DestroyNotify, destroyAsClose);
  previousErrorHandler = XSetErrorHandler(ignoreDestroyedWindow);
}
