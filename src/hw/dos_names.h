// DOS's view of host folders: 8.3 names, aliases and wildcard patterns.
//
// Used by the DOS model (dos_*.cpp) only. A host folder is listed in the
// byte order of its UTF-8 names; every directory and regular file gets one
// 8.3 name in code page 437, upper case. A host name that already is a
// valid 8.3 name keeps it (upper-cased); every other name gets an alias
// made like the long-name file systems make them: leading dots, spaces and
// inner dots dropped, characters DOS does not allow replaced by '_', the
// first six characters of the base, "~1" (or the first free "~n"), and the
// first three characters of the extension: "Long Picture Name.gif" is
// LONGPI~1.GIF.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hw::dos {

namespace fs = std::filesystem;

// One entry of a folder as DOS shows it.
struct Entry {
  std::string host;     // the host's name, UTF-8
  std::string dos;      // the 8.3 name, code page 437, upper case
  uint8_t attrib = 0;   // DOS_ATTR_* bits
  uint32_t size = 0;    // bytes; 0 for directories
};

// ASCII upper case, as DOS's own name handling does it.
std::string upper(std::string_view text);

// A name DOS can hold as it is: 1..8 characters, optionally a dot and
// 1..3 more, every character allowed in a DOS name.
bool is_short_name(std::string_view cp437_name);

// Host name -> alias: the aliases a folder's entries were given.
using Aliases = std::map<std::string, std::string>;

// Gives every entry its DOS name (entries sorted by host name): first the
// names that are valid 8.3 names already, in order, then the aliases. An
// entry keeps the alias `given` holds for it while no other name needs it,
// and `given` learns every alias handed out: a name DOS once showed keeps
// naming the same file, whatever comes and goes beside it.
void assign_dos_names(std::vector<Entry>& entries, Aliases& given);
void assign_dos_names(std::vector<Entry>& entries);

// The directories and regular files of a host folder with their DOS names
// and attributes, sorted by host name; nothing when it cannot be read.
std::optional<std::vector<Entry>> list_folder(const fs::path& dir);

// list_folder's names for looking entries up, kept while the folder stays
// unchanged (same inode, modification and change times), so that opening
// many files of one folder does not list it each time. Sizes and the
// read-only bit may be stale; the directory search lists afresh. The
// pointer is valid until the next call.
const std::vector<Entry>* folder_names(const fs::path& dir);
void forget_folders();

// The entry called `name` (any case): by its DOS name first, then by its
// host name, so that long names typed in full are found too.
const Entry* find_entry(const std::vector<Entry>& entries, std::string_view name);

// DOS wildcard matching over the 8 + 3 fields: '?' matches any character
// (the blank padding included), '*' fills the rest of its field with '?'.
// A pattern without a dot matches names without extension.
bool matches_pattern(std::string_view pattern, std::string_view dos_name);

}  // namespace hw::dos
