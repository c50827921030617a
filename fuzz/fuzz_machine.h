// The machine for the fuzz targets: drive C: is a temporary folder that is
// also the current directory; each input is written there as one file.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hw/machine.h"

namespace fuzz {

inline const std::string& drive_dir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/korval-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    return std::string(pattern);
  }();
  return dir;
}

// Writes the input as C:\<name>; the machine is powered on at the first
// input only (a power-on clears the whole of memory, which would cost more
// than the decode), so each target leaves the far heap as it found it.
inline void put_input(const char* name, const uint8_t* data, size_t size) {
  std::string path = drive_dir() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  static bool powered = false;
  if (powered) return;
  powered = true;
  hw::MachineConfig config;
  config.clock = hw::ClockKind::virtual_time;
  config.drives = {{'C', drive_dir(), false}};
  config.host_cwd = drive_dir();
  hw::power_on(config);
}

}  // namespace fuzz
