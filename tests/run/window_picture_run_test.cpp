// F12 in the window of a whole run: what the window shows, as a 4:3 PNG in
// the current folder named by the time, with one notice line.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "korval_process.h"
#include "media_file.h"
#include "run_folder.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
using korval_run::Child;
using korval_run::Result;

using WindowPictureRun = korval_run::FolderTest;

// The PNG files korval named by the time in `dir`.
std::vector<fs::path> pictures_in(const fs::path& dir) {
  std::vector<fs::path> found;
  // The extension is the only filter, so a PNG with a wrong name still ends the caller's wait and
  // then fails at the name check.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".png") found.push_back(e.path());
  return found;
}

// Sends `w` a made-up press and release of `key`, straight to the window, so the test needs
// neither input focus nor a real keyboard.
void press(Display* x, ::Window w, KeySym key) {
  for (int type : {KeyPress, KeyRelease}) {
    XEvent e{};
    e.xkey.type = type;
    e.xkey.display = x;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(x);
    e.xkey.same_screen = True;
    e.xkey.keycode = XKeysymToKeycode(x, key);
    XSendEvent(x, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
  }
  // XSendEvent only queues the request in Xlib's buffer. The caller next polls the folder without
  // any Xlib call, so without this flush the key might never leave the test.
  XFlush(x);
}

TEST_F(WindowPictureRun, F12SavesWhatTheWindowShowsNamedByTheTime) {
  korval_run::Xvfb server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  Child child = korval_run::start({"--audio=demo", "--run-for=60"}, dir_,
                                  {"DISPLAY=" + server.display(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                                   "SDL_AUDIODRIVER=dummy"});
  Display* x = XOpenDisplay(server.display().c_str());
  ::Window w = x ? korval_run::find_window(x, "KORVAL \u2014 demo") : 0;
  // ASSERT_NE returns from the test at once, so the child has to be told to stop before it.
  if (w == 0) kill(child.pid, SIGTERM);
  ASSERT_NE(w, 0u) << "no window";
  XWindowAttributes attributes{};
  // Read while korval still runs, as the window goes with it; the expected picture size is worked
  // out from this below.
  XGetWindowAttributes(x, w, &attributes);
  press(x, w, XK_F12);
  std::vector<fs::path> saved;
  // Looks every 50 ms, at most 400 times, so about 20 seconds before the size check below fails
  // with korval's output.
  for (int i = 0; i < 400 && saved.empty(); ++i) {
    usleep(50'000);
    saved = pictures_in(dir_);
  }
  usleep(200'000);  // the notice follows the file
  kill(child.pid, SIGTERM);
  Result r = korval_run::wait_for(child);
  XCloseDisplay(x);
  ASSERT_EQ(saved.size(), 1u) << r.err;
  const std::string name = saved[0].filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(korval-\d{8}-\d{6}\.png)"))) << name;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(korval_media::read_png_rgb(saved[0], width, height, rgb));
  // The window's 4:3 area, whatever size the window has.
  int expect_w = attributes.width, expect_h = attributes.width * 3 / 4;
  // The largest 4:3 area that fits: a 1280x1024 window gives 1280x960, while 1000x600 would need a
  // height of 750, so the height stays 600 and the width becomes 800.
  if (expect_h > attributes.height) {
    expect_h = attributes.height;
    expect_w = attributes.height * 4 / 3;
  }
  EXPECT_EQ(width, expect_w);
  EXPECT_EQ(height, expect_h);
  // Counts colour bytes, not pixels: 34 white pixels give 102 and are enough.
  EXPECT_GT(std::count_if(rgb.begin(), rgb.end(), [](uint8_t v) { return v != 0; }), 100) << "a picture, not black";
  const std::string notice = "korval: saved " + name + " (" + std::to_string(width) + "x" + std::to_string(height) + ")\n";
  EXPECT_NE(r.err.find(notice), std::string::npos) << r.err;
  // The search starts just past the first notice, so that its own "saved" does not count and a
  // later one fails the test.
  EXPECT_EQ(r.err.find("saved", r.err.find(notice) + notice.size()), std::string::npos) << "one notice: " << r.err;
}

}  // namespace
