// The private X server, the viewer process with its piped output, and the
// XTest input and window grabs of the end-to-end tests.
#include "support/e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;

// windowNamed compares this byte for byte: if the viewer's title changes, no window is found and
// the waits for one run out.
const char* const windowTitle = "Varnholt - Reference";

// Never negative, because poll takes a negative timeout as "wait for ever". Part milliseconds are
// dropped, so 0.4 ms left already counts as over.
int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Callers fix a deadline once and pass on what msLeft gives, so nested waits share one time
// budget.
Clock::time_point after(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A child that dies with the test process, even if the test crashes.
void dieWithParent() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have died between the fork and the prctl, and then no death signal would come;
  // an orphan handed to process 1 shows it.
  if (getppid() == 1) _exit(127);
}

void redirect(int fd, int to) {
  // _exit, not exit: this runs in a forked child, which must not flush the parent's copied stdio
  // buffers or run its exit handlers. The copy that dup2 makes has no close-on-exec flag, so it
  // outlives the exec.
  if (dup2(fd, to) < 0) _exit(127);
}

void redirectToNull(int to) {
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) redirect(null, to);
}

// One number for both kinds of end, as a shell gives it: exit(3) gives 3, and death by SIGSEGV
// (11) gives 128 + 11 = 139.
std::optional<int> statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return std::nullopt;
}

// Waits for a child's end; nothing if it still runs after timeoutMs.
std::optional<int> reap(pid_t pid, int timeoutMs) {
  auto deadline = after(timeoutMs);
  for (;;) {
    int raw = 0;
    // WNOHANG returns 0 at once while the child runs. The deadline is looked at only after this,
    // so a timeout of 0 still asks once.
    pid_t got = waitpid(pid, &raw, WNOHANG);
    if (got == pid) return statusOf(raw);
    // There is no such child to wait for. The -1, which no real exit status equals, ends the
    // caller's wait instead of letting it time out.
    if (got < 0) return -1;
    if (msLeft(deadline) == 0) return std::nullopt;
    sleepMs(5);
  }
}

// Asks politely, then insists; always leaves no child behind.
void endChild(pid_t pid) {
  // kill takes 0 and -1 as whole groups of processes, so a pid that was never set must not reach
  // it.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // This tests whether reap has a result, not its value: an exit status of 0 also means that the
  // child has ended.
  if (reap(pid, 2000)) return;
  kill(pid, SIGKILL);
  reap(pid, 5000);
}

