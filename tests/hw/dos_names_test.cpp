/*
 * Checks how long host file names become 8.3 DOS names, how a DOS name is looked up again, and how
 * wildcards match. The tests build entries holding only a host name, let assign_dos_names fill in
 * the DOS name, and compare the results in order. Nothing here touches a disk or powers on the
 * machine.
 */
#include "hw/dos_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using hw::dos::Entry;

// Sorts by byte before naming, and the result follows that order, not the caller's. Expected lists
// must therefore be written for the sorted hosts.
std::vector<std::string> dos_names(std::vector<std::string> hosts) {
  std::sort(hosts.begin(), hosts.end());
  std::vector<Entry> entries;
  for (auto& h : hosts) entries.push_back({h, "", 0, 0});
  hw::dos::assign_dos_names(entries);
  std::vector<std::string> out;
  for (auto& e : entries) out.push_back(e.dos);
  return out;
}

struct AliasCase {
  std::vector<std::string> hosts;  // in host (byte) order
  std::vector<std::string> dos;
};

TEST(DosNames, ShortNamesAndAliases) {
  // An alias keeps up to six characters of the base, adds ~n and cuts the extension to three. The
  // extension starts at the last dot, a leading dot is dropped, and blanks vanish. A character DOS
  // can't take becomes one underscore and forces an alias even where the length would fit, as with
  // a+b.gif.
  const AliasCase cases[] = {
      {{"readme.txt"}, {"README.TXT"}},
      {{"Long Picture Name.gif"}, {"LONGPI~1.GIF"}},
      {{"Long Picture Name.gif", "Long Picture Nameless.gif"}, {"LONGPI~1.GIF", "LONGPI~2.GIF"}},
      // The host's own 8.3 name is claimed first, wherever it sorts.
      {{"LONGPI~1.GIF", "Long Picture Name.gif"}, {"LONGPI~1.GIF", "LONGPI~2.GIF"}},
      {{"A.TXT", "a.txt"}, {"A.TXT", "A~1.TXT"}},
      {{".bashrc"}, {"BASHRC~1"}},
      {{"archive.tar.gz"}, {"ARCHIV~1.GZ"}},
      {{"a+b.gif"}, {"A_B~1.GIF"}},
      {{"snow\u2603.gif"}, {"SNOW_~1.GIF"}},
      {{"picture.jpeg"}, {"PICTUR~1.JPE"}},
      {{"gr\u00fcn.gif"}, {"GR\x81N.GIF"}},  // code page 437 keeps the letter
      {{"..."}, {"_~1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(dos_names(c.hosts), c.dos) << c.hosts[0];
}

TEST(DosNames, TenthAliasShortensTheBase) {
  std::vector<std::string> hosts;
  for (int i = 0; i < 10; ++i) hosts.push_back("Long Picture Name " + std::to_string(i) + ".gif");
  std::vector<std::string> dos = dos_names(hosts);
  EXPECT_EQ(dos[0], "LONGPI~1.GIF");
  EXPECT_EQ(dos[8], "LONGPI~9.GIF");
  // The name stays within eight characters: ~10 takes three, so the base shrinks from LONGPI to
  // LONGP.
  EXPECT_EQ(dos[9], "LONGP~10.GIF");
}

// A name DOS has shown keeps naming the same entry while others come and go
// beside it (the chooser builds paths from names it listed earlier); a
// host's own 8.3 name still comes first.
TEST(DosNames, AnAliasOnceGivenStaysWithItsEntry) {
  // Carries the names already handed out from one call of the lambda to the next.
  hw::dos::Aliases given;
  auto listed = [&given](std::vector<std::string> hosts) {
    std::vector<Entry> entries;
    for (auto& h : hosts) entries.push_back({h, "", 0, 0});
    hw::dos::assign_dos_names(entries, given);
    std::vector<std::string> out;
    for (auto& e : entries) out.push_back(e.dos);
    return out;
  };
  EXPECT_EQ(listed({"korval-b-long"}), (std::vector<std::string>{"KORVAL~1"}));
  // The new entry sorts first but gets ~2, because ~1 still belongs to the other one.
  EXPECT_EQ(listed({"korval-a-long", "korval-b-long"}), (std::vector<std::string>{"KORVAL~2", "KORVAL~1"}));
  EXPECT_EQ(listed({"korval-b-long"}), (std::vector<std::string>{"KORVAL~1"}));
  // A real host file named KORVAL~1 takes that name from its holder, which moves to ~3 since ~2 is
  // still taken.
  EXPECT_EQ(listed({"KORVAL~1", "korval-a-long", "korval-b-long"}),
            (std::vector<std::string>{"KORVAL~1", "KORVAL~2", "KORVAL~3"}));
}

TEST(DosNames, FindsByDosNameThenByHostName) {
  std::vector<Entry> entries = {{"Long Picture Name.gif", "", 0, 0}, {"b.gif", "", 0, 0}};
  hw::dos::assign_dos_names(entries);
  ASSERT_NE(hw::dos::find_entry(entries, "longpi~1.gif"), nullptr);
  EXPECT_EQ(hw::dos::find_entry(entries, "longpi~1.gif")->host, "Long Picture Name.gif");
  // No DOS name matches this, so the host name decides, with case ignored.
  ASSERT_NE(hw::dos::find_entry(entries, "LONG PICTURE NAME.GIF"), nullptr);
  EXPECT_EQ(hw::dos::find_entry(entries, "B.GIF")->host, "b.gif");
  EXPECT_EQ(hw::dos::find_entry(entries, "C.GIF"), nullptr);
}

struct PatternCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(DosNames, WildcardsWorkOnTheEightAndThreeFields) {
  const PatternCase cases[] = {
      {"*.*", "README.TXT", true},   {"*.*", "README", true},
      {"*.GIF", "PIC.GIF", true},    {"*.gif", "PIC.GIF", true},
      {"*.GIF", "PIC.GIT", false},   {"*", "README", true},
      {"*", "README.TXT", false},    {"?", "A", true},
      {"?", "AB", false},            {"?.*", "A.TXT", true},
      {"PIC?.GIF", "PIC1.GIF", true}, {"PIC?.GIF", "PIC.GIF", true},  // '?' takes the blank too
      {"PIC?.GIF", "PIC12.GIF", false}, {"A*B.TXT", "AZZ.TXT", true},  // after '*' the field is done
      {"*.*", ".", true},            {"*.*", "..", true},
      {"*.GIF", ".", false},         {"README.TXT", "README.TXT", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hw::dos::matches_pattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

}  // namespace
