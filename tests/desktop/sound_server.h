// A private sound server for a test: PulseAudio, or PipeWire with
// WirePlumber and its pulse server (and a D-Bus session bus of its own for
// WirePlumber), in a runtime folder of its own under a mkdtemp folder, with
// null outputs "speakers" (the default) and "phones" and a null source
// "microphone". Every process it starts is ended by its recorded id.
//
// Waits are for readiness, asked of the server (pactl) over and over; the
// bounds on them are generous, as a busy machine may take its time.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace desktop {

namespace fs = std::filesystem;

// The longest wait for anything a server or a run should do; only a
// broken server or program takes this long.
constexpr std::chrono::seconds kPatience{60};

inline std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    fs::path p = fs::path(dir) / name;
    if (!dir.empty() && access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

inline std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The environment with `changes` made: "NAME=value" sets, "NAME" unsets.
inline std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  auto changed = [&](const std::string& entry) {
    std::string name = entry.substr(0, entry.find('='));
    for (const auto& c : changes)
      if (c.substr(0, c.find('=')) == name) return true;
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!changed(*e)) env.emplace_back(*e);
  for (const auto& c : changes)
    if (c.find('=') != std::string::npos) env.push_back(c);
  return env;
}

// Starts `argv` with `env` (all of it), standard input from /dev/null,
// standard output and error to the files given. Its process id, or -1.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& out,
                   const fs::path& err, const fs::path& cwd = {}) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
  int in = open("/dev/null", O_RDONLY);
  int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(in, 0), dup2(o, 1), dup2(e, 2);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& v : env) envp.push_back(const_cast<char*>(v.c_str()));
  args.push_back(nullptr), envp.push_back(nullptr);
  execve(args[0], args.data(), envp.data());
  _exit(127);
}

