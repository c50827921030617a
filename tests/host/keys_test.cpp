/*
 * Checks how text and terminal input become key presses for the machine: key names, times in
 * seconds, timed key scripts, shifted and control keys, and the byte sequences a terminal sends.
 * The expected values are BIOS key codes, with the scan code in the high byte and the ASCII
 * character in the low byte, or zero there for keys without one. A script joins the first two
 * parts, each item being a time, a colon and a key name.
 */
#include "host/keys.h"

#include <gtest/gtest.h>

#include "host/terminal.h"

namespace host {
namespace {

TEST(Keys, NamesGiveBiosCodes) {
  struct Case {
    const char* name;
    uint16_t code;
  };
  // Upper and lower case of a letter share the scan code and differ in the low byte: a is 0x1E61
  // and A is 0x1E41. Names of more than one character match in either case, as ESC and esc show.
  const Case cases[] = {
      {"ESC", 0x011B}, {"esc", 0x011B}, {"ENTER", 0x1C0D}, {"TAB", 0x0F09}, {"SPACE", 0x3920},
      {"UP", 0x4800}, {"DOWN", 0x5000}, {"LEFT", 0x4B00}, {"RIGHT", 0x4D00},
      {"PGUP", 0x4900}, {"PGDN", 0x5100}, {"F1", 0x3B00}, {"F3", 0x3D00}, {"F10", 0x4400},
      {"F11", 0x8500}, {"F12", 0x8600}, {"ALT+1", 0x7800}, {"ALT+9", 0x8000},
      {"ALT+0", 0x8100}, {"ALT+ENTER", 0x1C00}, {"a", 0x1E61}, {"A", 0x1E41},
      {"s", 0x1F73}, {"S", 0x1F53}, {"0", 0x0B30}, {"1", 0x0231}, {"5", 0x0635},
      {"?", 0x353F}, {":", 0x273A},
  };
  for (const auto& c : cases) {
    auto key = key_by_name(c.name);
    ASSERT_TRUE(key) << c.name;
    EXPECT_EQ(key->code, c.code) << c.name;
    EXPECT_FALSE(key->ctrl_break);
    EXPECT_EQ(key->seek, 0) << c.name;
  }
  EXPECT_TRUE(key_by_name("CTRL+BREAK")->ctrl_break);
  // The window's own: seeks, with no code for the machine.
  for (auto [name, seek] : {std::pair{"CTRL+LEFT", -1}, {"ctrl+right", 1}}) {
    EXPECT_EQ(key_by_name(name)->seek, seek) << name;
    EXPECT_EQ(key_by_name(name)->code, 0) << name;
  }
  // F0 and F13 lie just outside F1 to F12, ALT takes a single digit here, and the last name is a
  // byte beyond ASCII.
  for (const char* bad : {"F0", "F13", "ALT+10", "ALT+A", "ESCAPE", "", "\x81"})
    EXPECT_FALSE(key_by_name(bad)) << bad;
}

TEST(Keys, SecondsAreReadExactly) {
  EXPECT_EQ(parse_seconds("2"), 2'000'000'000);
  EXPECT_EQ(parse_seconds("2.5"), 2'500'000'000);
  EXPECT_EQ(parse_seconds(".25"), 250'000'000);
  // Nine decimals reach one nanosecond, the smallest step; the tenth decimal in the list below is
  // refused rather than rounded away.
  EXPECT_EQ(parse_seconds("0.000000001"), 1);
  EXPECT_EQ(parse_seconds("3."), 3'000'000'000);
  for (const char* bad : {"", ".", "-1", "1e3", "1.2.3", "abc", " 1", "0.0000000001"})
    EXPECT_FALSE(parse_seconds(bad)) << bad;
}

TEST(Keys, ScriptIsSortedAndColonIsAKey) {
  std::string error;
  // The first colon ends the time, so "2::" is the colon key at 2 seconds. The items are given out
  // of order and with doubled spaces; sorted by time they are F4, a, colon, ESC.
  auto keys = parse_key_script("  3:ESC 1.5:F4  1.5:a 2::", error);
  ASSERT_TRUE(keys) << error;
  ASSERT_EQ(keys->size(), 4u);
  EXPECT_EQ((*keys)[0].key.code, 0x3E00);  // equal times keep their order
  EXPECT_EQ((*keys)[1].key.code, 0x1E61);
  EXPECT_EQ((*keys)[2].key.code, 0x273A);
  EXPECT_EQ((*keys)[3].time, 3'000'000'000);
  // An empty script is valid and gives an empty list, unlike a bad one, which gives no list.
  EXPECT_TRUE(parse_key_script("", error)->empty());
  struct Bad {
    const char* script;
    const char* message;
  };
  // An item without a readable time or without a key is a bad item; a good time with a name nobody
  // knows gets its own message.
  for (const Bad& bad : {Bad{"ESC", "bad item \"ESC\""}, Bad{"1:", "bad item \"1:\""},
                         Bad{":ESC", "bad item \":ESC\""}, Bad{"x:1", "bad item \"x:1\""},
                         Bad{"1:ESC 2:NOSUCHKEY", "unknown key NOSUCHKEY, see --help"}}) {
    EXPECT_FALSE(parse_key_script(bad.script, error)) << bad.script;
    EXPECT_NE(error.find(bad.message), std::string::npos) << error;
  }
}

TEST(Keys, ShiftAndCtrlOfTheUsKeyboard) {
  EXPECT_EQ(shifted_key('1'), 0x0221);
  EXPECT_EQ(shifted_key('a'), 0x1E41);
  EXPECT_EQ(shifted_key('/'), 0x353F);
  // Ctrl with a letter gives the letter's place in the alphabet as the low byte, 3 for c, and
  // keeps its scan code 0x2E. Either case is accepted, and a digit has no such code.
  EXPECT_EQ(ctrl_letter('c'), 0x2E03);
  EXPECT_EQ(ctrl_letter('A'), 0x1E01);
  EXPECT_FALSE(ctrl_letter('1'));
}

TEST(Terminal, EscapeSequencesBecomeKeys) {
  struct Case {
    const char* bytes;
    std::vector<uint16_t> codes;
  };
  // ESC before a digit stands for ALT with that digit. Those strings are written in pieces because
  // a hex escape takes in every hex digit that follows, so "\x1b1" would be read as one escape.
  const Case cases[] = {
      {"\x1b", {0x011B}},
      {"\x1b\x1b", {0x011B, 0x011B}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {0x4800, 0x5000, 0x4D00, 0x4B00}},
      {"\x1bOP\x1b[15~\x1b[17~\x1b[21~\x1b[24~", {0x3B00, 0x3F00, 0x4000, 0x4400, 0x8600}},
      {"\x1b[[A\x1b[[E", {0x3B00, 0x3F00}},
      {"\x1b[5~\x1b[6~", {0x4900, 0x5100}},
      {"\x1b" "1\x1b" "0\x1b" "9", {0x7800, 0x8100, 0x8000}},
      {"1sS\r\t\x7f", {0x0231, 0x1F73, 0x1F53, 0x1C0D, 0x0F09, 0x0E08}},
      {"\x1b[1;5Px", {0x2D78}},  // an unknown sequence is skipped whole
      {"\xc3\xbc", {}},
  };
  for (const auto& c : cases) {
    std::vector<Key> keys;
    terminal::decode(c.bytes, keys);
    std::vector<uint16_t> codes;
    for (auto k : keys) codes.push_back(k.code);
    // Printing from the second byte keeps a leading ESC out of the test's output.
    EXPECT_EQ(codes, c.codes) << c.bytes + 1;
  }
}

}  // namespace
}  // namespace host
