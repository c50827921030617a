/*
 * Turns the parsed options and the host's surroundings into what the emulated machine starts with:
 * its configuration, and the DOS program's argument list. Text from the environment and the
 * command line goes from UTF-8 to code page 437 on the way.
 */
#include "host/setup.h"

#include <ctime>
#include <filesystem>
#include <system_error>

#include "common/cp437.h"

extern char** environ;

namespace host {
namespace {

constexpr const char* kProgramPath = "C:\\KORVAL\\KORVAL.EXE";

// The host's environment as DOS programs see it: NAME=value in code page 437.
std::vector<std::pair<std::string, std::string>> dos_environment() {
  std::vector<std::pair<std::string, std::string>> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    auto eq = entry.find('=');
    // Entries without a name are dropped. The first equals sign splits, so A=b=c gives A the value
    // b=c.
    if (eq == std::string_view::npos || eq == 0) continue;
    env.emplace_back(cp437::from_utf8(entry.substr(0, eq)), cp437::from_utf8(entry.substr(eq + 1)));
  }
  return env;
}

}  // namespace

hw::MachineConfig machine_config(const Options& options, hw::InputJack* input, hw::Host* host,
                                 const hw::TextFont* font) {
  hw::MachineConfig c;
  c.clock = clock_of(options);
  c.card = options.card;
  c.free_memory_bytes = options.memory_kb * 1024;
  c.drives = options.drives;
  std::error_code ec;
  // With the error code a failure, such as a deleted directory, gives an empty path instead of an
  // exception.
  c.host_cwd = std::filesystem::current_path(ec).string();
  c.append_dirs = options.append_dirs;
  c.environment = dos_environment();
  c.input = input;
  c.host = host;
  c.font = font;
  c.trace = !options.trace_file.empty();
  c.trace_ranges = options.trace_ranges;
  // Other clocks start from a constant, so that the host's time does not enter such a run.
  c.start_time_of_day = c.clock == hw::ClockKind::real
                            ? static_cast<uint32_t>(std::time(nullptr))
                            : kVirtualStartTime;
  return c;
}

std::vector<std::string> dos_command_line(const Options& options) {
  // The program's path comes first, as in argv, and the user's arguments follow from index 1.
  std::vector<std::string> args{kProgramPath};
  for (const auto& a : options.program_args) args.push_back(cp437::from_utf8(a));
  return args;
}

}  // namespace host
