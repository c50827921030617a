// The chooser's list: three directory searches through DOS and the groups
// built from them.
//
// DOS's find first / find next hand out one 8.3 name at a time; the list
// keeps 13 bytes per name, 255 names at most. When directories, picture
// files and drives together would pass 255, the drives (the only way to
// another drive) and the "." and ".." entries (the way up) are kept, and the
// last picture files go first, then the last directories.
#include <cstdlib>
#include <cstring>

#include "background/chooser.h"
#include "config/ini.h"
#include "config/settings.h"
#include "hw/dos.h"

namespace korval {

char name_table[kListEntries][kNameSize];
int16_t name_count;
char drive_letters[kDriveLetters];
int16_t drive_count;
ChooserList chooser_list;

namespace {

constexpr uint8_t kDirectorySearch = 0x31;  // directory, archive, read-only
constexpr uint8_t kPlainFileSearch = 0x00;
constexpr int kProbeBytes = 6;

using Names = char[kListEntries][kNameSize];

void store_name(const char* name) {
  copy_text(name_table[name_count], kNameSize, name);
  upper_case(name_table[name_count]);
  ++name_count;
}

// Find first / find next over "*.*"; only kept entries count toward the
// 255, and those past the 255th are passed over. Returns find first's code.
template <typename Keep>
int16_t search_current_directory(uint8_t mask, Keep keep) {
  name_count = 0;
  hw::DosFindData found;
  int16_t first = hw::dos_find_first("*.*", mask, &found);
  for (int16_t r = first; r == 0; r = hw::dos_find_next(&found))
    if (name_count < kListEntries && keep(found)) store_name(found.name);
  return first;
}

void sort_names(Names names, int16_t count) {
  std::qsort(names, static_cast<size_t>(count), kNameSize, [](const void* a, const void* b) {
    return compare_names(static_cast<const char*>(a), static_cast<const char*>(b));
  });
}

bool is_dot_entry(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

void append_entry(const char* name) {
  copy_text(chooser_list.entries[chooser_list.total], kNameSize, name);
  ++chooser_list.total;
}

// The directory group, sorted, "." shown as the root's backslash. Within
// `room`, the dot entries always find their place.
void append_directories(Names names, int16_t count, int16_t room) {
  sort_names(names, count);
  int16_t dots = 0;
  for (int16_t i = 0; i < count; ++i) dots = static_cast<int16_t>(dots + is_dot_entry(names[i]));
  int16_t others = 0;
  for (int16_t i = 0; i < count; ++i) {
    bool dot = is_dot_entry(names[i]);
    if (!dot && others >= room - dots) continue;
    if (!dot) ++others;
    append_entry(std::strcmp(names[i], ".") == 0 ? "\\" : names[i]);
  }
  chooser_list.directory_count = chooser_list.total;
}

void append_files(Names names, int16_t count, int16_t room) {
  sort_names(names, count);
  for (int16_t i = 0; i < count && chooser_list.total < room; ++i) append_entry(names[i]);
  chooser_list.file_end = chooser_list.total;
}

void append_drives() {
  for (int16_t i = 0; i < drive_count; ++i) {
    const char drive[3] = {drive_letters[i], ':', 0};
    append_entry(drive);
  }
}

}  // namespace

bool is_listed_directory(uint8_t attrib) { return attrib == hw::DOS_ATTR_DIRECTORY; }

// A drive's root that the host will not list gives the same way out as a
// subdirectory it will not list: the root's entry and "..", beside the
// drives, instead of a list with nothing to enter.
void list_directories() {
  int16_t r = search_current_directory(kDirectorySearch,
                                       [](const hw::DosFindData& found) { return is_listed_directory(found.attrib); });
  if (r == -hw::DOS_PATH_NOT_FOUND) {
    store_name(".");
    store_name("..");
  }
}

void list_files() {
  search_current_directory(kPlainFileSearch, [](const hw::DosFindData&) { return true; });
}

// With SCANGIF 1 a file is probed as the search finds it, so that files the
// list will not show never take the place of pictures among the 255.
void list_picture_files(const char* directory) {
  search_current_directory(kPlainFileSearch, [directory](const hw::DosFindData& found) {
    if (settings.scan_gif != 1) return true;
    char path[kPathSize];
    chooser_picture_path(directory, found.name, path);
    return gif_probe(path) == 0;
  });
}

// A drive exists when DOS makes it current; selecting a drive touches no
// disk, so floppy drives without a disk are listed too.
int16_t list_drives() {
  uint8_t remembered = hw::dos_current_drive();
  drive_count = 0;
  for (uint8_t number = 1; number <= kDriveLetters; ++number) {
    auto drive = static_cast<uint8_t>(number - 1);
    hw::dos_select_drive(drive);
    if (hw::dos_current_drive() == drive) drive_letters[drive_count++] = static_cast<char>('A' + number - 1);
  }
  hw::dos_select_drive(remembered);
  return drive_count;
}

int16_t gif_probe(const char* path) {
  int16_t handle = hw::dos_open(path);
  if (handle < 0) return 1;
  char head[kProbeBytes] = {};
  int32_t got = hw::dos_read(handle, head, kProbeBytes);
  hw::dos_close(handle);
  return got >= 3 && std::memcmp(head, "GIF", 3) == 0 ? 0 : 2;
}

int compare_names(const char* a, const char* b) { return std::strcmp(a, b); }

void chooser_picture_path(const char* directory, const char* name, char* path) {
  copy_text(path, kPathSize, directory);
  size_t length = std::strlen(path);
  if (length > 0 && path[length - 1] != '\\' && length + 1 < kPathSize) {
    path[length++] = '\\';
    path[length] = 0;
  }
  copy_text(path + length, static_cast<int>(kPathSize - length), name);
}

void build_chooser_list(const char* directory) {
  static Names directories;
  static Names files;
  list_directories();
  int16_t directory_names = name_count;
  std::memcpy(directories, name_table, sizeof directories);

  list_picture_files(directory);
  int16_t file_names = name_count;
  std::memcpy(files, name_table, sizeof files);

  list_drives();
  auto room = static_cast<int16_t>(kListEntries - drive_count);
  chooser_list.total = 0;
  append_directories(directories, directory_names, room);
  append_files(files, file_names, room);
  append_drives();
}

}  // namespace korval
