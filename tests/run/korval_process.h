// The built korval as a child process: its exit code, standard output and
// standard error, with standard input on /dev/null or a file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace korval_run {

struct Result {
  int code = -1;
  std::string out, err;
};

inline std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A signal sent to the running process once its standard output holds
// `once_said`: by then the program is up and answers it, however long a
// busy machine took to start it.
struct Signal {
  int number = 0;
  std::string once_said;
};

// Runs korval in `cwd` with `env` changes ("NAME=value" sets, "NAME" unsets),
// standard input read from `input`.
inline Result run_korval(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                         const std::vector<std::string>& env = {}, Signal signal = {},
                         const std::filesystem::path& input = "/dev/null") {
  std::filesystem::path out = cwd / "korval.stdout", err = cwd / "korval.stderr";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    // The user's own KORVAL.INI must not change the runs; a case may set one.
    setenv("XDG_CONFIG_HOME", (cwd / "no-user-config").c_str(), 1);
    for (const auto& e : env) {
      auto eq = e.find('=');
      if (eq == std::string::npos) unsetenv(e.c_str());
      else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    int in = open(input.c_str(), O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv{const_cast<char*>(KORVAL_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KORVAL_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  bool ended = false;
  if (signal.number != 0) {
    // No deadline of its own: a run that never says it ends at the test's
    // timeout, as a hanging run would.
    while (slurp(out).find(signal.once_said) == std::string::npos) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      usleep(20'000);
    }
    if (!ended) kill(pid, signal.number);
  }
  if (!ended) waitpid(pid, &status, 0);
  Result r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = slurp(out);
  r.err = slurp(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

// korval as a child that the test acts on while it runs. Standard input
// and output are /dev/null; standard error goes to a file that `wait_for`
// returns. `max_file_bytes` above 0 limits the files it writes
// (RLIMIT_FSIZE): writes past it fail as on a full disk, and /dev/null has
// no such limit.
struct Child {
  pid_t pid = -1;
  std::filesystem::path err;
};

inline Child start(const std::vector<std::string>& args, const std::filesystem::path& cwd, const std::vector<std::string>& env = {},
            rlim_t max_file_bytes = 0) {
  Child child{-1, cwd / "child.stderr"};
  child.pid = fork();
  if (child.pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    for (const auto& e : env) {
      auto eq = e.find('=');
      if (eq == std::string::npos) unsetenv(e.c_str());
      else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    int out = open("/dev/null", O_RDWR);
    int e = open(child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 0);
    dup2(out, 1);
    dup2(e, 2);
    if (max_file_bytes > 0) {
      rlimit limit{max_file_bytes, max_file_bytes};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv{const_cast<char*>(KORVAL_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KORVAL_BINARY, argv.data());
    _exit(127);
  }
  return child;
}

inline Result wait_for(const Child& child) {
  int status = 0;
  waitpid(child.pid, &status, 0);
  Result r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.err = slurp(child.err);
  std::filesystem::remove(child.err);
  return r;
}

}  // namespace korval_run
