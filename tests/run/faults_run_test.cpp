// Whole runs of the built korval meeting faults of the host: paths the
// system refuses, signals in a terminal, a full disk, a missing device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "korval_process.h"
#include "media_file.h"
#include "run_folder.h"
#include "wav_file.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
using korval_run::Result;
using korval_run::Xvfb;
using korval_run::Child;
using korval_run::find_window;
using korval_run::title_of;
using korval_run::run_korval;
using korval_run::start;
using korval_run::wait_for;

class FaultsRun : public korval_run::FolderTest {
 protected:
};

// Names the system refuses (too long, or a loop of symbolic links) are bad
// options like any other: a message and exit code 2, no abort.
TEST_F(FaultsRun, PathsTheSystemRefusesAreBadOptions) {
  std::string long_name = (dir_ / std::string(300, 'a')).string();
  std::string deep;
  for (int i = 0; i < 30; ++i) deep += "/" + std::string(200, 'b');
  fs::create_symlink(dir_ / "loop2", dir_ / "loop1");
  fs::create_symlink(dir_ / "loop1", dir_ / "loop2");
  std::string loop = (dir_ / "loop1").string();
  for (const std::string& path : {long_name, deep, loop}) {
    for (const std::string& option :
         {"--append=" + path, "--drive=D:" + path, "--screenshot=1:" + path + "/s.png",
          "--frames=" + path + "/frames", "--trace=" + path + "/t.txt"}) {
      Result r = run_korval({"--headless", "--run-for=0.5", option}, dir_);
      EXPECT_EQ(r.code, 2) << option.substr(0, 40) << ": " << r.err;
      EXPECT_TRUE(r.err.starts_with("korval: --")) << r.err;
    }
  }
}

// Reads what the child writes to its terminal, so that it never blocks,
// for `ms` milliseconds or until it closes.
void drain(int master, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) > 0 && read(master, buffer, sizeof buffer) <= 0) return;
  }
}

// Headless in a terminal the keys are read raw; whatever signal ends the
// process, the terminal has its line editing and echo back afterwards.
TEST_F(FaultsRun, EndingSignalsGiveTheTerminalBack) {
  for (int sig : {SIGQUIT, SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(KORVAL_BINARY, KORVAL_BINARY, "--headless", "--clock=real", "--run-for=30", nullptr);
      _exit(127);
    }
    termios t{};
    bool raw = false;
    // A minute for the start: on a busy machine it can take seconds.
    for (int i = 0; i < 1200 && !raw; ++i) {
      drain(master, 50);
      raw = tcgetattr(master, &t) == 0 && !(t.c_lflag & ECHO);
    }
    EXPECT_TRUE(raw) << "the keys are never read raw";
    kill(pid, sig);
    // Ctrl-Break asks the program to end; a second SIGINT would end the process.
    drain(master, sig == SIGINT ? 3000 : 300);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(tcgetattr(master, &t), 0);
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_lflag & ICANON);
    close(master);
  }
}

Result run_with_file_limit(const std::vector<std::string>& args, const fs::path& cwd, rlim_t max_bytes) {
  return wait_for(start(args, cwd, {}, max_bytes));
}

// A picture that cannot be written whole ends the run with code 2 and a
// message, and leaves no cut file behind; a link the user made to a device
// stays as it was.
TEST_F(FaultsRun, PicturesThatCannotBeWrittenEndTheRunWithTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* file;    // must not be left behind
    const char* reason;
  };
  const Case cases[] = {
      {{"--screenshot=0.5:shot.png"}, "shot.png", "File too large; the partial file is removed; the run ends"},
      {{"--frames=frames"}, "frames/000001.png", "File too large; the partial file is removed; the run ends"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--headless", "--run-for=2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = run_with_file_limit(args, dir_, 1000);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / c.file)) << c.file;
  }
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", dir_ / "full.png");
  Result r = run_korval({"--headless", "--run-for=2", "--screenshot=0.5:full.png"}, dir_);
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("cannot write full.png: No space left on device; the run ends"), std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::is_symlink(dir_ / "full.png"));
}

// A screenshot planned after the end says what ended the run.
TEST_F(FaultsRun, ScreenshotAfterTheEndNamesWhatEndedTheRun) {
  Result by_time = run_korval({"--headless", "--run-for=1", "--screenshot=5:late.png"}, dir_);
  EXPECT_EQ(by_time.code, 124);
  EXPECT_NE(by_time.err.find("--run-for ended the run before the screenshot late.png"), std::string::npos)
      << by_time.err;
  Result by_program = run_korval({"--headless", "--run-for=9", "--keys=1:ESC", "--screenshot=5:late.png"}, dir_);
  EXPECT_EQ(by_program.code, 0);
  EXPECT_NE(by_program.err.find("the program ended before the screenshot late.png"), std::string::npos)
      << by_program.err;
}

