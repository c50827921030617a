// Keys of the page as the PC's BIOS reports them.
//
// The page (site/keys.js) turns a browser key event into one number,
// queued for the machine: the kind of key in bits 20-23, Shift, Ctrl and
// Alt in bits 16-18, and the key in bits 0-15. The mapping follows the
// window's, so that a key does the same on the desktop and in the browser.
#pragma once

#include <cstdint>
#include <optional>

#include "host/keys.h"

namespace web {

enum class KeyKind : int32_t {
  character = 0,  // value: the printable ASCII character the key types (shift applied)
  named = 1,      // value: a NamedKey
  function = 2,   // value: 1..12
  ctrl_break = 3,
  digit = 4,      // value: 0..9, the top row's digit key (for Alt+digit)
};

enum class NamedKey : int32_t { esc, enter, tab, space, backspace, up, down, left, right, pgup, pgdn };

inline constexpr int32_t kShift = 1, kCtrl = 2, kAlt = 4;

constexpr int32_t encode_key(KeyKind kind, int32_t value, int32_t modifiers = 0) {
  return static_cast<int32_t>(kind) << 20 | modifiers << 16 | (value & 0xFFFF);
}

// The BIOS key, or nothing for a key the PC has no code for (F11 is the
// page's fullscreen, as in the window).
std::optional<host::Key> bios_key(int32_t encoded);

}  // namespace web
