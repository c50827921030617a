// Directory search (4Eh find first, 4Fh find next).
//
// Find first lists the folder once and keeps the matching entries; the
// caller's DosFindData names the search and the next position, as DOS keeps
// its search state in the caller's disk transfer area. A few searches stay
// alive at a time; a find next on a search long since replaced ends it.
//
// Attribute rule (DOS): read-only and archive never keep an entry out;
// hidden, system and directory entries come only when the mask has their
// bit. Subdirectories list "." and ".." first, as DOS's directory entries
// do; a drive's root has neither. A subdirectory the host refuses to list
// shows only those two.
#include <algorithm>
#include <array>
#include <cstring>

#include "hw/clock.h"
#include "hw/dos.h"
#include "hw/dos_internal.h"

namespace hw {
namespace {

constexpr int kSearches = 16;
constexpr uint8_t kMaskedAttributes = DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY;

struct Search {
  uint16_t id = 0;  // 0: free
  std::vector<dos::Entry> found;
};

struct Searches {
  std::array<Search, kSearches> slots{};
  uint16_t last_id = 0;
};
Searches g;

bool dot_entry(const dos::Entry& e) { return e.dos == "." || e.dos == ".."; }

bool before(const dos::Entry& a, const dos::Entry& b) {
  if (dot_entry(a) != dot_entry(b)) return dot_entry(a);
  return a.dos < b.dos;
}

std::vector<dos::Entry> matching(std::vector<dos::Entry> entries, std::string_view pattern,
                                 uint8_t mask) {
  std::vector<dos::Entry> found;
  for (dos::Entry& e : entries) {
    if (e.attrib & ~mask & kMaskedAttributes) continue;
    if (dos::matches_pattern(pattern, e.dos)) found.push_back(std::move(e));
  }
  std::sort(found.begin(), found.end(), before);
  // The position is a 16-bit word.
  if (found.size() > UINT16_MAX) found.resize(UINT16_MAX);
  return found;
}

Search* search_of(const DosFindData* data) {
  if (!data || data->search == 0) return nullptr;
  Search& s = g.slots[data->search % kSearches];
  return s.id == data->search ? &s : nullptr;
}

int16_t next_entry(DosFindData* data) {
  Search* s = search_of(data);
  if (!s || data->position >= s->found.size()) return -DOS_NO_MORE_FILES;
  const dos::Entry& e = s->found[data->position++];
  data->attrib = e.attrib;
  data->size = e.size;
  std::memset(data->name, 0, sizeof data->name);
  std::memcpy(data->name, e.dos.data(), std::min(e.dos.size(), sizeof data->name - 1));
  return 0;
}

}  // namespace

int16_t dos_find_first(const char* pattern, uint8_t attrib_mask, DosFindData* found) {
  clock::free_access();
  if (!found) return -DOS_INVALID_FUNCTION;
  dos::Target target;
  if (int16_t err = dos::locate(pattern, target)) return err;
  if (target.name.empty()) return -DOS_NO_MORE_FILES;
  std::optional<std::vector<dos::Entry>> entries = dos::list_folder(dos::host_path(target.folder));
  bool subdirectory = !target.folder.dirs.empty();
  if (!entries && !subdirectory) return -DOS_PATH_NOT_FOUND;
  // A subdirectory the host will not list still has its "." and ".."
  // entries, as every DOS subdirectory does, so a program can always leave it.
  if (!entries) entries.emplace();
  if (subdirectory) {
    entries->push_back({".", ".", DOS_ATTR_DIRECTORY, 0});
    entries->push_back({"..", "..", DOS_ATTR_DIRECTORY, 0});
  }
  std::vector<dos::Entry> list = matching(std::move(*entries), dos::upper(target.name), attrib_mask);
  if (list.empty()) return -DOS_NO_MORE_FILES;
  if (++g.last_id == 0) g.last_id = 1;
  Search& slot = g.slots[g.last_id % kSearches];
  slot = {g.last_id, std::move(list)};
  found->search = g.last_id;
  found->position = 0;
  return next_entry(found);
}

int16_t dos_find_next(DosFindData* found) {
  clock::free_access();
  return next_entry(found);
}

namespace dos {
void reset_searches() { g = {}; }
}  // namespace dos

}  // namespace hw
