/*
 * Turns characters, key names and timed scripts into BIOS key codes. Character lookups search one
 * table of scan codes, and the Ctrl codes are derived from its rows. parse_key_script cuts a
 * script at spaces and each item at its first colon, then gives the halves to parse_seconds and
 * key_by_name. No state is kept between calls, and input that cannot be read comes back as
 * nullopt.
 */
#include "host/keys.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace host {
namespace {

// The US keyboard's character keys by scan code, unshifted and shifted
// (Ref: IBM PC AT Technical Reference, keyboard scan codes, set 1).
struct CharRow {
  uint8_t scan;
  char plain;
  char shifted;
};
// No character stands in two rows, so the first match is the only one. All 26 letters must stay in
// the plain column, as ctrl_letter relies on finding them.
constexpr std::array<CharRow, 48> kCharRows = {{
    {0x02, '1', '!'}, {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'},
    {0x06, '5', '%'}, {0x07, '6', '^'}, {0x08, '7', '&'}, {0x09, '8', '*'},
    {0x0A, '9', '('}, {0x0B, '0', ')'}, {0x0C, '-', '_'}, {0x0D, '=', '+'},
    {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'}, {0x13, 'r', 'R'},
    {0x14, 't', 'T'}, {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'}, {0x1B, ']', '}'},
    {0x1E, 'a', 'A'}, {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'},
    {0x22, 'g', 'G'}, {0x23, 'h', 'H'}, {0x24, 'j', 'J'}, {0x25, 'k', 'K'},
    {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'}, {0x29, '`', '~'},
    {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'}, {0x31, 'n', 'N'}, {0x32, 'm', 'M'},
    {0x33, ',', '<'}, {0x34, '.', '>'}, {0x35, '/', '?'}, {0x39, ' ', ' '},
}};

struct NamedKey {
  std::string_view name;
  uint16_t code;
};
// Names are in capitals because key_by_name raises its input before comparing; one in small
// letters would never match.
constexpr std::array<NamedKey, 12> kNamedKeys = {{
    {"ESC", kEsc}, {"ENTER", kEnter}, {"TAB", kTab}, {"SPACE", kSpace},
    {"UP", kUp}, {"DOWN", kDown}, {"LEFT", kLeft}, {"RIGHT", kRight},
    {"PGUP", kPgUp}, {"PGDN", kPgDn}, {"ALT+ENTER", kAltEnter}, {"BACKSPACE", kBackspace},
}};

// Both bounds are inclusive. Two digits at most keep n below 100, and a leading zero passes, so
// "F01" is F1.
std::optional<int> small_number(std::string_view digits, int lo, int hi) {
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < lo || n > hi) return std::nullopt;
  return n;
}

}  // namespace

// F11 and F12 came with the enhanced keyboard and got codes after the
// Alt+digit block (Ref: IBM BIOS int 16h, function 10h).
uint16_t function_key(int n) {
  // F1 gives 0x3B00 and F10 0x4400; below, F11 gives 0x8500 and F12 0x8600. The range of n is the
  // caller's to check.
  if (n <= 10) return static_cast<uint16_t>((0x3A + n) << 8);
  return static_cast<uint16_t>((0x85 + n - 11) << 8);
}

// Alt+1..Alt+9 are 0x7800..0x8000, Alt+0 follows them at 0x8100.
uint16_t alt_digit(int digit) {
  int scan = digit == 0 ? 0x81 : 0x77 + digit;
  return static_cast<uint16_t>(scan << 8);
}

std::optional<uint16_t> char_key(char c) {
  for (const auto& row : kCharRows)
    if (row.plain == c || row.shifted == c)
      return static_cast<uint16_t>(row.scan << 8 | static_cast<uint8_t>(c));
  return std::nullopt;
}

// Searches the plain column only, so 'A' or '!' gives nothing, while a space gives itself.
std::optional<uint16_t> shifted_key(char plain) {
  for (const auto& row : kCharRows)
    if (row.plain == plain) return static_cast<uint16_t>(row.scan << 8 | static_cast<uint8_t>(row.shifted));
  return std::nullopt;
}

std::optional<uint16_t> ctrl_letter(char c) {
  char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower < 'a' || lower > 'z') return std::nullopt;
  auto plain = char_key(lower);
  // For 'c', char_key gives 0x2E63; the mask keeps 0x2E00 and the letter's place in the alphabet
  // adds 3, making 0x2E03. The range check above ensures that a row is found.
  return static_cast<uint16_t>((*plain & 0xFF00) | (lower - 'a' + 1));
}

std::optional<Key> key_by_name(std::string_view name) {
  // Single characters are looked up before the name is raised to capitals, which would turn 'a'
  // into 'A'.
  if (name.size() == 1) {
    if (auto code = char_key(name[0])) return Key{*code};
    return std::nullopt;
  }
  std::string upper(name);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Ctrl-Break and the two seeks carry code 0, so a caller has to look at their other fields
  // first.
  if (upper == "CTRL+BREAK") return Key{0, true};
  if (upper == "CTRL+LEFT") return kSeekBack;
  if (upper == "CTRL+RIGHT") return kSeekOn;
  for (const auto& k : kNamedKeys)
    if (k.name == upper) return Key{k.code};
  std::string_view u = upper;
  if (u.starts_with("F"))
    if (auto n = small_number(u.substr(1), 1, 12)) return Key{function_key(*n)};
  // The length of 5 allows exactly one digit after the plus sign.
  if (u.starts_with("ALT+") && u.size() == 5)
    if (auto n = small_number(u.substr(4), 0, 9)) return Key{alt_digit(*n)};
  return std::nullopt;
}

std::optional<hw::Nanos> parse_seconds(std::string_view text) {
  auto dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  // Nine whole digits stay below 10^18 nanoseconds, within a signed 64-bit count, and a tenth
  // fraction digit would be finer than a nanosecond.
  if (whole.size() > 9 || fraction.size() > 9) return std::nullopt;
  auto all_digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // This also refuses signs and a second dot: "1.2.3" leaves "2.3" as the fraction.
  if (!all_digits(whole) || !all_digits(fraction)) return std::nullopt;
  hw::Nanos ns = 0;
  for (char c : whole) ns = ns * 10 + (c - '0');
  ns *= hw::kNanosPerSecond;
  // For "2.5" the first place is worth 100,000,000, so the 5 adds 500,000,000 to the 2,000,000,000
  // already there.
  hw::Nanos place = hw::kNanosPerSecond / 10;
  for (char c : fraction) {
    ns += (c - '0') * place;
    place /= 10;
  }
  return ns;
}

// An empty script, or one of spaces alone, gives an empty list and no error.
std::optional<std::vector<TimedKey>> parse_key_script(std::string_view script, std::string& error) {
  std::vector<TimedKey> keys;
  size_t pos = 0;
  while (pos < script.size()) {
    if (script[pos] == ' ') {
      ++pos;
      continue;
    }
    size_t end = script.find(' ', pos);
    if (end == std::string_view::npos) end = script.size();
    std::string_view item = script.substr(pos, end - pos);
    pos = end;
    // The time ends at the first colon, so that ":" itself is a key.
    size_t colon = item.find(':');
    auto time = colon == std::string_view::npos ? std::nullopt : parse_seconds(item.substr(0, colon));
    // Without a colon, time is empty and the test stops before colon + 1 would wrap round to 0.
    // The second half refuses "2.5:", which names no key.
    if (!time || colon + 1 == item.size()) {
      error = "bad item \"" + std::string(item) + "\" (want TIME:KEY, e.g. 2.5:F4)";
      return std::nullopt;
    }
    std::string_view name = item.substr(colon + 1);
    auto key = key_by_name(name);
    if (!key) {
      error = "unknown key " + std::string(name) + ", see --help";
      return std::nullopt;
    }
    keys.push_back({*time, *key});
  }
  // Items may be written in any order: "3:b 1:a" plays a first.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const TimedKey& a, const TimedKey& b) { return a.time < b.time; });
  return keys;
}

}  // namespace host
