// The machine the options describe, and the DOS command line.
#pragma once

#include <string>
#include <vector>

#include "host/options.h"
#include "hw/machine.h"

namespace host {

// The fixed time of day of the virtual clock at power-on, so that runs
// repeat exactly: 1998-02-08 12:00:00 UTC.
inline constexpr uint32_t kVirtualStartTime = 886'939'200;

// Called by main before power-on. `input`, `host` and `font` may be null.
hw::MachineConfig machine_config(const Options& options, hw::InputJack* input, hw::Host* host,
                                 const hw::TextFont* font);

// The program's argv: its path, then the user's arguments in code page 437.
std::vector<std::string> dos_command_line(const Options& options);

}  // namespace host
