// DOS's drive, directory, environment, console and program services, and
// its power-on. Files are in dos_files.cpp, the directory search in
// dos_find.cpp, the C runtime's streams in dos_streams.cpp, drives and paths
// in dos_drives.cpp.
#include "hw/dos.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "common/cp437.h"
#include "hw/clock.h"
#include "hw/dos_internal.h"
#include "hw/keyboard.h"
#include "hw/machine.h"

namespace hw {
namespace {

// The BIOS gives extended keys with ASCII 0 (or 0xE0 for the grey keys of
// the enhanced keyboard); DOS hands out 0 first, then the scan code.
constexpr uint8_t kExtended = 0x00;
constexpr uint8_t kEnhancedExtended = 0xE0;

struct State {
  std::optional<uint8_t> pending_scan;       // the second byte of an extended key
  std::deque<std::string> env_values;        // every text handed out stays valid
  std::map<std::string, std::size_t> env_index;
};
State g;

// The host's text of an environment variable, UTF-8.
std::optional<std::string> host_env(const char* name) {
  const auto& pairs = config().environment;
  if (pairs.empty()) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  for (const auto& [key, value] : pairs)
    if (key == name) return value;
  return std::nullopt;
}

// Takes one key from the BIOS buffer, splitting extended keys.
std::optional<uint8_t> take_key() {
  if (g.pending_scan) {
    uint8_t scan = *g.pending_scan;
    g.pending_scan.reset();
    return scan;
  }
  std::optional<uint16_t> key = keyboard::take();
  if (!key) return std::nullopt;
  auto ascii = static_cast<uint8_t>(*key & 0xFF);
  auto scan = static_cast<uint8_t>(*key >> 8);
  // 0xE0 with scan code 0 is the character itself, typed with Alt and digits.
  if (ascii == kExtended || (ascii == kEnhancedExtended && scan != 0)) {
    g.pending_scan = scan;
    return uint8_t{0};
  }
  return ascii;
}

}  // namespace

uint8_t dos_select_drive(uint8_t drive) {
  clock::free_access();
  dos::select_drive(drive);
  return dos::kDriveCount;
}

uint8_t dos_current_drive() {
  clock::free_access();
  return static_cast<uint8_t>(dos::current_drive());
}

int16_t dos_get_cwd(uint8_t drive, char* buffer) {
  clock::free_access();
  int d = drive == 0 ? dos::current_drive() : drive - 1;
  if (!dos::drive_exists(d)) return -DOS_INVALID_DRIVE;
  if (int16_t err = dos::drive_ready(d)) return err;
  std::string path = dos::dos_path(dos::current_dir(d));
  std::size_t n = std::min<std::size_t>(path.size(), kDosMaxDirPath);
  std::memcpy(buffer, path.data(), n);
  buffer[n] = 0;
  return 0;
}

int16_t dos_chdir(const char* path) {
  clock::free_access();
  dos::Place place;
  if (int16_t err = dos::locate_folder(path, place)) return err;
  if (dos::dos_path(place).size() > static_cast<std::size_t>(kDosMaxDirPath)) return -DOS_PATH_NOT_FOUND;
  dos::set_current_dir(place);
  return 0;
}

const char* dos_getenv(const char* name) {
  clock::free_access();
  if (!name) return nullptr;
  std::optional<std::string> value = host_env(name);
  if (!value) return nullptr;
  std::string text = cp437::from_utf8(*value);
  auto it = g.env_index.find(name);
  if (it == g.env_index.end() || g.env_values[it->second] != text) {
    g.env_values.push_back(std::move(text));
    g.env_index[name] = g.env_values.size() - 1;
    return g.env_values.back().c_str();
  }
  return g.env_values[it->second].c_str();
}

Isr dos_get_vector(uint8_t n) {
  clock::free_access();
  return cpu::vector(n);
}

void dos_set_vector(uint8_t n, Isr isr) {
  clock::free_access();
  cpu::set_vector(n, isr);
}

uint8_t dos_getch() {
  clock::free_access();
  for (;;) {
    if (std::optional<uint8_t> key = take_key()) return *key;
    if (config().host) config().host->key_wait(clock::now());
    clock::idle();
  }
}

bool dos_kbhit() {
  clock::free_access();
  if (g.pending_scan || keyboard::peek()) return true;
  clock::idle();
  return keyboard::peek().has_value();
}

uint32_t dos_time() {
  clock::free_access();
  return config().start_time_of_day + static_cast<uint32_t>(clock::now() / kNanosPerSecond);
}

void dos_exit(uint8_t code) { throw ProgramExit{code}; }

namespace dos {
void reset() {
  reset_files();
  reset_streams();
  reset_searches();
  reset_drives();
  g = {};
}
}  // namespace dos

}  // namespace hw
