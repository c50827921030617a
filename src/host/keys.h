// Keys as the PC's BIOS sees them, and timed key scripts.
//
// A BIOS key code is scan code << 8 | ASCII (ASCII 0 for extended keys such
// as F1..F12, arrows and Alt+digit), the word int 16h returns. The front end
// turns key names, characters, window keys and terminal bytes into these
// codes and hands them to hw::keyboard::press. Ctrl-Break has no code: the
// BIOS handles it in the keyboard interrupt (press with ctrl_break set).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hw/clock.h"

namespace host {

struct Key {
  uint16_t code = 0;
  bool ctrl_break = false;
  // The window's Ctrl+Left (-1) and Ctrl+Right (+1): steps of a seek in a
  // file source, which the front end makes and the machine never sees.
  int seek = 0;
};
inline constexpr Key kSeekBack{0, false, -1};
inline constexpr Key kSeekOn{0, false, 1};

inline constexpr uint16_t kEsc = 0x011B;
inline constexpr uint16_t kEnter = 0x1C0D;
inline constexpr uint16_t kTab = 0x0F09;
inline constexpr uint16_t kSpace = 0x3920;
inline constexpr uint16_t kBackspace = 0x0E08;
inline constexpr uint16_t kUp = 0x4800;
inline constexpr uint16_t kDown = 0x5000;
inline constexpr uint16_t kLeft = 0x4B00;
inline constexpr uint16_t kRight = 0x4D00;
inline constexpr uint16_t kPgUp = 0x4900;
inline constexpr uint16_t kPgDn = 0x5100;
inline constexpr uint16_t kAltEnter = 0x1C00;

// F1..F12 (n from 1).
uint16_t function_key(int n);
// Alt+0..Alt+9, the codes of the top row's digits with Alt held.
uint16_t alt_digit(int digit);
// A printable ASCII character on a US keyboard, shift included ('a' 0x1E61,
// 'A' 0x1E41, '!' 0x0221); nothing for other characters.
std::optional<uint16_t> char_key(char c);
// The character the same key gives with shift ('1' gives '!', 'a' 'A').
std::optional<uint16_t> shifted_key(char plain);
// Ctrl+letter: the control character with the letter's scan code.
std::optional<uint16_t> ctrl_letter(char c);

// A key name of the scripts (ESC, F4, ALT+1, CTRL+BREAK, CTRL+LEFT ...) or one
// character, case kept.
std::optional<Key> key_by_name(std::string_view name);

// Seconds of machine time, a decimal fraction allowed ("2", "2.5", ".25"),
// read exactly to the nanosecond; nothing when malformed or negative.
std::optional<hw::Nanos> parse_seconds(std::string_view text);

struct TimedKey {
  hw::Nanos time = 0;
  Key key;
};
// Called by the options for --keys: items TIME:KEY separated by spaces, in
// time order (stable for equal times). On a bad item, returns nothing and
// names the item in `error`.
std::optional<std::vector<TimedKey>> parse_key_script(std::string_view script, std::string& error);

}  // namespace host
