/*
 * Checks what bios_key makes of a key that encode_key has packed into one integer: a BIOS code, a
 * Ctrl+Break, or no key at all. The table at the end supplies the cases, and the single test body
 * runs once for each row. A row without a BIOS code expects an empty result; the others are
 * compared with the code or, for Ctrl+Break, by the flag alone.
 */
#include "web/page_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace web {
namespace {

struct KeyCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  std::string name;
  int32_t encoded;
  std::optional<uint16_t> bios;  // nothing: the machine gets no key
  // When true, the code is not compared, but `bios` still needs a value: an empty one would make
  // the test expect no key. The CtrlBreak row therefore carries 0.
  bool ctrl_break = false;
};

class PageKeys : public testing::TestWithParam<KeyCase> {};

// The BIOS codes are the PC's (scan code << 8 | ASCII), written out here
// rather than taken from the key tables under test.
TEST_P(PageKeys, GiveTheWindowsBiosCodes) {
  const KeyCase& c = GetParam();
  auto key = bios_key(c.encoded);
  if (!c.bios) {
    EXPECT_FALSE(key.has_value());
    return;
  }
  // Stops here on an empty result, since the lines below dereference it.
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->ctrl_break, c.ctrl_break);
  if (!c.ctrl_break) {
    EXPECT_EQ(key->code, *c.bios);
  }
}

// For example, 0x1E61 is scan code 0x1E with ASCII 0x61, 'a'; Shift changes only the low byte, to
// 0x41. Ctrl+C gives low byte 3 for either case of the letter, and function keys have a low byte
// of 0.
INSTANTIATE_TEST_SUITE_P(
    Keys, PageKeys,
    testing::Values(
        KeyCase{"LowerA", encode_key(KeyKind::character, 'a'), 0x1E61},
        KeyCase{"ShiftedA", encode_key(KeyKind::character, 'A', kShift), 0x1E41},
        KeyCase{"Exclamation", encode_key(KeyKind::character, '!', kShift), 0x0221},
        KeyCase{"DigitThree", encode_key(KeyKind::character, '3'), 0x0433},
        KeyCase{"CtrlC", encode_key(KeyKind::character, 'c', kCtrl), 0x2E03},
        KeyCase{"CtrlShiftC", encode_key(KeyKind::character, 'C', kCtrl | kShift), 0x2E03},
        KeyCase{"CtrlDigit", encode_key(KeyKind::character, '5', kCtrl), std::nullopt},
        KeyCase{"Control", encode_key(KeyKind::character, 0x1F), std::nullopt},
        KeyCase{"Delete", encode_key(KeyKind::character, 0x7F), std::nullopt},
        KeyCase{"F3", encode_key(KeyKind::function, 3), 0x3D00},
        KeyCase{"F5", encode_key(KeyKind::function, 5), 0x3F00},
        KeyCase{"F6", encode_key(KeyKind::function, 6), 0x4000},
        KeyCase{"F12", encode_key(KeyKind::function, 12), 0x8600},
        KeyCase{"F11IsThePages", encode_key(KeyKind::function, 11), std::nullopt},
        KeyCase{"F13", encode_key(KeyKind::function, 13), std::nullopt},
        KeyCase{"AltOne", encode_key(KeyKind::digit, 1, kAlt), 0x7800},
        KeyCase{"AltZero", encode_key(KeyKind::digit, 0, kAlt), 0x8100},
        KeyCase{"Escape", encode_key(KeyKind::named, static_cast<int32_t>(NamedKey::esc)), 0x011B},
        KeyCase{"Tab", encode_key(KeyKind::named, static_cast<int32_t>(NamedKey::tab)), 0x0F09},
        KeyCase{"PageUp", encode_key(KeyKind::named, static_cast<int32_t>(NamedKey::pgup)), 0x4900},
        KeyCase{"Enter", encode_key(KeyKind::named, static_cast<int32_t>(NamedKey::enter)), 0x1C0D},
        KeyCase{"AltEnter", encode_key(KeyKind::named, static_cast<int32_t>(NamedKey::enter), kAlt), 0x1C00},
        KeyCase{"UnknownName", encode_key(KeyKind::named, 11), std::nullopt},
        KeyCase{"CtrlBreak", encode_key(KeyKind::ctrl_break, 0), 0, true},
        KeyCase{"UnknownKind", 9 << 20, std::nullopt}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

}  // namespace
}  // namespace web