// Waits for our child `pid` to end; its exit code (128 + signal), or -1
// when it has not ended within `patience`.
inline int wait_for(pid_t pid, std::chrono::milliseconds patience = kPatience) {
  auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0 || std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Ends our child `pid`: SIGTERM, then SIGKILL when it does not go.
inline void end_child(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (wait_for(pid, std::chrono::seconds(10)) >= 0) return;
  kill(pid, SIGKILL);
  wait_for(pid);
}

// Polls `ready` until it holds or `patience` has passed.
template <class Ready>
bool wait_until(Ready ready, std::chrono::milliseconds patience = kPatience) {
  auto until = std::chrono::steady_clock::now() + patience;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

inline void put_le(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// A mono 16-bit WAV of a sine at `hz`, `amplitude` of full scale.
inline void write_tone(const fs::path& file, double hz, double amplitude, double seconds, int rate = 16000) {
  auto frames = static_cast<uint32_t>(seconds * rate);
  std::string s = "RIFF";
  put_le(s, 36 + frames * 2, 4);
  s += "WAVEfmt ";
  put_le(s, 16, 4), put_le(s, 1, 2), put_le(s, 1, 2), put_le(s, static_cast<uint32_t>(rate), 4);
  put_le(s, static_cast<uint32_t>(rate) * 2, 4), put_le(s, 2, 2), put_le(s, 16, 2);
  s += "data";
  put_le(s, frames * 2, 4);
  for (uint32_t f = 0; f < frames; ++f)
    put_le(s, static_cast<uint16_t>(std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * hz * f / rate))), 2);
  std::ofstream(file, std::ios::binary) << s;
}

class SoundServer {
 public:
  enum class Kind { pulseaudio, pipewire };

  SoundServer(Kind kind, fs::path dir) : kind_(kind), dir_(std::move(dir)) {
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(dir_ / "home");
  }
  ~SoundServer() {
    for (pid_t p : players_) end_child(p);
    stop();
    if (bus_ > 0) {
      // The bus daemon forks away from us: not our child, so no waitpid.
      kill(bus_, SIGTERM);
      wait_until([&] { return kill(bus_, 0) != 0; }, std::chrono::seconds(10));
    }
  }
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  static const char* name(Kind kind) { return kind == Kind::pulseaudio ? "PulseAudio" : "PipeWire"; }

  // The programs the server and its clients need that this machine lacks,
  // or empty.
  std::string missing() const {
    std::vector<std::string> wanted{"pactl", "paplay", "parec"};
    if (kind_ == Kind::pulseaudio) wanted.push_back("pulseaudio");
    else wanted.insert(wanted.end(), {"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon"});
    std::string absent;
    for (const auto& w : wanted)
      if (find_program(w).empty()) absent += (absent.empty() ? "" : " ") + w;
    return absent;
  }

  std::string socket() const {
    return kind_ == Kind::pulseaudio ? (dir_ / "native").string() : (dir_ / "run" / "pulse" / "native").string();
  }

  // What a client of this server (and only of this one) runs with.
  std::vector<std::string> client_env() const {
    std::vector<std::string> env{"PULSE_SERVER=unix:" + socket(), "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                                 "PULSE_SINK", "PULSE_SOURCE", "SDL_AUDIODRIVER", "DISPLAY", "WAYLAND_DISPLAY",
                                 "HOME=" + (dir_ / "home").string(),
                                 "PULSE_COOKIE=" + (dir_ / "home" / "cookie").string()};
    if (!bus_address_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
    else env.push_back("DBUS_SESSION_BUS_ADDRESS");
    return env;
  }

  // Starts the server, its outputs and its source; false with the reason.
  bool start(std::string& why) {
    std::vector<std::string> env = server_env();
    if (kind_ == Kind::pulseaudio) {
      std::string socket_module = "module-native-protocol-unix auth-anonymous=1 socket=" + socket();
      servers_.push_back(spawn({find_program("pulseaudio"), "-n", "--daemonize=no", "--exit-idle-time=-1",
                                "--disallow-exit", "--use-pid-file=no", "--realtime=no", "--high-priority=no",
                                "--log-target=stderr", "--load=" + socket_module,
                                "--load=module-null-sink sink_name=speakers",
                                "--load=module-null-sink sink_name=phones",
                                "--load=module-null-source source_name=microphone"},
                               env, dir_ / "server.out", dir_ / "pulseaudio.log"));
      if (!wait_until([&] { return pactl({"info"}).code == 0; })) return fail(why, "PulseAudio did not answer");
    } else {
      if (bus_ <= 0 && !start_bus(why)) return false;
      env = server_env();
      // WirePlumber and the pulse server give up at once when PipeWire
      // does not answer yet: they start once its socket is there.
      for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse"}) {
        servers_.push_back(spawn({find_program(program)}, env, dir_ / "server.out",
                                 dir_ / (std::string(program) + ".log")));
        if (std::string(program) == "pipewire" && !wait_until([&] { return fs::exists(dir_ / "run" / "pipewire-0"); }))
          return fail(why, "PipeWire made no socket");
      }
      if (!wait_until([&] { return pactl({"info"}).code == 0; })) return fail(why, "pipewire-pulse did not answer");
      for (const char* sink : {"speakers", "phones"})
        if (pactl({"load-module", "module-null-sink", std::string("sink_name=") + sink}).code != 0)
          return fail(why, std::string("no null sink ") + sink);
      if (pactl({"load-module", "module-null-sink", "sink_name=microphone", "media.class=Audio/Source/Virtual"})
              .code != 0)
        return fail(why, "no null source");
    }
    // A new output may take a moment to be listed, and to take the default.
    auto listed = [&](const char* kind, const std::string& name) {
      std::istringstream lines(pactl({"list", "short", kind}).text);
      for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string index, device;
        words >> index >> device;
        if (device == name) return true;
      }
      return false;
    };
    if (!wait_until([&] {
          return listed("sinks", "speakers") && listed("sinks", "phones") && listed("sources", "microphone");
        }))
      return fail(why, "the null outputs and source are not listed");
    if (!wait_until([&] { return set_default_sink("speakers"); }))
      return fail(why, "the default output is not 'speakers'");
    return true;
  }

  // Ends the server's processes (the bus stays, for a start again).
  void stop() {
    for (auto p = servers_.rbegin(); p != servers_.rend(); ++p) end_child(*p);
    servers_.clear();
  }

  struct Output {
    int code = -1;
    std::string text;
  };
  Output pactl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{find_program("pactl")};
    argv.insert(argv.end(), args.begin(), args.end());
    fs::path out = dir_ / "pactl.out";
    pid_t pid = spawn(argv, environment_with(client_env()), out, dir_ / "pactl.err");
    Output o;
    o.code = wait_for(pid, std::chrono::seconds(20));
    if (o.code < 0) end_child(pid);
    o.text = slurp(out);
    return o;
  }

  bool set_default_sink(const std::string& sink) const {
    return pactl({"set-default-sink", sink}).code == 0 &&
           wait_until([&] { return pactl({"get-default-sink"}).text == sink + "\n"; }, std::chrono::seconds(5));
  }

  // Unloads the module that made the output or source `device`.
  bool unload(const std::string& device) const {
    std::istringstream modules(pactl({"list", "short", "modules"}).text);
    for (std::string line; std::getline(modules, line);) {
      std::istringstream words(line);
      std::string index, module;
      words >> index >> module;
      bool made_it = false;
      for (std::string arg; words >> arg;)
        made_it = made_it || arg == "sink_name=" + device || arg == "source_name=" + device;
      if (made_it) return pactl({"unload-module", index}).code == 0;
    }
    return false;
  }

  // paplay of `file` into `sink`, until the test ends or the server goes.
  pid_t play(const std::string& sink, const fs::path& file) {
    pid_t pid = spawn({find_program("paplay"), "--device=" + sink, file.string()}, environment_with(client_env()),
                      dir_ / "paplay.out", dir_ / ("paplay-" + sink + ".log"));
    players_.push_back(pid);
    return pid;
  }

  // parec of `source` into `file`: 48 kHz, 16-bit, stereo.
  pid_t record(const std::string& source, const fs::path& file) {
    pid_t pid = spawn({find_program("parec"), "--device=" + source, "--rate=48000", "--format=s16le", "--channels=2",
                       "--raw", "--latency-msec=20", file.string()},
                      environment_with(client_env()), dir_ / "parec.out", dir_ / "parec.log");
    players_.push_back(pid);
    return pid;
  }

  // Ends one that play or record started.
  void end_client(pid_t pid) {
    end_child(pid);
    std::erase(players_, pid);
  }

  // The streams playing into `sink` now.
  int streams_into(const std::string& sink) const {
    Output sinks = pactl({"list", "short", "sinks"}), inputs = pactl({"list", "short", "sink-inputs"});
    std::string id;
    std::istringstream s(sinks.text);
    for (std::string line; std::getline(s, line);) {
      std::istringstream f(line);
      std::string index, name;
      f >> index >> name;
      if (name == sink) id = index;
    }
    int count = 0;
    std::istringstream i(inputs.text);
    for (std::string line; std::getline(i, line);) {
      std::istringstream f(line);
      std::string index, into;
      f >> index >> into;
      count += !id.empty() && into == id;
    }
    return count;
  }

  std::string logs() const {
    std::string text;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ".log") text += "--- " + e.path().filename().string() + "\n" + slurp(e.path());
    return text;
  }

 private:
  std::vector<std::string> server_env() const {
    std::vector<std::string> env = client_env();
    std::erase_if(env, [](const std::string& e) { return e.starts_with("PULSE_SERVER="); });
    env.push_back("PULSE_SERVER");
    for (const char* v : {"PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_REMOTE", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
      env.push_back(v);
    fs::path home = dir_ / "home";
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_STATE_HOME=" + (home / "state").string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    return environment_with(env);
  }

  // A session bus at a socket in our folder; it forks and says its address
  // and process id.
  bool start_bus(std::string& why) {
    std::string address = "unix:path=" + (dir_ / "bus").string();
    pid_t pid = spawn({find_program("dbus-daemon"), "--session", "--address=" + address, "--fork", "--print-pid=1"},
                      environment_with({}), dir_ / "bus.pid", dir_ / "dbus.log");
    if (wait_for(pid, std::chrono::seconds(30)) != 0) return fail(why, "dbus-daemon did not start");
    bus_ = std::atoi(slurp(dir_ / "bus.pid").c_str());
    if (bus_ <= 0) return fail(why, "dbus-daemon did not say its process id");
    bus_address_ = address;
    return true;
  }

  bool fail(std::string& why, const std::string& what) const {
    why = std::string(name(kind_)) + ": " + what + "\n" + logs();
    return false;
  }

  Kind kind_;
  fs::path dir_;
  std::vector<pid_t> servers_, players_;
  pid_t bus_ = -1;
  std::string bus_address_;
};

}  // namespace desktop
