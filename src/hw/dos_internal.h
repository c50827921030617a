// What the parts of the DOS model share: drives, current directories and
// path resolution (dos_drives.cpp), and the power-on of each part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hw/dos_names.h"

namespace hw::dos {

inline constexpr int kDriveCount = 26;  // LASTDRIVE=Z
inline constexpr int kDriveC = 2;

// One directory level: its DOS name and the host's name for it.
struct Component {
  std::string dos;
  std::string host;
};

// A directory on a drive (0 = A): the levels below the drive's root.
struct Place {
  int drive = kDriveC;
  std::vector<Component> dirs;
};

// A DOS path taken apart: the folder it names (resolved) and its last
// name, not yet looked up. `plain` when the path was a bare name, without
// drive or separator (the names DOS APPEND searches for).
struct Target {
  Place folder;
  std::string name;
  bool plain = false;
};

fs::path host_path(const Place& place);
// "PICS\SUB": without drive and leading backslash, as function 47h gives it.
std::string dos_path(const Place& place);

bool drive_exists(int drive);
int current_drive();
void select_drive(int drive);
Place current_dir(int drive);
void set_current_dir(const Place& place);

// Every access to a drive starts here: 0 when it can be read; for a floppy
// drive without a disk, the critical error and the handler's answer.
int16_t drive_ready(int drive);

// Resolves every folder of `path` but the last name (negated DosError on
// failure; a floppy without disk raises its critical error here).
int16_t locate(const char* path, Target& out);
// Resolves the whole of `path` as folders (for a change of directory).
int16_t locate_folder(const char* path, Place& out);
// The entry called `name` in a host folder, or nothing.
std::optional<Entry> lookup(const fs::path& folder, std::string_view name);

// Power-on of the parts, called by dos::reset.
void reset_drives();
void reset_files();
void reset_searches();
void reset_streams();

}  // namespace hw::dos