// The viewer's window among the root's children: the first that has its
// title and, where mapped is true, is mapped; 0 if there is none.
Window windowNamed(Display* display, bool mapped) {
  Window root = DefaultRootWindow(display), parent, *children = nullptr, found = 0;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes;
    // A window can vanish between the listing and these calls; they then return 0, given that
    // ignoreXError is installed, and the window is passed over. Attributes are fetched only where
    // mapped is asked for.
    if (XFetchName(display, children[i], &name) && name && std::strcmp(name, windowTitle) == 0 &&
        (!mapped || (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)))
      found = children[i];
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

// An X error (a window gone while it is looked at) must not end the test
// program, which Xlib's default handler does.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// How far a colour mask's lowest set bit is from bit 0: 0xff0000 gives 16. A mask of 0 gives 0,
// where the loop would otherwise never end.
int shiftOf(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

std::vector<std::string> faultEnvironment(const std::string& library, std::vector<std::string> variables) {
  const char* sanitizer = getenv("ASAN_OPTIONS");
  // LD_PRELOAD splits its list at blanks, so a path with one would name other
  // files; a bare name is looked for along LD_LIBRARY_PATH, which splits only
  // at colons.
  size_t slash = library.rfind('/');
  // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  // "/tmp/my dir/libf.so" becomes LD_PRELOAD=libf.so and LD_LIBRARY_PATH=/tmp/my dir.
  variables.push_back("LD_PRELOAD=" + library.substr(slash + 1));
  if (slash != std::string::npos) variables.push_back("LD_LIBRARY_PATH=" + library.substr(0, slash));
  // Options that the caller's environment already has are kept, as this variable replaces theirs
  // in the child.
  variables.push_back(std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":verify_asan_link_order=0");
  return variables;
}

// ---- PrivateXServer ----

PrivateXServer::PrivateXServer() {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dieWithParent();
    // The write end is handed on by number, so it must survive the exec.
    fcntl(ready[1], F_SETFD, 0);
    redirectToNull(0);
    redirectToNull(1);
    redirectToNull(2);
    std::string fd = std::to_string(ready[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // With this copy still open, the read below would not see the pipe's end when Xvfb dies early,
  // and would wait out the whole deadline.
  close(ready[1]);
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  auto deadline = after(20000);
  for (char c = 0; c != '\n';) {
    pollfd p{ready[0], POLLIN, 0};
    // Ends on time-out and also at the end of the pipe, which comes when the server exits or could
    // not be executed.
    if (poll(&p, 1, msLeft(deadline)) <= 0 || read(ready[0], &c, 1) != 1) break;
    if (c >= '0' && c <= '9') number += c;
  }
  close(ready[0]);
  if (number.empty()) {
    // A constructor that throws gets no destructor call, so the child has to be ended here.
    endChild(pid_);
    throw std::runtime_error("Xvfb did not start");
  }
  name_ = ":" + number;
}

PrivateXServer::~PrivateXServer() { end(); }

void PrivateXServer::end() {
  endChild(pid_);
  // Makes a second call do nothing: the destructor runs after an explicit end(), when the old pid
  // may already belong to another process.
  pid_ = -1;
}

// ---- ViewerSession ----

std::string ViewerSession::viewerBinary() {
  const char* path = std::getenv("VARNHOLT_BINARY");
  if (!path || !*path) throw std::runtime_error("VARNHOLT_BINARY is not set");
  return programUnderTest(path, "varnholt");
}

ViewerSession::ViewerSession(const std::string& folder, const std::string& binary, ViewerStart start) {
  // The handler holds for the whole process. server_ is a member, so its constructor has already
  // run and its display name is known here.
  XSetErrorHandler(ignoreXError);
  display_ = XOpenDisplay(server_.name().c_str());
  if (!display_) throw std::runtime_error("cannot connect to " + server_.name());
  int event, error, major, minor;
  if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) throw std::runtime_error("no XTest");
  // Before the program starts: its map request then comes here.
  if (start.widthAtMap > 0) {
    widthAtMap_ = start.widthAtMap;
    heightAtMap_ = start.heightAtMap;
    // With this mask the server sends other clients' map and configure requests here as events
    // instead of carrying them out; manageWindows must then answer them, or the window stays
    // unmapped.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask);
    sync();
  }

  int out[2], err[2];
  // Close-on-exec keeps these four descriptors out of the program, which gets only the copies that
  // redirect makes as 1 and 2.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // A page is the least a pipe holds: a few lines fill it.
  if (start.nonBlockingOutput &&
      (fcntl(out[1], F_SETFL, O_NONBLOCK) != 0 || fcntl(out[0], F_SETPIPE_SZ, 4096) < 0))
    throw std::runtime_error("cannot make a small non-blocking pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dieWithParent();
    if (chdir(folder.c_str()) != 0) _exit(127);
    setenv("DISPLAY", server_.name().c_str(), 1);
    // putenv stores the pointer, not a copy. The strings live in start, which the child keeps
    // until the exec.
    for (const std::string& variable : start.environment) putenv(const_cast<char*>(variable.c_str()));
    redirectToNull(0);
    redirect(out[1], 1);
    redirect(err[1], 2);
    // Comes after the redirections, which would open the descriptor again.
    if (start.closed >= 0) close(start.closed);
    if (start.addressSpaceMb > 0) {
      // Megabytes to bytes: 512 << 20 is 536870912. Soft and hard limit are the same, so an
      // unprivileged program cannot raise it again.
      rlim_t bytes = static_cast<rlim_t>(start.addressSpaceMb) << 20;
      rlimit limit{bytes, bytes};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    execProgram(binary, {});
    _exit(127);
  }
  // While this process held the write ends, the reads would never see the end of the program's
  // output.
  close(out[1]);
  close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
}

ViewerSession::~ViewerSession() {
  // A known status means that the child has been reaped, so its pid must not be signalled any
  // more.
  if (!status_) endChild(pid_);
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
  // Closed before the server goes, or Xlib would end this process.
  if (display_) XCloseDisplay(display_);
}

void ViewerSession::resizeWindow(int width, int height) {
  // In window manager mode too this takes effect directly: the server does not redirect the
  // requests of the client that selected the redirection.
  XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  sync();
}

void ViewerSession::closeWindow() {
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window_;
  close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window, here the
  // viewer.
  XSendEvent(display_, window_, False, NoEventMask, &close);
  sync();
}

void ViewerSession::destroyWindow() {
  XDestroyWindow(display_, window_);
  // From here on grab gives an empty image and geometry gives zeros, without asking the server
  // about a dead window.
  window_ = 0;
  sync();
}

void ViewerSession::endXServer() {
  // This process's own connection goes first, or Xlib would end it.
  if (display_) XCloseDisplay(display_);
  // Keeps the destructor from closing the connection a second time.
  display_ = nullptr;
  window_ = 0;
  server_.end();
}

void ViewerSession::noteIdentity(unsigned long window) {
  XClassHint hint{nullptr, nullptr};
  if (XGetClassHint(display_, window, &hint)) {
    classAtMap_ = std::string(hint.res_name) + "/" + hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  Atom type;
  int format;
  unsigned long count, left;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_ICON", False), 0, 1 << 20, False,
                         XA_CARDINAL, &type, &format, &count, &left, &data) == Success && data && format == 32) {
    // Xlib hands over 32-bit property items as an array of C longs, whatever a long's size, so
    // count is in longs and not in units of four bytes.
    const unsigned long* words = reinterpret_cast<const unsigned long*>(data);
    iconAtMap_.assign(words, words + count);
  }
  if (data) XFree(data);
}

// A window manager's answers: a window is put at the screen's top-left
// corner and sized before it is mapped, and any other change it asks for is
// made but for its size.
void ViewerSession::manageWindows() {
  if (widthAtMap_ == 0) return;
  // XPending does not block, so this answers just the requests that have arrived; the waiting
  // loops call it again and again.
  while (XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MapRequest) {
      // Read before the window is mapped, so that it records what the program had set by the time
      // of its request.
      noteIdentity(event.xmaprequest.window);
      XMoveResizeWindow(display_, event.xmaprequest.window, 0, 0, static_cast<unsigned>(widthAtMap_),
                        static_cast<unsigned>(heightAtMap_));
      XMapWindow(display_, event.xmaprequest.window);
    } else if (event.type == ConfigureRequest) {
      const XConfigureRequestEvent& request = event.xconfigurerequest;
      XWindowChanges changes{request.x, request.y, 0, 0, request.border_width, request.above, request.detail};
      // The two zeros above stand where width and height go and are masked out here. A request for
      // x and width has mask 1 | 4 = 5, and 5 & ~12 leaves 1, x alone.
      XConfigureWindow(display_, request.window, static_cast<unsigned>(request.value_mask & ~(CWWidth | CWHeight)),
                       &changes);
    }
  }
  sync();
}

bool ViewerSession::findWindow() {
  // Goes first, as a map request left unanswered would keep the window from ever being viewable.
  // Only a viewable window may be given the focus.
  manageWindows();
  window_ = windowNamed(display_, true);
  // There is no window manager to give the focus: keys go to this window.
  if (window_) XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
  sync();
  return window_ != 0;
}

bool ViewerSession::waitForFirstFrame(int timeoutMs) {
  auto deadline = after(timeoutMs);
  while (msLeft(deadline) > 0) {
    // Emptying the pipes on each round keeps the viewer from blocking on a full one before it
    // draws.
    readAvailable(0);
    if (waitForExit(0)) return false;
    if ((window_ || findWindow()) && grab().colourCount(2) > 1) return true;
    sleepMs(20);
  }
  return false;
}

bool ViewerSession::waitForWindow(int timeoutMs) {
  auto deadline = after(timeoutMs);
  while (msLeft(deadline) > 0) {
    readAvailable(0);
    if (waitForExit(0)) return false;
    manageWindows();
    // Leaves window_ unset: the calls that need the window work only once waitForFirstFrame has
    // found it mapped.
    if (windowNamed(display_, false)) return true;
    sleepMs(1);
  }
  return false;
}

void ViewerSession::readAvailable(int timeoutMs) {
  // poll skips negative descriptors and reports no events for them, so a stream that is closed,
  // and set to -1, needs no special case.
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (poll(fds, 2, timeoutMs) <= 0) return;
  drain(outFd_, out_, fds[0].revents);
  drain(errFd_, err_, fds[1].revents);
}

void ViewerSession::drain(int& fd, std::string& text, short revents) {
  // A hang-up also sets revents, so the last bytes are still read before read returns 0.
  if (fd < 0 || revents == 0) return;
  char buffer[4096];
  // One read only, of at most 4096 bytes: poll has promised that one will not block, but not a
  // second.
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    text.append(buffer, static_cast<size_t>(n));
    return;
  }
  // The program has closed its end: there is nothing more to wait for.
  close(fd);
  fd = -1;
}

std::optional<std::string> ViewerSession::nextLine(int timeoutMs) {
  auto deadline = after(timeoutMs);
  // A Windows program's lines end in CR LF: a bare LF there stays in the line.
  const std::string lineEnd = underWine() ? "\r\n" : "\n";
  for (;;) {
    // Text already held is searched before the time and the pipe are looked at, so whole lines
    // come out even with a timeout of 0. From "ab\ncd", "ab" is returned and "cd" stays in out_
    // for a later call.
    size_t end = out_.find(lineEnd);
    if (end != std::string::npos) {
      std::string line = out_.substr(0, end);
      out_.erase(0, end + lineEnd.size());
      return line;
    }
    if (outFd_ < 0 || msLeft(deadline) == 0) return std::nullopt;
    if (!underWine()) {
      readAvailable(msLeft(deadline));
      continue;
    }
    // Under Wine a Windows service that the program's start started may
    // hold its output open after the program has ended: there the
    // program's end, once all it wrote is read, is the end of its output.
    if (waitForExit(0)) {
      size_t before = out_.size();
      readAvailable(0);
      if (out_.size() == before) return std::nullopt;
      continue;
    }
    // Short slices, so that the program's end is checked again at least every 20 ms or so.
    readAvailable(std::min(20, msLeft(deadline)));
  }
}

std::vector<std::string> ViewerSession::lines(size_t count, int timeoutMs) {
  auto deadline = after(timeoutMs);
  std::vector<std::string> got;
  while (got.size() < count) {
    auto line = nextLine(msLeft(deadline));
    if (!line) break;
    got.push_back(*line);
  }
  return got;
}

std::optional<std::vector<std::string>> ViewerSession::linesBeforeMark() {
  click(3, 0, 0);
  // The program counts y from the bottom: in a window 600 high, the top row is reported as 599.
  const std::string mark = "Right mouse click at (0, " + std::to_string(geometry().height - 1) + ")";
  std::vector<std::string> got;
  // The size is tested first, as the last test looks one line further back. Unread reports of an
  // earlier right click on the same pixel would match too, so read those before.
  while (got.size() < 2 || got.back() != mark || got[got.size() - 2] != mark) {
    auto line = nextLine();
    if (!line) return std::nullopt;
    got.push_back(*line);
  }
  got.resize(got.size() - 2);
  return got;
}

std::vector<std::string> ViewerSession::remainingLines() {
  std::vector<std::string> got;
  while (auto line = nextLine()) got.push_back(*line);
  return got;
}

bool ViewerSession::waitForOutputRoomBelow(size_t bytes, int timeoutMs) {
  auto deadline = after(timeoutMs);
  // Once closeOutput has run this fails with -1, and the loop is skipped. With a capacity of 4096
  // and 4060 bytes unread, 36 are free, so a wait for less than 40 succeeds.
  int capacity = fcntl(outFd_, F_GETPIPE_SZ);
  for (int unread = 0; capacity > 0 && ioctl(outFd_, FIONREAD, &unread) == 0;) {
    if (static_cast<size_t>(capacity - unread) < bytes) return true;
    if (msLeft(deadline) == 0) break;
    sleepMs(5);
  }
  return false;
}

void ViewerSession::closeOutput() {
  if (outFd_ >= 0) close(outFd_);
  outFd_ = -1;
}

std::string ViewerSession::errorText() {
  // Starts one above the size so that the body runs at least once, then reads until a round adds
  // nothing. Standard output read on the way is kept in out_.
  for (size_t before = err_.size() + 1; before != err_.size();) {
    before = err_.size();
    readAvailable(0);
  }
  return linuxLineEnds(err_);
}

std::optional<int> ViewerSession::waitForExit(int timeoutMs) {
  // waitpid reports an end only once, so the status is kept; asking again would give reap's -1.
  if (!status_) status_ = reap(pid_, timeoutMs);
  return status_;
}

// Returns once the server has handled all requests sent so far. False keeps events in the queue,
// where manageWindows needs the map requests.
void ViewerSession::sync() { XSync(display_, False); }

void ViewerSession::typeKeysym(unsigned long keysym) {
  KeyCode code = XKeysymToKeycode(display_, keysym);
  if (code == 0) throw std::runtime_error("no key for keysym " + std::to_string(keysym));
  // Compares with what the key gives unshifted: 'C' and 'c' share a key whose plain symbol is 'c',
  // so only 'C' needs Shift.
  bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != keysym;
  KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
  if (shifted) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  if (shifted) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
  sync();
}

void ViewerSession::typeChar(char c) {
  if (c == ' ') return typeKeysym(XK_space);
  const char text[2] = {c, 0};
  // Looks up symbol names, not characters. Letters and digits are their own names, but '+' is
  // called "plus", so punctuation throws below and needs typeKeysym.
  KeySym keysym = XStringToKeysym(text);
  if (keysym == NoSymbol) throw std::runtime_error(std::string("no key symbol for ") + text);
  typeKeysym(keysym);
}

void ViewerSession::movePointer(int x, int y) {
  int rootX = x, rootY = y;
  Window child;
  // XTest moves the pointer in screen coordinates, so the window's position has to be added.
  XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
  sync();
}

void ViewerSession::pressButton(int button) {
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), True, CurrentTime);
  sync();
}

