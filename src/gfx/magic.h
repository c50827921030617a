// The font file and the symbol files name their kind in their first bytes
// (after two that are not checked): "Morvenhaltrix Font File", "... Pic File".
#pragma once

#include <string_view>

#include "hw/dos.h"

namespace korval {

// Called by the two loaders: reads magic's length of bytes from `f`, false
// at the first that differs (the rest of the text is then not read).
inline bool magic_matches(hw::DosFile* f, std::string_view magic) {
  for (char c : magic)
    if (hw::dos_getc(f) != static_cast<uint8_t>(c)) return false;
  return true;
}

}  // namespace korval
