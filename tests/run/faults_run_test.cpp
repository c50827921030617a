// Whole runs of the built korval meeting faults of the host: paths the
// system refuses, signals in a terminal, a full disk.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "korval_process.h"

namespace {

namespace fs = std::filesystem;
using korval_run::Result;
using korval_run::run_korval;

class FaultsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("korval_faults_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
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
    for (int i = 0; i < 100 && !raw; ++i) {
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

}  // namespace