// An explicit monitor is a demand like capture; only auto falls back.
TEST_F(FaultsRun, MonitorThatCannotBeHadIsAnError) {
  Result r = run_korval({"--headless", "--audio=monitor", "--run-for=1"}, dir_, {"SDL_AUDIODRIVER=nosuchdriver"});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_TRUE(r.err.starts_with("korval: audio: no monitor of the default output")) << r.err;
}

// Without a sound card the ALSA library would write its own lines; the
// user reads only our one notice, for the input and for the output alike.
TEST_F(FaultsRun, OnlyOurNoticeWhenAlsaFindsNoCard) {
  struct Case {
    std::vector<std::string> args;
    std::string notice;
  };
  for (const Case& c : {Case{{"--headless", "--audio=auto", "--run-for=0.5"}, "korval: audio: "},
                        Case{{"--headless", "--clock=real", "--audio=tone:440", "--listen=on", "--run-for=0.5"},
                             "korval: cannot open the output device"}}) {
    Result r = run_korval(c.args, dir_, {"SDL_AUDIODRIVER=alsa"});
    EXPECT_EQ(r.code, 124) << r.err;
    EXPECT_TRUE(r.err.starts_with(c.notice)) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// Whether the window shows anything but black, waiting up to a minute: the
// front end has presented a frame, so the run is past its start.
bool shows_a_picture(Display* x, Window w) {
  for (int i = 0; i < 1200; ++i) {
    XWindowAttributes a{};
    bool lit = false;
    if (XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable) {
      if (XImage* image = XGetImage(x, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                                    AllPlanes, ZPixmap)) {
        for (int y = 0; y < a.height && !lit; y += 2)
          for (int px = 0; px < a.width && !lit; px += 2) lit = (XGetPixel(image, px, y) & 0xFFFFFF) != 0;
        XDestroyImage(image);
      }
    }
    if (lit) return true;
    usleep(50'000);
  }
  return false;
}

// The window destroyed by another client, or korval's connection to the
// server killed: each ends the run with its message and exit code 3, not
// the 1 of Xlib's own handlers (which is the program's "no sound card"),
// and a video being recorded is finished first.
TEST_F(FaultsRun, LostWindowOrDisplayEndsTheRunWithThree) {
  Xvfb server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  // A window that goes away while the tree is read answers BadWindow, which
  // Xlib's own handler would make the end of this test process.
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  auto destroy = [](Display* x, Window w) { XDestroyWindow(x, w); };
  auto kill_connection = [](Display* x, Window w) { XKillClient(x, w); };
  const char* destroyed = "korval: the window was destroyed from outside; the run ends\n";
  const char* lost = "korval: the connection to the display was lost; the run ends\n";
  struct Case {
    const char* name;
    void (*act)(Display*, Window);
    const char* message;
    const char* video;  // recorded live, when not null
  };
  const Case cases[] = {
      {"destroyed", destroy, destroyed, nullptr},
      {"connection killed", kill_connection, lost, nullptr},
      {"destroyed while recording", destroy, destroyed, "live.mkv"},
      {"connection killed while recording", kill_connection, lost, "live.webm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"--audio=demo", "--run-for=30"};
    // With a video, the window's picture at half a second tells that the
    // run records.
    if (c.video)
      args.insert(args.end(), {"--clock=real", "--video-size=320x240", std::string("--video=") + c.video,
                               "--window-shot=0.5:running.png"});
    Child child = start(args, dir_,
                        {"DISPLAY=" + server.display(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy"});
    Display* x = XOpenDisplay(server.display().c_str());
    if (!x) kill(child.pid, SIGTERM);
    ASSERT_NE(x, nullptr);
    // The title names the source.
    Window w = find_window(x, "KORVAL \u2014 demo");
    if (w == 0) kill(child.pid, SIGTERM);
    ASSERT_NE(w, 0u) << "no window titled after the source appeared";
    bool shown = shows_a_picture(x, w);
    if (!shown) kill(child.pid, SIGTERM);
    ASSERT_TRUE(shown) << "the window never showed a picture";
    int status = 0;
    bool ended = false;
    while (c.video && !ended && !fs::exists(dir_ / "running.png")) {
      ended = waitpid(child.pid, &status, WNOHANG) == child.pid;
      usleep(20'000);
    }
    ASSERT_FALSE(ended) << "korval ended before it recorded";
    c.act(x, w);
    XSync(x, False);
    XCloseDisplay(x);
    Result r = wait_for(child);
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_TRUE(r.err.ends_with(c.message)) << r.err;
    if (!c.video) continue;
    korval_media::Soundness file = korval_media::soundness_of(dir_ / c.video);
    ASSERT_TRUE(file.media.opened);
    EXPECT_EQ(file.errors, 0);
    EXPECT_TRUE(file.duration_known);
    EXPECT_GT(file.media.video.frames, 20);
    fs::remove(dir_ / "running.png");
    EXPECT_NEAR(file.media.audio.end, file.media.video.end, 0.05);
  }
  XSetErrorHandler(previous);
}

// Files in a row: the window's title names the one being played, and
// follows the list to its last file.
TEST_F(FaultsRun, TheTitleNamesTheFileOfAListBeingPlayed) {
  Xvfb server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  constexpr int kRate = 22'050;
  for (auto [name, seconds] : {std::pair{"first.wav", 0.3}, {"second.wav", 0.3}, {"last.wav", 60.0}})
    wav_file::write_wav(dir_ / name, kRate, 1, std::vector<int16_t>(static_cast<size_t>(kRate * seconds), 1000));
  Child child = start({"first.wav", "second.wav", "last.wav", "--clock=real", "--listen=off"}, dir_,
                      {"DISPLAY=" + server.display(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy"});
  Display* x = XOpenDisplay(server.display().c_str());
  if (!x) kill(child.pid, SIGTERM);
  ASSERT_NE(x, nullptr);
  Window w = find_window(x, "KORVAL \u2014 last.wav ", true);
  XCloseDisplay(x);
  kill(child.pid, SIGTERM);
  wait_for(child);
  EXPECT_NE(w, 0u) << "the title never named the list's last file";
}

// The title shows where the file is, once a second, and follows seeks:
// two steps on at 5 s (to 0:24 or 0:25, from where the card had been
// handed the file), one back at 9 s (to 0:18 or 0:19). Each place lasts
// seconds, long enough to be seen on a busy machine; the seconds the
// seeks leave out are never shown.
TEST_F(FaultsRun, TheTitleShowsThePlaceInTheFileAndFollowsSeeks) {
  Xvfb server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  constexpr int kRate = 22'050;
  wav_file::write_wav(dir_ / "song.wav", kRate, 1, std::vector<int16_t>(kRate * 60, 1000));
  Child child = start({"song.wav", "--clock=real", "--listen=off", "--keys=5:CTRL+RIGHT 5:CTRL+RIGHT 9:CTRL+LEFT"},
                      dir_, {"DISPLAY=" + server.display(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy"});
  Display* x = XOpenDisplay(server.display().c_str());
  if (!x) kill(child.pid, SIGTERM);
  ASSERT_NE(x, nullptr);
  const std::string kName = "KORVAL \u2014 song.wav ";
  Window w = find_window(x, kName, true);
  auto on = [](int s) { return s >= 24 && s <= 29; };    // after the steps on
  auto back = [](int s) { return s >= 18 && s <= 23; };  // after the step back
  std::vector<int> seen;  // the seconds shown, in turn
  bool was_on = false;
  for (int i = 0; w && i < 2400 && !(was_on && back(seen.back())); ++i) {
    std::string title = title_of(x, w);
    int minutes = 0, seconds = 0;
    char length[16] = {};
    if (!title.starts_with(kName) ||
        std::sscanf(title.c_str() + kName.size(), "%d:%d / %15s", &minutes, &seconds, length) != 3) {
      ADD_FAILURE() << "title: " << title;
      break;
    }
    EXPECT_STREQ(length, "1:00") << title;
    if (seen.empty() || seen.back() != 60 * minutes + seconds) seen.push_back(60 * minutes + seconds);
    was_on = was_on || on(seen.back());
    usleep(25'000);
  }
  XCloseDisplay(x);
  kill(child.pid, SIGTERM);
  wait_for(child);
  ASSERT_NE(w, 0u) << "no window titled after the file";
  std::string shown;
  for (int s : seen) shown += " " + std::to_string(s);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(was_on && back(seen.back())) << shown;
  // Before the steps on, up to 0:05; then on; then back.
  size_t i = 0;
  while (i < seen.size() && seen[i] <= 5) ++i;
  while (i < seen.size() && on(seen[i])) ++i;
  while (i < seen.size() && back(seen[i])) ++i;
  EXPECT_EQ(i, seen.size()) << shown;
}

}  // namespace
