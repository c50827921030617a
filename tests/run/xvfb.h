// A private X server for a test's life, on a display number it picks
// itself, so that tests running at once never share one.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <filesystem>
#include <string>

namespace korval_run {

class Xvfb {
 public:
  Xvfb() {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    server_ = fork();
    if (server_ == 0) {
      close(fds[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      std::string fd = std::to_string(fds[1]);
      // -noreset: without it the server starts over each time its last
      // client leaves, and refuses connections meanwhile; a test that runs
      // korval after korval would meet that now and then.
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
            "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server may write the number and its line end apart; closing the
    // pipe before the line end has come makes that write fail, and the
    // server ends at once ("Cannot write display number").
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (server_ <= 0) return;
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  // Empty when there is no X server.
  const std::string& display() const { return display_; }

 private:
  pid_t server_ = -1;
  std::string display_;
};

// The windows of a display, for the tests that act on korval's.
// The UTF-8 title (_NET_WM_NAME) of a window, empty when it has none, or
// when the window has gone meanwhile (a program makes and drops windows as
// it starts): Xlib's own error handler would end the test for that.
inline std::string title_of(Display* x, Window w) {
  Atom name = XInternAtom(x, "_NET_WM_NAME", False), utf8 = XInternAtom(x, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, rest;
  unsigned char* data = nullptr;
  std::string title;
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  if (XGetWindowProperty(x, w, name, 0, 256, False, utf8, &type, &format, &count, &rest, &data) == Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  XSetErrorHandler(previous);
  return title;
}

// The top-level window with this title (or one that begins so), waiting
// up to a minute: a busy machine can take seconds to start korval.
inline Window find_window(Display* x, const std::string& wanted, bool prefix = false) {
  for (int i = 0; i < 1200; ++i) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
      for (unsigned c = 0; c < count && !found; ++c) {
        std::string title = title_of(x, children[c]);
        if (prefix ? title.starts_with(wanted) : title == wanted) found = children[c];
      }
      if (children) XFree(children);
    }
    if (found) return found;
    usleep(50'000);
  }
  return 0;
}

}  // namespace korval_run
