// The whole machine: its configuration, power-on, and running a program.
//
// The host builds a MachineConfig, calls power_on, then run_program with the
// program's entry. The program ends by returning from its entry or through
// DOS's program end (dos_exit), from anywhere, interrupt handlers included.
// The host ends the machine early by throwing PowerOff from one of its hooks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hw/clock.h"
#include "hw/jack.h"
#include "hw/ports.h"

namespace hw {

enum class CardKind { sb16, pro, none };

struct CardConfig {
  CardKind kind = CardKind::sb16;
  uint16_t port = 0x220;
  int irq = 5;
  int dma = 1;
};

struct DriveConfig {
  char letter = 'C';           // 'A'..'Z'
  std::string host_dir;        // the folder the drive shows
  bool floppy_without_disk = false;  // every access is a critical error
};

// The VGA's character generator ROM: 256 glyphs, one byte per row.
struct TextFont {
  std::array<uint8_t, 256 * 16> rows16{};  // 8 x 16 cells (25 lines)
  std::array<uint8_t, 256 * 8> rows8{};    // 8 x 8 cells (50 lines)
};

// What the machine tells the front end.
struct Host {
  virtual ~Host() = default;
  // At the start of every vertical retrace: a new frame is on the monitor.
  virtual void frame(Nanos /*now*/) {}
  // Standard output (1) or standard error (2), in code page 437.
  virtual void console(int /*handle*/, std::string_view /*cp437*/) {}
  // One line of the port trace, without line end.
  virtual void trace(std::string_view /*line*/) {}
  // The host's own slot of the event queue (Event::host) came due.
  virtual void host_event(Nanos /*due*/) {}
  // The program waits in DOS for a key and none is there; called at every
  // idle step of that wait.
  virtual void key_wait(Nanos /*now*/) {}
};

struct MachineConfig {
  ClockKind clock = ClockKind::virtual_time;
  CardConfig card;
  uint32_t free_memory_bytes = 560 * 1024;
  std::vector<DriveConfig> drives;  // C: is the host's root unless given
  std::string host_cwd;             // the folder the user started from
  std::vector<std::string> append_dirs;  // searched for plain file names
  // Host folders the host refuses to list, as folders the user may enter
  // but not read are refused; so that such folders are seen as the
  // superuser too, who may read every folder.
  std::vector<std::string> unlistable_dirs;
  std::vector<std::pair<std::string, std::string>> environment;
  InputJack* input = nullptr;       // LINE; null: the jack is silent
  InputJack* cd = nullptr;          // CD; null: unplugged, silent
  InputJack* mic = nullptr;         // MIC; null: unplugged, silent
  // Second plugs of the same signals for the card's output (sblaster.h):
  // null ones leave the output reading the jacks above.
  Jacks output_plugs;
  Host* host = nullptr;             // null: nothing is shown
  const TextFont* font = nullptr;   // null: text renders as blocks
  bool trace = false;
  std::vector<ports::Range> trace_ranges;  // empty: every port
  uint32_t start_time_of_day = 0;   // seconds since 1970 at power-on (real clock: the host's)
};

// Resets every device and the clock to the state after the BIOS and DOS
// have booted: text mode 3, timer at 18.2 Hz with the BIOS tick handler on
// vector 8, keyboard handler on 9, card idle.
void power_on(const MachineConfig& config);
const MachineConfig& config();

// Thrown by dos_exit; carries the program's exit code.
struct ProgramExit {
  int code;
};
// Thrown by a host hook to end the machine; carries the process exit code.
struct PowerOff {
  int code;
};

using ProgramEntry = int (*)(int argc, char** argv);
// Runs the program with the DOS command line `args` (args[0] is the
// program's path) and returns its exit code, or the PowerOff code.
int run_program(ProgramEntry entry, const std::vector<std::string>& args);

}  // namespace hw
