// Under X11, another client destroying the viewer's window ends the viewer
// as the window manager's close does, and the X server going away ends it at
// once. Xlib's internal header, which the event hook needs, defines min and
// max macros that break the C++ library's headers, so this file holds
// nothing else.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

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

// Xlib prints its message for a lost connection and then ends the process
// with exit, whose handlers (the toolkit's among them) would tear down the
// window and the GL context through the dead connection and through the
// GL library's locks, which the call that the loss cut short may hold (the
// window's creation, say): the viewer would wait for ever. So the process
// ends at once as exit begins, with exit's status, once the reports are out.
int (*xlibConnectionLost)(Display*);

[[noreturn]] void endAtOnce(int status, void*) {
  fflush(stdout);
  _exit(status);
}

// Registered last, the handler runs first of all exit's handlers.
int endAtOnceAfterXlibsMessage(Display* display) {
  on_exit(endAtOnce, nullptr);
  return xlibConnectionLost(display);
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

void endAtOnceWithoutTheServer() { xlibConnectionLost = XSetIOErrorHandler(endAtOnceAfterXlibsMessage); }
