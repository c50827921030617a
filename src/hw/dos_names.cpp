/*
 * Gives the entries of a host folder the 8.3 names a DOS program sees, and finds them again from
 * such names or wildcard patterns. A listing goes from list_folder, which reads the host, through
 * assign_dos_names, which hands out the names, to the caller or into the small cache behind
 * folder_names. The aliases are kept per folder in g_aliases, apart from that cache, so a fresh
 * listing can reuse earlier ones. forget_folders empties both together.
 */
#include "hw/dos_names.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "common/cp437.h"
#include "hw/dos.h"
#include "hw/machine.h"

namespace hw::dos {
namespace {

constexpr std::size_t kBaseLength = 8;
constexpr std::size_t kExtLength = 3;

// DOS accepts letters, digits, the code page's upper half and these.
bool allowed_in_name(char c) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and miss the
  // test below.
  auto b = static_cast<unsigned char>(c);
  if (b >= 0x80) return true;
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

char upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// An alias part: spaces and dots go, forbidden characters become '_'.
std::string alias_part(std::string_view text, std::size_t limit) {
  std::string out;
  for (char c : text) {
    // The limit counts kept characters only: "My Old.Pics" with limit 8 gives MYOLDPIC.
    if (out.size() == limit) break;
    if (c == ' ' || c == '.') continue;
    out += allowed_in_name(c) ? upper_char(c) : '_';
  }
  return out;
}

// `next` remembers, per alias base, the first number not yet tried, so a
// folder of many similar long names is named in one pass; the result is
// the same as counting from ~1 each time, since taken names stay taken.
std::string make_alias(std::string_view cp437_name, const std::set<std::string>& taken,
                       std::map<std::string, int>& next) {
  std::string_view name = cp437_name;
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  // With the leading dots gone, the last dot left splits the name, so ".bashrc" has no extension
  // and becomes BASHRC~1.
  std::size_t dot = name.rfind('.');
  std::string base = alias_part(name.substr(0, dot), kBaseLength);
  std::string ext = dot == std::string_view::npos ? "" : alias_part(name.substr(dot + 1), kExtLength);
  if (base.empty()) base.push_back('_');
  // The key holds up to eight base characters, a candidate fewer: LONGPICT and LONGPIZZ count
  // separately, yet both try LONGPI~1. The check against `taken` settles such clashes.
  std::string key = base;
  key.append(1, '.').append(ext);
  // A reference, so the number found stays in the map. The next call tries it again and moves on
  // only because the caller has put the alias into `taken`.
  int& n = next[key];
  for (n = std::max(n, 1);; ++n) {
    std::string tail = std::to_string(n);
    tail.insert(tail.begin(), '~');
    // A longer tail takes room from the base: LONGPICT gives LONGPI~1, but LONGP~10.
    std::string candidate = base.substr(0, kBaseLength - tail.size()) + tail;
    if (!ext.empty()) candidate.append(1, '.').append(ext);
    if (!taken.count(candidate)) return candidate;
  }
}

// The 8 + 3 fields of a directory entry, blank-padded; "." and ".." are
// names of their own.
std::array<char, 11> fields(std::string_view text) {
  std::array<char, 11> f;
  f.fill(' ');
  if (text == "." || text == "..") {
    std::copy(text.begin(), text.end(), f.begin());
    return f;
  }
  std::size_t i = 0;
  std::size_t pos = 0;
  for (; i < text.size() && text[i] != '.'; ++i) {
    if (text[i] == '*') {
      while (pos < kBaseLength) f[pos++] = '?';
    } else if (pos < kBaseLength) {
      f[pos++] = text[i];
    }
  }
  // The extension stays blank here, so "*" matches README but not README.TXT.
  if (i == text.size()) return f;
  pos = kBaseLength;
  for (++i; i < text.size(); ++i) {
    if (text[i] == '*') {
      while (pos < f.size()) f[pos++] = '?';
    } else if (pos < f.size()) {
      f[pos++] = text[i];
    }
  }
  return f;
}

// A folder changed within this time of its listing may change again within
// the same timestamp tick; such listings are not kept.
constexpr int64_t kSettleNs = 2'000'000'000;
constexpr std::size_t kCachedFolders = 4;

// Device and inode tell a folder from another one put in its place; the change time also catches a
// modification time that was set back.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const Stamp&) const = default;
};

// An empty `dir` marks a slot that lookups pass over: unused, or listed too soon after a change.
struct CachedFolder {
  fs::path dir;
  Stamp stamp;
  std::vector<Entry> entries;
};

struct Cache {
  std::array<CachedFolder, kCachedFolders> folders{};
  std::size_t next = 0;  // the slot to replace next
};
Cache g_cache;

int64_t nanos(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

std::optional<Stamp> stamp_of(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  return Stamp{st.st_dev, st.st_ino, nanos(st.st_mtim), nanos(st.st_ctim)};
}

bool settled(const Stamp& stamp) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // A stamp in the future gives a negative age and counts as unsettled.
  return nanos(now) - std::max(stamp.modified_ns, stamp.changed_ns) > kSettleNs;
}

}  // namespace

