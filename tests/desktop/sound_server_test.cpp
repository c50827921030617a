// What the desktop plays, against real sound servers started for each
// test: PulseAudio, and PipeWire with its pulse server. Tones go into the
// null outputs with paplay; the oscilloscope shows which one KORVAL
// records by the tone's period; parec records what KORVAL plays.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "desktop/sound_server.h"
#include "run/screenshot.h"
#include "run/xvfb.h"

#include <X11/Xutil.h>

namespace {

using desktop::SoundServer;
namespace fs = std::filesystem;
using Kind = SoundServer::Kind;

// The card records 1,000,000 / (256 - 210) bytes a second at the INI's
// 22,000: one scope column a sample.
constexpr double kCardRate = 1'000'000.0 / 46;
constexpr double kSpeakersHz = 1000, kPhonesHz = 400;

// The oscilloscope of the screenshot: per column the middle of its lit
// pixels; the mean length between upward crossings of the trace's mean,
// or none when it is flat (silence draws line 201 only).
struct Scope {
  bool flat = false;
  std::optional<double> period;
};

Scope read_scope(const korval_run::Shot& shot) {
  Scope scope;
  if (shot.width != 320) return scope;
  std::vector<double> y(320, -1);
  for (int x = 0; x < 320; ++x) {
    int sum = 0, count = 0;
    for (int row = 0; row < shot.height; ++row)
      if (shot.at(x, row) != 0) sum += row, ++count;
    if (count) y[x] = static_cast<double>(sum) / count;
  }
  if (std::count(y.begin(), y.end(), -1.0) > 0) return scope;
  auto [low, high] = std::minmax_element(y.begin(), y.end());
  scope.flat = *high - *low < 2;
  double mean = 0;
  for (double v : y) mean += v / 320;
  std::vector<int> crossings;
  for (int x = 1; x < 320; ++x)
    if (y[x - 1] < mean && y[x] >= mean) crossings.push_back(x);
  if (!scope.flat && crossings.size() >= 3)
    scope.period = static_cast<double>(crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
  return scope;
}

Scope read_scope(const fs::path& file) { return read_scope(korval_run::read_shot(file)); }

// What korval's window shows on the X server now, as a 320 x 400 screen:
// each screen pixel from the middle of the window's pixels for it, lit
// where the window's pixel is not black. The picture fills the window's
// middle at 4:3.
korval_run::Shot window_screen(const std::string& display) {
  korval_run::Shot shot;
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return shot;
  Window w = korval_run::find_window(x, "KORVAL", true);
  XWindowAttributes a{};
  if (w && XGetWindowAttributes(x, w, &a)) {
    int width = std::min(a.width, a.height * 4 / 3), height = width * 3 / 4;
    int left = (a.width - width) / 2, top = (a.height - height) / 2;
    if (XImage* image = XGetImage(x, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
      shot.width = 320;
      shot.height = 400;
      shot.index.resize(320 * 400);
      for (int row = 0; row < 400; ++row)
        for (int col = 0; col < 320; ++col) {
          unsigned long pixel = XGetPixel(image, left + (2 * col + 1) * width / 640, top + (2 * row + 1) * height / 800);
          shot.index[row * 320 + col] = (pixel & 0xFFFFFF) != 0;
        }
      XDestroyImage(image);
    }
  }
  XCloseDisplay(x);
  return shot;
}

std::string describe(const Scope& s) {
  return s.flat ? "flat" : s.period ? "period " + std::to_string(*s.period) : "no period";
}

// The period of a tone at the card's rate, within a column's rounding.
void expect_tone(const fs::path& shot, double hz, const std::string& what) {
  Scope s = read_scope(shot);
  ASSERT_TRUE(s.period.has_value()) << what << ": " << describe(s);
  EXPECT_NEAR(*s.period, kCardRate / hz, 1.5) << what;
}

void expect_silence(const fs::path& shot, const std::string& what) {
  EXPECT_TRUE(read_scope(shot).flat) << what << ": " << describe(read_scope(shot));
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class DesktopSound : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korval_desktop_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    server_ = std::make_unique<SoundServer>(GetParam(), dir_ / "server");
    std::string absent = server_->missing();
    if (!absent.empty()) GTEST_SKIP() << SoundServer::name(GetParam()) << " cannot run here; missing: " << absent;
    std::string why;
    ASSERT_TRUE(server_->start(why)) << why;
    std::ofstream(dir_ / "SCOPE.INI", std::ios::binary)
        << "[KORVAL]\r\nHOLDERROR=0\r\nFARBE=200\r\nRGB=63,0,0\r\nMODE=1\r\n";
  }
  void TearDown() override {
    for (pid_t p : runs_) desktop::end_child(p);
    server_.reset();
    fs::remove_all(dir_);
  }

  // Tones into the outputs; returns once the server plays them.
  void play_tones(bool speakers, bool phones) {
    struct Tone {
      bool wanted;
      const char* sink;
      double hz;
    };
    for (const Tone& t : {Tone{speakers, "speakers", kSpeakersHz}, Tone{phones, "phones", kPhonesHz}}) {
      if (!t.wanted) continue;
      fs::path file = dir_ / (std::string(t.sink) + ".wav");
      desktop::write_tone(file, t.hz, 0.5, 120);
      server_->play(t.sink, file);
      ASSERT_TRUE(desktop::wait_until([&] { return server_->streams_into(t.sink) == 1; })) << server_->logs();
    }
  }

  // KORVAL with the scope INI, as a client of the server.
  pid_t start_korval(const std::string& label, std::vector<std::string> args,
                     const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{KORVAL_BINARY, "--drive=D:" + dir_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--", "INI=D:\\SCOPE.INI"});
    std::vector<std::string> changes = server_->client_env();
    changes.push_back("XDG_CONFIG_HOME=" + (dir_ / "no-user-config").string());
    changes.insert(changes.end(), env.begin(), env.end());
    pid_t pid = desktop::spawn(argv, desktop::environment_with(changes), dir_ / (label + ".out"),
                               dir_ / (label + ".err"), dir_);
    runs_.push_back(pid);
    return pid;
  }

  // Its exit code once it has ended (-1 when it did not end in time).
  int finish(pid_t pid) {
    int code = desktop::wait_for(pid);
    if (code < 0) desktop::end_child(pid);
    std::erase(runs_, pid);
    return code;
  }

  std::string err(const std::string& label) { return desktop::slurp(dir_ / (label + ".err")); }
  fs::path shot(const std::string& name) { return dir_ / (name + ".png"); }
  bool wait_for_shot(const std::string& name) {
    return desktop::wait_until([&] { return fs::exists(shot(name)); });
  }
  std::string shot_at(double seconds, const std::string& name) {
    return "--screenshot=" + std::to_string(seconds) + ":" + shot(name).string();
  }

  fs::path dir_;
  std::unique_ptr<SoundServer> server_;
  std::vector<pid_t> runs_;
};

// With a tone in each output, auto and monitor record the default
// output's: the scope shows its period, not the other's.
TEST_P(DesktopSound, AutoAndMonitorShowTheDefaultOutputsTone) {
  play_tones(true, true);
  for (const char* audio : {"--audio=auto", "--audio=monitor"}) {
    pid_t run = start_korval("run", {"--headless", "--clock=real", audio, "--run-for=5", shot_at(4, "scope")});
    ASSERT_EQ(finish(run), 124) << audio << ": " << err("run");
    expect_tone(shot("scope"), kSpeakersHz, audio);
    if (std::string(audio) == "--audio=auto") {
      EXPECT_NE(err("run").find("recording what the host plays (speakers.monitor"), std::string::npos) << err("run");
    }
    fs::remove(shot("scope"));
  }
}

// Without an output there is no monitor: monitor is an error, auto takes
// the default recording device; without that too, the demo. A line says
// which.
TEST_P(DesktopSound, AutoFallsBackWithoutAnOutput) {
  ASSERT_TRUE(server_->unload("speakers") && server_->unload("phones")) << server_->logs();
  auto sinks = [&] { return server_->pactl({"list", "short", "sinks"}).text; };
  ASSERT_TRUE(desktop::wait_until([&] { return sinks().find("speakers") == std::string::npos; }));
  ASSERT_TRUE(desktop::wait_until([&] { return sinks().find("phones") == std::string::npos; }));
  if (!sinks().empty()) GTEST_SKIP() << "the server put an output of its own in their place: " << sinks();
  struct Case {
    const char* audio;
    bool microphone;
    int code;
    const char* line;
  };
  const Case cases[] = {
      {"--audio=monitor", true, 2, "audio: no monitor of the default output"},
      {"--audio=auto", true, 124, "audio: no monitor of the default output; recording the default input device"},
      {"--audio=auto", false, 124, "no recording device; playing the built-in demo signal"},
  };
  for (const Case& c : cases) {
    if (!c.microphone && server_->unload("microphone")) {
      ASSERT_TRUE(desktop::wait_until([&] { return server_->pactl({"list", "short", "sources"}).text.empty(); }));
    }
    pid_t run = start_korval("run", {"--headless", "--clock=real", c.audio, "--run-for=3", shot_at(2.5, "scope")});
    EXPECT_EQ(finish(run), c.code) << c.audio << ": " << err("run");
    EXPECT_EQ(count_of(err("run"), c.line), 1u) << c.audio << ": " << err("run");
    if (c.code == 124 && c.microphone) expect_silence(shot("scope"), "the silent microphone");
    if (c.code == 124 && !c.microphone) {
      EXPECT_FALSE(read_scope(shot("scope")).flat) << "the demo";
    }
    fs::remove(shot("scope"));
  }
}

// A window's default source is auto: the screen and what the window
// shows of it on the X server.
TEST_P(DesktopSound, TheWindowShowsTheDefaultOutputsTone) {
  korval_run::Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "no Xvfb for the window";
  play_tones(true, true);
  start_korval("window", {"--run-for=30", shot_at(4, "window")}, {"DISPLAY=" + x.display()});
  ASSERT_TRUE(wait_for_shot("window")) << err("window");
  Scope shown = read_scope(window_screen(x.display()));
  ASSERT_TRUE(shown.period.has_value()) << "the window on the X server: " << describe(shown);
  EXPECT_NEAR(*shown.period, kCardRate / kSpeakersHz, 1.5) << "the window on the X server";
  expect_tone(shot("window"), kSpeakersHz, "the window");
}

TEST_P(DesktopSound, ListAudioMarksTheDefaultOutputAndItsMonitor) {
  for (const std::string default_sink : {"speakers", "phones"}) {
    ASSERT_TRUE(server_->set_default_sink(default_sink));
    pid_t run = start_korval("list", {"--list-audio"});
    ASSERT_EQ(finish(run), 0) << err("list");
    std::string out = desktop::slurp(dir_ / "list.out");
    std::istringstream lines(out);
    int marked_monitors = 0, marked_outputs = 0, microphones = 0;
    for (std::string line; std::getline(lines, line);) {
      bool monitor_mark = line.ends_with("  (the default output's)"), output_mark = line.ends_with("  (default)");
      if (line.starts_with("monitor  ")) {
        bool is_default = line.starts_with("monitor  " + default_sink + ".monitor  ");
        EXPECT_EQ(monitor_mark, is_default) << line;
        marked_monitors += monitor_mark;
      } else if (line.starts_with("output   ")) {
        bool is_default = line.starts_with("output   " + default_sink + "  ");
        EXPECT_EQ(output_mark, is_default) << line;
        marked_outputs += output_mark;
      } else {
        EXPECT_TRUE(line.starts_with("capture  ")) << line;
        microphones += line.starts_with("capture  microphone  ");
      }
    }
    EXPECT_EQ(marked_monitors, 1) << out;
    EXPECT_EQ(marked_outputs, 1) << out;
    EXPECT_EQ(microphones, 1) << out;
  }
}

// The monitor is recorded at the rate the server has it at, so that the
// server does not resample for the card: PulseAudio's at the output's own,
// PipeWire's at its graph's (48 kHz; it converts each device to that),
// and the tone keeps its pitch.
TEST_P(DesktopSound, TheMonitorIsRecordedAtItsOutputsOwnRate) {
  ASSERT_EQ(server_->pactl({"load-module", "module-null-sink", "sink_name=odd", "rate=32000"}).code, 0)
      << server_->logs();
  ASSERT_TRUE(server_->set_default_sink("odd"));
  fs::path file = dir_ / "odd.wav";
  desktop::write_tone(file, kSpeakersHz, 0.5, 120);
  server_->play("odd", file);
  ASSERT_TRUE(desktop::wait_until([&] { return server_->streams_into("odd") == 1; })) << server_->logs();
  pid_t run = start_korval("run", {"--headless", "--clock=real", "--audio=monitor", "--run-for=5", shot_at(4, "scope")});
  std::string recorded;
  ASSERT_TRUE(desktop::wait_until([&] {
    recorded = server_->pactl({"list", "short", "source-outputs"}).text;
    return recorded.find("Hz") != std::string::npos;
  })) << err("run");
  const char* rate = GetParam() == Kind::pulseaudio ? " 32000Hz" : " 48000Hz";
  EXPECT_NE(recorded.find(rate), std::string::npos) << recorded;
  ASSERT_EQ(finish(run), 124) << err("run");
  expect_tone(shot("scope"), kSpeakersHz, "a 32 kHz output's monitor");
}

// Only "phones" plays: while "speakers" is the default, auto shows
// silence; once the user makes "phones" the default, its tone, with one
// notice. A monitor named by capture:NAME stays on that name.
TEST_P(DesktopSound, ThePictureFollowsTheDefaultOutput) {
  play_tones(false, true);
  std::vector<std::string> live{"--headless", "--clock=real", "--run-for=14"};
  auto with = [&](std::vector<std::string> args, const std::string& label) {
    args.insert(args.begin(), live.begin(), live.end());
    args.insert(args.end(), {shot_at(3, label + "-before"), shot_at(13, label + "-after")});
    return args;
  };
  pid_t follows = start_korval("auto", with({"--audio=auto"}, "auto"));
  pid_t stays = start_korval("named", with({"--audio=capture:speakers.monitor"}, "named"));
  ASSERT_TRUE(wait_for_shot("auto-before") && wait_for_shot("named-before"));
  ASSERT_TRUE(server_->set_default_sink("phones"));
  ASSERT_EQ(finish(follows), 124) << err("auto");
  ASSERT_EQ(finish(stays), 124) << err("named");
  expect_silence(shot("auto-before"), "auto before the switch");
  expect_tone(shot("auto-after"), kPhonesHz, "auto after the switch");
  EXPECT_EQ(count_of(err("auto"), "the default output is now 'phones'"), 1u) << err("auto");
  expect_silence(shot("named-before"), "capture:speakers.monitor before the switch");
  expect_silence(shot("named-after"), "capture:speakers.monitor after the switch");
  EXPECT_EQ(count_of(err("named"), "default output"), 0u) << err("named");
}

// What --listen plays reaches the default output whole: a recording of its
// monitor holds the file's tone at its level, without a gap above 3 ms for
// 15 s.
TEST_P(DesktopSound, ListenPlaysAFileIntoTheDefaultOutputWithoutGaps) {
  constexpr double kAmplitude = 0.25;
  desktop::write_tone(dir_ / "tone.wav", kSpeakersHz, kAmplitude, 40, 44100);
  fs::path recorded = dir_ / "recorded.raw";
  pid_t parec = server_->record("speakers.monitor", recorded);
  ASSERT_TRUE(desktop::wait_until([&] { return fs::exists(recorded); }));
  pid_t run = start_korval("listen", {"--headless", "--clock=real", "--listen=on", "--audio=tone.wav", "--run-for=19"});
  ASSERT_EQ(finish(run), 124) << err("listen");
  server_->end_client(parec);

  std::string bytes = desktop::slurp(recorded);
  std::vector<int16_t> stereo(bytes.size() / 2);
  std::memcpy(stereo.data(), bytes.data(), stereo.size() * 2);
  constexpr size_t kRate = 48000;
  const double full = kAmplitude * 32767;
  size_t frames = stereo.size() / 2, first = frames, last = 0;
  for (size_t f = 0; f < frames; ++f)
    if (std::abs(stereo[2 * f]) > full / 2) first = std::min(first, f), last = f;
  ASSERT_LT(first, last) << "nothing was heard\n" << err("listen");
  ASSERT_GE(last - first, 15 * kRate) << "the tone lasted " << (last - first) / kRate << " s";
  size_t quiet = 0, longest = 0, longest_end = 0;
  std::vector<double> peaks;
  int peak = 0;
  for (size_t f = first; f <= last; ++f) {
    int v = std::abs(static_cast<int>(stereo[2 * f]));
    quiet = v < full / 50 ? quiet + 1 : 0;
    if (quiet > longest) longest = quiet, longest_end = f - first;
    peak = std::max(peak, v);
    if ((f - first) % (kRate / 100) == kRate / 100 - 1) peaks.push_back(peak), peak = 0;
  }
  // A binary built with the sanitizers runs some times slower: it is
  // checked for what it does with memory, not for keeping real time.
  if (!KORVAL_SANITIZED) {
    EXPECT_LE(longest, 3 * kRate / 1000) << "a gap of " << longest * 1000.0 / kRate << " ms, "
                                          << static_cast<double>(longest_end) / kRate << " s into the tone of "
                                          << static_cast<double>(last - first) / kRate << " s";
  }
  std::nth_element(peaks.begin(), peaks.begin() + peaks.size() / 2, peaks.end());
  EXPECT_NEAR(peaks[peaks.size() / 2], full, 0.05 * full);
}

// The user switches outputs while --listen plays: the sound moves to the
// new default, with one notice.
TEST_P(DesktopSound, ListenFollowsTheDefaultOutput) {
  constexpr double kAmplitude = 0.25;
  desktop::write_tone(dir_ / "tone.wav", kSpeakersHz, kAmplitude, 40, 44100);
  fs::path recorded = dir_ / "phones.raw";
  pid_t parec = server_->record("phones.monitor", recorded);
  pid_t run = start_korval("listen", {"--headless", "--clock=real", "--listen=on", "--audio=tone.wav", "--run-for=12"});
  ASSERT_TRUE(desktop::wait_until([&] { return server_->streams_into("speakers") == 1; })) << err("listen");
  ASSERT_TRUE(server_->set_default_sink("phones"));
  ASSERT_EQ(finish(run), 124) << err("listen");
  server_->end_client(parec);

  std::string bytes = desktop::slurp(recorded);
  std::vector<int16_t> stereo(bytes.size() / 2);
  std::memcpy(stereo.data(), bytes.data(), stereo.size() * 2);
  size_t loud = 0;
  for (size_t f = 0; f < stereo.size() / 2; ++f) loud += std::abs(stereo[2 * f]) > kAmplitude * 32767 / 2;
  // A sine is above half its peak two thirds of the time: more than a
  // second of it came out of "phones".
  EXPECT_GT(loud, size_t{48000}) << err("listen");
  EXPECT_EQ(count_of(err("listen"), "the default output changed; the card's output plays on 'phones'"), 1u)
      << err("listen");
}

// The server is ended during a run and started again: the recording and
// the card's output each give one notice, the scope shows silence, and
// both come back by themselves. One KORVAL plays a tone with --listen
// into the default output, another shows that output.
TEST_P(DesktopSound, CaptureAndListenComeBackWithTheServer) {
  desktop::write_tone(dir_ / "tone.wav", kSpeakersHz, 0.5, 120, 44100);
  pid_t player = start_korval("player", {"--headless", "--clock=real", "--listen=on", "--audio=tone.wav",
                                         "--run-for=100"});
  ASSERT_TRUE(desktop::wait_until([&] { return server_->streams_into("speakers") == 1; })) << err("player");
  pid_t viewer = start_korval("viewer", {"--headless", "--clock=real", "--audio=auto", "--run-for=26",
                                         shot_at(4, "playing"), shot_at(11, "gone"), shot_at(25, "back")});
  ASSERT_TRUE(wait_for_shot("playing")) << err("viewer");
  server_->stop();
  ASSERT_TRUE(desktop::wait_until([&] { return err("viewer").find("sound server is gone") != std::string::npos; }))
      << err("viewer");
  ASSERT_TRUE(wait_for_shot("gone")) << err("viewer");
  std::string why;
  ASSERT_TRUE(server_->start(why)) << why;
  ASSERT_EQ(finish(viewer), 124) << err("viewer");
  desktop::end_child(player);
  std::erase(runs_, player);

  expect_tone(shot("playing"), kSpeakersHz, "before the server went");
  expect_silence(shot("gone"), "while it was gone");
  expect_tone(shot("back"), kSpeakersHz, "after it came back");
  EXPECT_EQ(count_of(err("viewer"), "sound server is gone"), 1u) << err("viewer");
  EXPECT_EQ(count_of(err("viewer"), "sound server is back"), 1u) << err("viewer");
  EXPECT_EQ(count_of(err("player"), "--listen: the sound server is gone"), 1u) << err("player");
  EXPECT_EQ(count_of(err("player"), "--listen: the sound server is back"), 1u) << err("player");
}

// While the server is gone, a socket in its place that shuts every
// connection at once counts KORVAL's tries: some, and never more than one a
// second (a slow machine makes fewer, never more).
TEST_P(DesktopSound, WhileTheServerIsGoneItTriesOnceASecond) {
  pid_t viewer = start_korval("viewer", {"--headless", "--clock=real", "--audio=auto", "--run-for=60"});
  // Recording: its stream is on the server.
  ASSERT_TRUE(desktop::wait_until([&] { return !server_->pactl({"list", "short", "source-outputs"}).text.empty(); }))
      << err("viewer");
  server_->stop();
  ASSERT_TRUE(desktop::wait_until([&] { return err("viewer").find("sound server is gone") != std::string::npos; }))
      << err("viewer");
  fs::remove(server_->socket());
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, server_->socket().c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  ASSERT_EQ(listen(listener, 16), 0);
  constexpr int kSeconds = 6;
  int tries = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds);
  while (std::chrono::steady_clock::now() < until) {
    pollfd wait{listener, POLLIN, 0};
    if (poll(&wait, 1, 50) <= 0) continue;
    int connection = accept(listener, nullptr, nullptr);
    if (connection >= 0) ++tries, close(connection);
  }
  close(listener);
  desktop::end_child(viewer);
  std::erase(runs_, viewer);
  EXPECT_GE(tries, 1);
  EXPECT_LE(tries, kSeconds + 1);
  EXPECT_EQ(count_of(err("viewer"), "sound server is gone"), 1u) << err("viewer");
}

INSTANTIATE_TEST_SUITE_P(Servers, DesktopSound, ::testing::Values(Kind::pulseaudio, Kind::pipewire),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(SoundServer::name(info.param));
                         });

}  // namespace
