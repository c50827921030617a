#include "hw/machine.h"

#include <cstring>
#include <memory>

#include "hw/bios.h"
#include "hw/clock.h"
#include "hw/cpu.h"
#include "hw/dma.h"
#include "hw/dos.h"
#include "hw/keyboard.h"
#include "hw/memory.h"
#include "hw/mixer.h"
#include "hw/pic.h"
#include "hw/pit.h"
#include "hw/ports.h"
#include "hw/sblaster.h"
#include "hw/vga.h"

namespace hw {
namespace {
MachineConfig g_config;
}

const MachineConfig& config() { return g_config; }

// In the order the PC comes up: the chips, then the BIOS, which programs
// them and installs its handlers, then DOS.
void power_on(const MachineConfig& machine) {
  g_config = machine;
  clock::reset(machine.clock);
  ports::reset(machine.trace, machine.trace_ranges);
  cpu::reset();
  memory::reset(machine.free_memory_bytes);
  pic::reset();
  pit::reset();
  dma::reset();
  keyboard::reset();
  vga::reset(machine.font);
  sblaster::reset(machine.card, {machine.input, machine.cd, machine.mic}, machine.output_plugs);
  bios::reset();
  dos::reset();
}

int run_program(ProgramEntry entry, const std::vector<std::string>& args) {
  // The program may change its argument texts in place (it upper-cases them).
  std::vector<std::unique_ptr<char[]>> texts;
  std::vector<char*> argv;
  for (const auto& a : args) {
    texts.push_back(std::make_unique<char[]>(a.size() + 1));
    std::memcpy(texts.back().get(), a.c_str(), a.size() + 1);
    argv.push_back(texts.back().get());
  }
  argv.push_back(nullptr);
  try {
    return entry(static_cast<int>(args.size()), argv.data()) & 0xFF;
  } catch (const ProgramExit& e) {
    return e.code;
  } catch (const PowerOff& e) {
    return e.code;
  }
}

}  // namespace hw