void ViewerSession::releaseButton(int button) {
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), False, CurrentTime);
  sync();
}

void ViewerSession::click(int button, int x, int y) {
  movePointer(x, y);
  pressButton(button);
  releaseButton(button);
}

Image ViewerSession::grab() {
  Image image;
  XWindowAttributes attributes;
  // An image of width 0 stands for "no picture"; waitForPicture tests for it.
  if (!window_ || !XGetWindowAttributes(display_, window_, &attributes)) return image;
  XImage* x = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(attributes.width),
                        static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!x) return image;
  image.width = x->width;
  image.height = x->height;
  image.rgb.resize(3 * static_cast<size_t>(x->width) * static_cast<size_t>(x->height));
  int r = shiftOf(x->red_mask), g = shiftOf(x->green_mask), b = shiftOf(x->blue_mask);
  size_t i = 0;
  for (int row = 0; row < x->height; ++row)
    for (int col = 0; col < x->width; ++col) {
      unsigned long pixel = XGetPixel(x, col, row);
      // Mask, then shift: with a red mask of 0xff0000, pixel 0x336699 gives 0x33. The three bytes
      // go in as red, green, blue, rows from the top.
      image.rgb[i++] = static_cast<unsigned char>((pixel & x->red_mask) >> r);
      image.rgb[i++] = static_cast<unsigned char>((pixel & x->green_mask) >> g);
      image.rgb[i++] = static_cast<unsigned char>((pixel & x->blue_mask) >> b);
    }
  XDestroyImage(x);
  return image;
}