const std::vector<Entry>* folder_names(const fs::path& dir) {
  // Taken before the listing: a change made while the folder is being read then leaves an old
  // stamp, and the next call lists again.
  std::optional<Stamp> stamp = stamp_of(dir);
  if (!stamp) return nullptr;
  for (CachedFolder& f : g_cache.folders)
    if (!f.dir.empty() && f.dir == dir && f.stamp == *stamp) return &f.entries;
  std::optional<std::vector<Entry>> entries = list_folder(dir);
  if (!entries) return nullptr;
  // Even a listing that will not be found again needs a slot, since the returned pointer must
  // outlive this call.
  CachedFolder& slot = g_cache.folders[g_cache.next];
  g_cache.next = (g_cache.next + 1) % kCachedFolders;
  slot = {dir, *stamp, std::move(*entries)};
  // A folder still changing is listed again next time.
  if (!settled(*stamp)) slot.dir.clear();
  return &slot.entries;
}

namespace {
// The aliases each folder's entries were given since power-on.
std::map<fs::path, Aliases> g_aliases;
}  // namespace

// Pointers obtained from folder_names are invalid after this.
void forget_folders() {
  g_cache = {};
  g_aliases.clear();
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper_char(c);
  return out;
}

bool is_short_name(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > kBaseLength) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > kExtLength)) return false;
  // The split was at the first dot, and a dot is not an allowed character, so "A.B.C" fails here.
  return std::all_of(base.begin(), base.end(), allowed_in_name) &&
         std::all_of(ext.begin(), ext.end(), allowed_in_name);
}

void assign_dos_names(std::vector<Entry>& entries) {
  Aliases none;
  assign_dos_names(entries, none);
}

void assign_dos_names(std::vector<Entry>& entries, Aliases& given) {
  std::set<std::string> taken;
  for (Entry& e : entries) {
    e.dos.clear();
    std::string name = cp437::from_utf8(e.host);
    std::string short_name = upper(name);
    // Of "README" and "readme" the first in order keeps README; the other gets README~1 below.
    if (is_short_name(name) && !taken.count(short_name)) {
      e.dos = short_name;
      taken.insert(short_name);
    }
  }
  // Earlier aliases go before new ones: if B holds LONGPI~1, a newcomer A sorted ahead of it gets
  // LONGPI~2.
  for (Entry& e : entries) {
    auto kept = given.find(e.host);
    if (!e.dos.empty() || kept == given.end() || taken.count(kept->second)) continue;
    e.dos = kept->second;
    taken.insert(e.dos);
  }
  std::map<std::string, int> next;
  for (Entry& e : entries) {
    if (!e.dos.empty()) continue;
    e.dos = make_alias(cp437::from_utf8(e.host), taken, next);
    taken.insert(e.dos);
    given[e.host] = e.dos;
  }
}

std::optional<std::vector<Entry>> list_folder(const fs::path& dir) {
  for (const std::string& refused : config().unlistable_dirs)
    if ((fs::path(refused) / "").lexically_normal() == (dir / "").lexically_normal()) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<Entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    Entry e;
    e.host = it->path().filename().string();
    // Symbolic links count as what they point to; others (sockets, pipes,
    // devices, dangling links) are nothing a DOS disk could hold.
    fs::file_status status = it->status(ec);
    if (ec) continue;
    if (fs::is_directory(status)) {
      e.attrib = DOS_ATTR_DIRECTORY;
    } else if (fs::is_regular_file(status)) {
      e.attrib = DOS_ATTR_ARCHIVE;
      if (::access(it->path().c_str(), W_OK) != 0) e.attrib |= DOS_ATTR_READONLY;
      std::uintmax_t size = it->file_size(ec);
      // Clamped because a plain cast would wrap: 5 GiB would show as 1 GiB.
      e.size = ec ? 0 : static_cast<uint32_t>(std::min<std::uintmax_t>(size, UINT32_MAX));
    } else {
      continue;
    }
    if (e.host.front() == '.') e.attrib |= DOS_ATTR_HIDDEN;
    entries.push_back(std::move(e));
  }
  // Directory iteration has no specified order; sorting makes the alias numbers repeatable.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.host < b.host; });
  assign_dos_names(entries, g_aliases[(dir / "").lexically_normal()]);
  return entries;
}

const Entry* find_entry(const std::vector<Entry>& entries, std::string_view name) {
  std::string wanted = upper(name);
  // A full pass over the DOS names comes first, so a host name earlier in the list cannot win over
  // a DOS name.
  for (const Entry& e : entries)
    if (e.dos == wanted) return &e;
  for (const Entry& e : entries)
    if (upper(cp437::from_utf8(e.host)) == wanted) return &e;
  return nullptr;
}

bool matches_pattern(std::string_view pattern, std::string_view dos_name) {
  std::array<char, 11> p = fields(pattern);
  std::array<char, 11> n = fields(dos_name);
  for (std::size_t k = 0; k < p.size(); ++k)
    if (p[k] != '?' && upper_char(p[k]) != upper_char(n[k])) return false;
  return true;
}

}  // namespace hw::dos
