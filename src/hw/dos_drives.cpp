// Drives, current directories and DOS paths over host folders.
//
// Each configured drive shows a host folder as its root; C: shows the host's
// root unless configured. A path is taken apart at '\' and '/'; "." stays,
// ".." goes up one level and never above the drive's root, as DOS treats
// ".." in the root directory. Each drive keeps its own current directory.
#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <system_error>

#include "common/cp437.h"
#include "hw/cpu.h"
#include "hw/dos.h"
#include "hw/dos_internal.h"
#include "hw/machine.h"

namespace hw::dos {
namespace {

constexpr uint8_t kCriticalErrorVector = 0x24;

// The action codes a critical-error handler leaves in AL.
enum class Action : uint8_t { ignore = 0, retry = 1, abort = 2, fail = 3 };

struct Drive {
  bool exists = false;
  bool floppy_without_disk = false;
  fs::path root;
  std::vector<Component> cwd;
};

struct State {
  std::array<Drive, kDriveCount> drives{};
  int current = kDriveC;
};
State g;

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool has_wildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

fs::path normal_dir(const std::string& dir) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(dir, ec), ec);
  return ec ? fs::path(dir).lexically_normal() : p;
}

// Splits off "X:"; -1 when the path names no drive.
int drive_prefix(std::string_view& path) {
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) return -1;
  int drive = std::toupper(static_cast<unsigned char>(path[0])) - 'A';
  path.remove_prefix(2);
  return drive;
}

std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !is_separator(path[i])) continue;
    if (i > start) parts.push_back(path.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

// One folder level down; ".." stops at the root.
bool enter(Place& place, std::string_view name) {
  if (name == ".") return true;
  if (name == "..") {
    if (!place.dirs.empty()) place.dirs.pop_back();
    return true;
  }
  if (has_wildcard(name)) return false;
  std::optional<Entry> e = lookup(host_path(place), name);
  if (!e || !(e->attrib & DOS_ATTR_DIRECTORY)) return false;
  place.dirs.push_back({e->dos, e->host});
  return true;
}

// The drive and the starting place of `path`, after the drive check.
int16_t start_of(std::string_view& path, Place& place) {
  int drive = drive_prefix(path);
  if (drive < 0) drive = g.current;
  if (!drive_exists(drive)) return -DOS_PATH_NOT_FOUND;
  if (int16_t err = drive_ready(drive)) return err;
  place.drive = drive;
  place.dirs.clear();
  if (path.empty() || !is_separator(path.front())) place.dirs = g.drives[drive].cwd;
  return 0;
}

// The drive whose root holds `dir` deepest, or -1.
int containing_drive(const fs::path& dir, fs::path& rest) {
  int best = -1;
  std::size_t best_depth = 0;
  for (int d = 0; d < kDriveCount; ++d) {
    const Drive& drive = g.drives[d];
    if (!drive.exists || drive.floppy_without_disk) continue;
    fs::path rel = dir.lexically_relative(drive.root);
    if (rel.empty() || *rel.begin() == "..") continue;
    std::size_t depth = std::distance(drive.root.begin(), drive.root.end());
    if (best < 0 || depth > best_depth) {
      best = d;
      best_depth = depth;
      rest = rel;
    }
  }
  return best;
}

// The DOS names of the host folders from a drive's root down to `rest`.
std::optional<std::vector<Component>> dos_levels(const Drive& drive, const fs::path& rest) {
  std::vector<Component> levels;
  fs::path host = drive.root;
  for (const fs::path& level : rest) {
    if (level == ".") continue;
    std::optional<std::vector<Entry>> entries = list_folder(host);
    if (!entries) return std::nullopt;
    auto it = std::find_if(entries->begin(), entries->end(),
                           [&](const Entry& e) { return e.host == level.string(); });
    if (it == entries->end() || !(it->attrib & DOS_ATTR_DIRECTORY)) return std::nullopt;
    levels.push_back({it->dos, it->host});
    host /= level;
  }
  return levels;
}

// The folder the user started from becomes the current directory of the
// drive that holds it. If its DOS path would not fit DOS's 63 characters
// (or cannot be named), that folder becomes the drive's root instead, so
// the program never meets a path longer than DOS allows.
void enter_start_folder(const std::string& host_cwd) {
  if (host_cwd.empty()) return;
  fs::path dir = normal_dir(host_cwd);
  fs::path rest;
  int drive = containing_drive(dir, rest);
  if (drive < 0) return;
  g.current = drive;
  Drive& d = g.drives[drive];
  std::optional<std::vector<Component>> levels = dos_levels(d, rest);
  if (levels && dos_path({drive, *levels}).size() <= static_cast<std::size_t>(kDosMaxDirPath)) {
    d.cwd = *levels;
  } else {
    d.root = dir;
    d.cwd.clear();
  }
}

}  // namespace

