#include "host/x11_window.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "host/exit_codes.h"

namespace host::x11 {
namespace {

Display* g_display = nullptr;
unsigned long g_window = 0;
bool g_lost = false;
std::function<void()> g_last_words;

// Runs inside Xlib: only records, so that the front end ends the run in
// order at its next frame.
int on_error(Display*, XErrorEvent* e) {
  if (e->resourceid == g_window || e->error_code == BadWindow) g_lost = true;
  return 0;
}

// Xlib calls exit() if this returns; nothing of SDL or Xlib may be used
// from here on, so the process ends once its files (video, trace, frames)
// are finished and flushed. A headless terminal is never raw here: there
// is a window.
int on_io_error(Display*) {
  std::fputs("korval: the connection to the display was lost; the run ends\n", stderr);
  if (g_last_words) g_last_words();
  std::fflush(nullptr);
  _exit(kExitWindowLost);
}

}  // namespace

void watch(void* display, unsigned long window) {
  g_display = static_cast<Display*>(display);
  g_window = window;
  XSetErrorHandler(on_error);
  XSetIOErrorHandler(on_io_error);
}

void set_title(const char* utf8) {
  if (!g_display) return;
  Atom name = XInternAtom(g_display, "_NET_WM_NAME", False);
  Atom type = XInternAtom(g_display, "UTF8_STRING", False);
  XChangeProperty(g_display, g_window, name, type, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(utf8),
                  static_cast<int>(std::strlen(utf8)));
  XFlush(g_display);
}

bool window_lost() { return g_lost; }

void at_connection_lost(std::function<void()> last_words) { g_last_words = std::move(last_words); }

void settle() {
  if (g_display) XSync(g_display, False);
  g_display = nullptr;
}

}  // namespace host::x11
