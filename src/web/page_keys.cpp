/*
 * Unpacks the number encode_key makes into kind, modifiers and value, then finds the BIOS key by
 * kind: named keys in a table, function keys, digits and characters through the host key
 * functions. Nothing is kept between calls, and what has no code comes back as nullopt.
 */
#include "web/page_keys.h"

#include <array>

namespace web {
namespace {

// Indexed by the value of NamedKey, so the two lists must keep the same order: esc is 0 and pgdn,
// the last, is 10.
constexpr std::array<uint16_t, 11> kNamedCodes = {
    host::kEsc, host::kEnter, host::kTab, host::kSpace, host::kBackspace, host::kUp,
    host::kDown, host::kLeft, host::kRight, host::kPgUp, host::kPgDn,
};

}  // namespace

std::optional<host::Key> bios_key(int32_t encoded) {
  // Ctrl+C typed with a capital arrives as 0x20043: kind 0, modifiers 2, value 0x43.
  auto kind = static_cast<KeyKind>(encoded >> 20 & 0xF);
  int32_t modifiers = encoded >> 16 & 0xF;
  int32_t value = encoded & 0xFFFF;
  bool ctrl = modifiers & kCtrl, alt = modifiers & kAlt;
  switch (kind) {
    case KeyKind::ctrl_break:
      return host::Key{0, true};
    case KeyKind::function:
      if (value >= 1 && value <= 12 && value != 11) return host::Key{host::function_key(value)};
      return std::nullopt;
    case KeyKind::named:
      if (value < 0 || value >= static_cast<int32_t>(kNamedCodes.size())) return std::nullopt;
      if (alt && static_cast<NamedKey>(value) == NamedKey::enter) return host::Key{host::kAltEnter};
      return host::Key{kNamedCodes[static_cast<size_t>(value)]};
    case KeyKind::digit:
      if (value < 0 || value > 9) return std::nullopt;
      if (alt) return host::Key{host::alt_digit(value)};
      if (auto code = host::char_key(static_cast<char>('0' + value))) return host::Key{*code};
      return std::nullopt;
    case KeyKind::character: {
      if (value < 0x20 || value > 0x7E) return std::nullopt;
      char c = static_cast<char>(value);
      if (ctrl) {
        // Capitals are folded first, so that Ctrl+Shift+C finds the same code as Ctrl+C.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (auto code = host::ctrl_letter(c)) return host::Key{*code};
        return std::nullopt;
      }
      if (auto code = host::char_key(c)) return host::Key{*code};
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace web