fs::path host_path(const Place& place) {
  fs::path p = g.drives[place.drive].root;
  for (const Component& c : place.dirs) p /= c.host;
  return p;
}

std::string dos_path(const Place& place) {
  std::string out;
  for (const Component& c : place.dirs) {
    if (!out.empty()) out += '\\';
    out += c.dos;
  }
  return out;
}

bool drive_exists(int drive) { return drive >= 0 && drive < kDriveCount && g.drives[drive].exists; }
int current_drive() { return g.current; }

void select_drive(int drive) {
  if (drive_exists(drive)) g.current = drive;
}

Place current_dir(int drive) { return {drive, g.drives[drive].cwd}; }

void set_current_dir(const Place& place) { g.drives[place.drive].cwd = place.dirs; }

// DOS calls vector 24h and acts on the handler's answer in AL. Retrying
// cannot bring a disk into the model's drive, so retries are bounded.
int16_t drive_ready(int drive) {
  if (!g.drives[drive].floppy_without_disk) return 0;
  for (int attempt = 0; attempt <= kDosMaxRetries; ++attempt) {
    if (!cpu::vector(kCriticalErrorVector)) return -DOS_FAIL_ON_INT24;
    cpu::set_al(0);
    cpu::software_interrupt(kCriticalErrorVector);
    switch (static_cast<Action>(cpu::al())) {
      case Action::ignore: return -DOS_DRIVE_NOT_READY;
      case Action::retry: continue;
      case Action::abort: dos_exit(kDosAbortExitCode);
      default: return -DOS_FAIL_ON_INT24;
    }
  }
  return -DOS_FAIL_ON_INT24;
}

int16_t locate(const char* path, Target& out) {
  if (!path) return -DOS_PATH_NOT_FOUND;
  std::string_view rest(path);
  out.plain = rest.find_first_of("\\/:") == std::string_view::npos;
  if (int16_t err = start_of(rest, out.folder)) return err;
  std::vector<std::string_view> parts = split(rest);
  // A path that ends in a separator names a folder, not a file.
  bool ends_in_folder = !rest.empty() && is_separator(rest.back());
  out.name.clear();
  if (!parts.empty() && !ends_in_folder && parts.back() != "." && parts.back() != "..") {
    out.name = parts.back();
    parts.pop_back();
  }
  for (std::string_view part : parts)
    if (!enter(out.folder, part)) return -DOS_PATH_NOT_FOUND;
  return 0;
}

int16_t locate_folder(const char* path, Place& out) {
  if (!path) return -DOS_PATH_NOT_FOUND;
  std::string_view rest(path);
  if (int16_t err = start_of(rest, out)) return err;
  if (rest.empty()) return -DOS_PATH_NOT_FOUND;
  for (std::string_view part : split(rest))
    if (!enter(out, part)) return -DOS_PATH_NOT_FOUND;
  return 0;
}

// A folder the host lets us enter but not list still has its entries:
// they are tried by the name as typed and in lower case.
std::optional<Entry> lookup(const fs::path& folder, std::string_view name) {
  if (const std::vector<Entry>* entries = folder_names(folder)) {
    const Entry* e = find_entry(*entries, name);
    return e ? std::optional<Entry>(*e) : std::nullopt;
  }
  if (!is_short_name(name)) return std::nullopt;
  std::string typed = cp437::to_utf8(name);
  std::string lower = typed;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string& host : {typed, lower}) {
    std::error_code ec;
    fs::file_status status = fs::status(folder / host, ec);
    if (ec) continue;
    if (fs::is_directory(status)) return Entry{host, upper(name), DOS_ATTR_DIRECTORY, 0};
    if (fs::is_regular_file(status)) return Entry{host, upper(name), DOS_ATTR_ARCHIVE, 0};
  }
  return std::nullopt;
}

void reset_drives() {
  g = {};
  forget_folders();
  g.drives[kDriveC].exists = true;
  g.drives[kDriveC].root = "/";
  for (const DriveConfig& c : config().drives) {
    int d = std::toupper(static_cast<unsigned char>(c.letter)) - 'A';
    if (d < 0 || d >= kDriveCount) continue;
    g.drives[d] = {};
    g.drives[d].exists = true;
    g.drives[d].floppy_without_disk = c.floppy_without_disk;
    if (!c.floppy_without_disk) g.drives[d].root = normal_dir(c.host_dir);
  }
  enter_start_folder(config().host_cwd);
}

}  // namespace hw::dos