WindowGeometry ViewerSession::geometry() {
  WindowGeometry g{0, 0, 0, 0};
  XWindowAttributes attributes;
  if (!window_ || !XGetWindowAttributes(display_, window_, &attributes)) return g;
  Window child;
  // The attributes give a position relative to the parent window, so the origin is translated to
  // the root instead.
  XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &g.x, &g.y, &child);
  g.width = attributes.width;
  g.height = attributes.height;
  return g;
}

std::optional<Image> ViewerSession::waitForPicture(const std::function<bool(const Image&)>& wanted, int timeoutMs) {
  auto deadline = after(timeoutMs);
  // The picture is looked at before the time, so even a timeout of 0 tries once.
  do {
    Image now = grab();
    if (now.width > 0 && wanted(now)) return now;
    sleepMs(20);
  } while (msLeft(deadline) > 0);
  return std::nullopt;
}

std::optional<Image> ViewerSession::waitForChange(const Image& before, int timeoutMs) {
  return waitForPicture([&before](const Image& now) { return now != before; }, timeoutMs);
}

std::optional<Image> ViewerSession::waitForStill(int quietMs, int timeoutMs) {
  auto deadline = after(timeoutMs);
  Image last = grab();
  auto quietSince = Clock::now();
  while (msLeft(deadline) > 0) {
    sleepMs(20);
    Image now = grab();
    // Each change restarts the quiet time. Only samples some 20 ms apart are compared, so a change
    // that is undone between two of them goes unseen.
    if (now != last) {
      last = std::move(now);
      quietSince = Clock::now();
    } else if (Clock::now() - quietSince >= std::chrono::milliseconds(quietMs)) {
      return last;
    }
  }
  return std::nullopt;
}
