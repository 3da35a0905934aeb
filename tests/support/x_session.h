#pragma once

// A live window under test: an X server of the test's own (Xvfb), the program as a child process
// with its output in files, its window found by its process id, and the event lines it writes
// through QUOB_EVENT_LOG.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "run_tool.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quob::testing {

using namespace std::chrono_literals;

using Clock = std::chrono::steady_clock;

struct Event {
  std::uint32_t retrace;
  std::string text;
};

inline std::vector<Event> ReadEvents(const std::string& path) {
  std::vector<Event> out;
  std::istringstream in(ReadFileBytes(path));
  for (std::string line; std::getline(in, line);) {
    const std::size_t space = line.find(' ');
    out.push_back(
        {static_cast<std::uint32_t>(std::stoul(line.substr(0, space))), line.substr(space + 1)});
  }
  return out;
}

inline std::vector<std::string> Texts(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const Event& e : events) out.push_back(e.text);
  return out;
}

inline int Count(const std::vector<Event>& events, const std::string& text) {
  int n = 0;
  for (const Event& e : events) n += e.text == text;
  return n;
}

// A child process with its standard output and error in files.
class Process {
 public:
  Process(const std::vector<std::string>& argv,
          const std::vector<std::pair<std::string, std::string>>& env,
          const std::vector<std::string>& unset_env, const std::string& dir, const std::string& out,
          const std::string& err) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    // Nothing outlives a test that dies.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (const auto& name : unset_env) ::unsetenv(name.c_str());
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
    if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
      ::_exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ~Process() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }

  // The exit code, or nothing when the process is still running after the timeout (it is then
  // killed) or died from a signal.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return std::nullopt;
      }
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

// An X server on a free display number, for the life of the object.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
        ::_exit(126);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // The server writes its display number once it accepts connections.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~XServer() { Stop(SIGTERM); }
  // Ends the server, as a crash or the end of the session does.
  void Stop(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Windows come and go while a program starts; a request about one that has gone is no reason to
// end the test, as Xlib's own handler would.
inline int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// The top-level window of the given process, once it is mapped.
inline Window FindWindow(Display* display, pid_t pid, std::chrono::milliseconds timeout) {
  const Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    Window root_return, parent, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count);
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, children[i], net_wm_pid, 0, 1, False, XA_CARDINAL, &type,
                             &format, &items, &after, &data) == Success &&
          data && items == 1) {
        XWindowAttributes attributes;
        if (static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid &&
            XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable) {
          found = children[i];
        }
      }
      if (data) XFree(data);
    }
    if (children) XFree(children);
    if (found) return found;
    std::this_thread::sleep_for(5ms);
  }
  return 0;
}

// What a window tells the window manager it is: its title, its class hint and its icon's size.
struct WindowIdentity {
  std::string title;
  std::string instance;          // WM_CLASS's first string
  std::string klass;             // and its second
  unsigned long icon_width = 0;  // _NET_WM_ICON's first icon
  unsigned long icon_height = 0;
};

inline WindowIdentity IdentityOf(Display* display, Window window) {
  WindowIdentity id;
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    id.title = name;
    XFree(name);
  }
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint)) {
    if (hint.res_name) id.instance = hint.res_name;
    if (hint.res_class) id.klass = hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 2, False,
                         XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
      data && items == 2) {
    id.icon_width = reinterpret_cast<unsigned long*>(data)[0];
    id.icon_height = reinterpret_cast<unsigned long*>(data)[1];
  }
  if (data) XFree(data);
  return id;
}

// What a window manager sends when the user closes the window.
inline void RequestClose(Display* display, Window window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &e);
  XFlush(display);
}

// The window's picture as packed RGB rows.
inline std::string WindowPicture(Display* display, Window window, int width, int height) {
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return "";
  auto shift = [](unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++s;
    }
    return s;
  };
  const int r = shift(image->red_mask), g = shift(image->green_mask), b = shift(image->blue_mask);
  std::string rgb;
  rgb.reserve(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      rgb += static_cast<char>((p & image->red_mask) >> r);
      rgb += static_cast<char>((p & image->green_mask) >> g);
      rgb += static_cast<char>((p & image->blue_mask) >> b);
    }
  }
  XDestroyImage(image);
  return rgb;
}

}  // namespace quob::testing
