// How headless runs end: at an audio file's end, after a key wait nobody
// can answer, or as the notice at start tells; and the progress line of a
// long render, on a terminal only.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "korval_process.h"
#include "media_file.h"
#include "run_folder.h"
#include "wav_file.h"

namespace {

namespace fs = std::filesystem;
using korval_run::Result;
using korval_run::run_korval;
using korval_run::Signal;

constexpr int kRate = 22'050;
const std::string kEndless =
    "korval: this headless run does not end by itself: stop it with Ctrl+C, or give --run-for=SECONDS or an ESC "
    "in --keys\n";
const std::string kNoKeyLeft =
    "korval: the program waits for a key and --keys has none left; the run ends after 10 seconds of machine time\n";

class EndingRun : public korval_run::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    std::vector<int16_t> tone(2 * kRate * 3);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i / 50 % 2) ? 8000 : -8000);
    wav_file::write_wav(dir_ / "three.wav", kRate, 2, tone);
  }
  // The machine time a run took, from the frames (70 a second) that it
  // presented into its --frames folder.
  double machine_seconds(const Result&) {
    auto n = std::distance(fs::directory_iterator(dir_ / "frames"), fs::directory_iterator{});
    fs::remove_all(dir_ / "frames");
    return static_cast<double>(n) * 0.014268;
  }
};

// A file without --loop ends the run in order (exit code 0) just after its
// three seconds; --loop and --hold keep it going until --run-for.
TEST_F(EndingRun, AFileEndsTheRunUnlessLoopedOrHeld) {
  struct Case {
    std::vector<std::string> args;
    int code;
    double seconds_min, seconds_max;  // machine time the run took, from its frames
  };
  const Case cases[] = {
      {{"--audio=three.wav"}, 0, 3.0, 3.5},
      {{"--audio=file:three.wav", "--keys=1:2 2:5"}, 0, 3.0, 3.5},
      {{"--audio=three.wav", "--loop", "--run-for=5"}, 124, 5.0, 5.0},
      {{"--audio=three.wav", "--hold", "--run-for=5"}, 124, 5.0, 5.0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--headless", "--frames=frames"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string what = c.args.back();
    Result r = run_korval(args, dir_);
    EXPECT_EQ(r.code, c.code) << what << r.err;
    EXPECT_EQ(r.err, "") << what;
    double seconds = machine_seconds(r);
    EXPECT_GE(seconds, c.seconds_min - 0.015) << what;
    EXPECT_LE(seconds, c.seconds_max) << what;
  }
}

// In a window the file's end ends the program as well; --hold keeps the
// window open on silence.
TEST_F(EndingRun, AFileEndsAWindowedRunUnlessHeld) {
  const std::vector<std::string> env{"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
  Result ended = run_korval({"--clock=virtual", "--audio=three.wav", "--run-for=6"}, dir_, env);
  EXPECT_EQ(ended.code, 0) << ended.err;
  Result held = run_korval({"--clock=virtual", "--audio=three.wav", "--hold", "--run-for=6"}, dir_, env);
  EXPECT_EQ(held.code, 124) << held.err;
}

// Headless on an endless source, nothing but Ctrl+C would end the run: the
// notice says so at start. Anything that ends it keeps it quiet.
TEST_F(EndingRun, AnEndlessHeadlessRunSaysHowItEnds) {
  struct Case {
    std::vector<std::string> args;
    bool told;
  };
  const Case cases[] = {
      {{"--headless"}, true},
      {{"--headless", "--audio=tone:440"}, true},
      {{"--headless", "--audio=three.wav", "--loop"}, true},
      {{"--video=run.mp4", "--video-size=160x120", "--audio=silence"}, true},
      {{"--headless", "--run-for=1"}, false},
      {{"--headless", "--keys=1:1 2:ESC"}, false},
      {{"--headless", "--audio=three.wav"}, false},
  };
  for (const Case& c : cases) {
    // Ctrl+C once the program has its break handlers, which it installs
    // before it reads its command line.
    Result r = run_korval(c.args, dir_, {}, c.told ? Signal{SIGINT, "INIT: Durchsuche Befehlszeile"} : Signal{});
    EXPECT_EQ(r.err.rfind(kEndless, 0) == 0, c.told) << c.args.back() << ": " << r.err;
    EXPECT_EQ(r.code, c.told ? 254 : r.code) << c.args.back();
  }
}

// The usage text (shown twice: the command line is read before and after
// the INI file) waits for a key: with none scripted the run ends ten
// seconds of machine time on, as --run-for would; scripted keys answer it.
TEST_F(EndingRun, AKeyWaitWithoutKeysEndsTheRun) {
  Result waiting = run_korval({"--headless", "--frames=frames", "--run-for=600", "?"}, dir_);
  double seconds = machine_seconds(waiting);
  EXPECT_GE(seconds, 10.0 - 0.015);
  EXPECT_LE(seconds, 10.5);
  EXPECT_EQ(waiting.code, 124);
  EXPECT_TRUE(waiting.out.ends_with("Bitte Taste drücken...")) << waiting.out;
  EXPECT_EQ(waiting.err, kNoKeyLeft);
  Result answered = run_korval({"--headless", "--keys=3:ENTER 4:ENTER 6:ESC", "?"}, dir_);
  EXPECT_EQ(answered.code, 0);
  EXPECT_EQ(answered.err, "");
}

// On a terminal a render shows how far it has come and clears the line at
// the end; into a file it writes nothing of the kind.
TEST_F(EndingRun, ProgressOnATerminalOnly) {
  int terminal = -1;
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(127);
    freopen("/dev/null", "w", stdout);
    execl(KORVAL_BINARY, KORVAL_BINARY, "--audio=three.wav", "--video=run.mkv", "--video-size=160x120", nullptr);
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(n));
  int status = 0;
  waitpid(pid, &status, 0);
  close(terminal);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(shown.find("% "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" of 0:03  "), std::string::npos) << shown;
  EXPECT_NE(shown.find("x real time"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with("\r\033[K")) << shown;

  Result piped = run_korval({"--audio=three.wav", "--video=run.mkv", "--video-size=160x120"}, dir_);
  EXPECT_EQ(piped.code, 0);
  EXPECT_EQ(piped.err, "");
}

}  // namespace
