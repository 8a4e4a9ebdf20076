// End-to-end support: the real viewer binary run in a folder of the test's
// own meshes, on a private X server that no other test shares (so no other
// window covers it and no other test moves its pointer), driven with real X
// input events through XTest and watched through its console lines, its
// exit status and its window's pixels. Nothing here asserts; failures to set
// up throw std::runtime_error.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/image.h"
#include "support/program.h"

struct _XDisplay;  // Xlib's Display, kept out of this header with its macros

// An Xvfb of its own (1280 x 1024, 24 bits), which picks a free display
// number itself, so parallel tests never meet.
class PrivateXServer {
 public:
  PrivateXServer();
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;
  const std::string& name() const { return name_; }  // ":N"
  // Ends the server now, as when it goes away under its clients.
  void end();

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// How a viewer starts. By default standard input is /dev/null, standard
// output and error are pipes that the session reads, and nothing is limited.
struct ViewerStart {
  int closed = -1;                 // a descriptor (0, 1 or 2) the program starts without
  bool nonBlockingOutput = false;  // output pipe in non-blocking mode, holding one page
  long addressSpaceMb = 0;         // the program's address-space limit (ulimit -v), if not 0
  std::vector<std::string> environment;  // variables ("NAME=VALUE") added or replaced
  // If not 0, the session acts as a window manager that gives the window
  // this size (at the screen's top-left corner) as it maps it, before the
  // program sees it mapped, as a tiling one does, or one on a screen smaller
  // than the window.
  int widthAtMap = 0;
  int heightAtMap = 0;
};

// The environment that preloads the fault library at library path
// (support/file_faults.cpp) into the viewer, with the fault's variables
// ("NAME=VALUE"), whatever blanks the path holds. The sanitizers' runtime
// then no longer comes first among the libraries, which they would
// otherwise refuse.
std::vector<std::string> faultEnvironment(const std::string& library, std::vector<std::string> variables);

// Where the X server has a window: its top-left pixel on the screen, and its
// size in pixels.
struct WindowGeometry {
  int x;
  int y;
  int width;
  int height;
};

// How long a wait for something that must come goes on before it counts as
// never coming: far longer than anything takes on a slow, busy machine, as
// it costs time only when the thing never comes.
constexpr int patienceMs = 30000;

// The viewer running on a PrivateXServer. All times are in milliseconds;
// window coordinates count from the window's top-left pixel.
class ViewerSession {
 public:
  // Starts the program (by default the one VARNHOLT_BINARY names) with
  // folder as its working directory; it finds cow.obj and camera.obj there.
  explicit ViewerSession(const std::string& folder, const std::string& binary = viewerBinary(),
                         ViewerStart start = {});
  // Ends the viewer and its X server, whatever state they are in.
  ~ViewerSession();
  ViewerSession(const ViewerSession&) = delete;
  ViewerSession& operator=(const ViewerSession&) = delete;

  static std::string viewerBinary();

  // Waits until the window is mapped and shows more than one colour, that
  // is until the first frame is on screen. False on time-out or exit.
  bool waitForFirstFrame(int timeoutMs = patienceMs);
  // Waits until the program has made its window, mapped or not (and still
  // making its GL context). False on time-out or exit.
  bool waitForWindow(int timeoutMs = patienceMs);

  // The next line of standard output, without its line feed; nothing on
  // time-out or once the program has closed its output.
  std::optional<std::string> nextLine(int timeoutMs = patienceMs);
  // Up to count lines, fewer if the time runs out first.
  std::vector<std::string> lines(size_t count, int timeoutMs = patienceMs);
  // Every line printed before the program answers a right click made now at
  // the window's top-left pixel, which it reports twice: all that the
  // input sent so far made it print, since it takes input in order.
  // Nothing if the answer does not come.
  std::optional<std::vector<std::string>> linesBeforeMark();
  // Every line still to come from a program that has ended.
  std::vector<std::string> remainingLines();
  // Waits, without reading, until the program's output pipe has less room
  // left than bytes: a line that long no longer fits. False on time-out.
  bool waitForOutputRoomBelow(size_t bytes, int timeoutMs = patienceMs);
  // Stops reading the program's standard output, closing this end of its
  // pipe, as a reader that goes away does.
  void closeOutput();
  // What the program wrote on standard error so far.
  std::string errorText();
  // Exit status once the program has ended (128 + signal for a signal);
  // nothing while it still runs after timeoutMs.
  std::optional<int> waitForExit(int timeoutMs = patienceMs);

  // Real input events. A character is typed as its key, with Shift for the
  // characters that need it ('C'); keysym takes any X key symbol.
  void typeChar(char c);
  void typeKeysym(unsigned long keysym);
  void movePointer(int x, int y);
  void pressButton(int button);  // 1 left, 2 middle, 3 right
  void releaseButton(int button);
  void click(int button, int x, int y);

  // Resizes the window through the X server, as a window manager would.
  void resizeWindow(int width, int height);
  // Asks the program to close its window, as a window manager's close button does.
  void closeWindow();
  // Destroys the window from this process, another X client.
  void destroyWindow();
  // Takes the X server away from under the running program; the input,
  // window and grab calls must not be used afterwards.
  void endXServer();

  Image grab();
  WindowGeometry geometry();
  // Waits until grab() shows a picture that wanted accepts; that picture,
  // or nothing.
  std::optional<Image> waitForPicture(const std::function<bool(const Image&)>& wanted,
                                      int timeoutMs = patienceMs);
  // Waits until grab() differs from before; the new image, or nothing.
  std::optional<Image> waitForChange(const Image& before, int timeoutMs = patienceMs);
  // Waits until the picture has stayed the same for quietMs; the picture,
  // or nothing if it kept changing.
  std::optional<Image> waitForStill(int quietMs = 300, int timeoutMs = patienceMs);

  // What the window held when the program asked to map it, as a window
  // manager sees it then (only where the session is one, widthAtMap): its
  // class ("name/class"), and its _NET_WM_ICON words.
  const std::string& classAtMap() const { return classAtMap_; }
  const std::vector<unsigned long>& iconAtMap() const { return iconAtMap_; }

  _XDisplay* display() const { return display_; }
  unsigned long window() const { return window_; }
  const std::string& displayName() const { return server_.name(); }
  pid_t pid() const { return pid_; }

 private:
  bool findWindow();
  void manageWindows();
  void noteIdentity(unsigned long window);
  void readAvailable(int timeoutMs);
  void drain(int& fd, std::string& text, short revents);
  void sync();

  PrivateXServer server_;
  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_;
  std::string err_;
  std::optional<int> status_;
  int widthAtMap_ = 0;
  int heightAtMap_ = 0;
  std::string classAtMap_;
  std::vector<unsigned long> iconAtMap_;
};
