// What SDL's X11 driver leaves to us.
//
// Faults of the X display under the window: the window destroyed by
// another client (xkill, a window manager's "destroy"), or the connection
// to the X server lost. Xlib's own handlers end the process with exit code
// 1, which is the program's "no sound card"; these say what happened and
// end with the front end's own code.
//
// The title: SDL sets the UTF-8 title through Xlib's locale functions, which
// need the process's locale set to a UTF-8 one; the machine's behaviour
// must not depend on the locale, so the title is set here directly.
#pragma once

#include <functional>

namespace host::x11 {

// Called once the window is open on SDL's X11 driver, with the window's X
// id. A protocol error about that window marks it lost; other errors are
// ignored (they are SDL's to handle). A lost connection cannot be survived
// (Xlib ends the process when its handler returns): the process says so,
// flushes its files and ends with kExitWindowLost.
void watch(void* display, unsigned long window);

// Called after the window is destroyed and before SDL closes the display:
// errors about the lost window still on their way are taken here, while
// these handlers are in place (SDL puts Xlib's own back before it closes).
void settle();

// Sets _NET_WM_NAME, the title of the window `watch` was given, in UTF-8.
void set_title(const char* utf8);

// Whether the window was destroyed under us since `watch`.
bool window_lost();

// What must still be done when the connection is lost, before the process
// ends (the files finished); empty: nothing. It runs inside Xlib's handler,
// so it may use neither SDL nor Xlib.
void at_connection_lost(std::function<void()> last_words);

}  // namespace host::x11
