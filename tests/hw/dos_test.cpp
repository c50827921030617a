/*
 * Checks the emulated DOS calls for files, searches, directories, drives, console output,
 * environment and time against a small folder tree on the host. The fixture writes the tree, a
 * boot maps drives onto it, and the tests then call hw::dos_* and compare exact results. Errors
 * come back as negated DOS codes, so zero or more means success. The machine is shared global
 * state: a test boots before its first DOS call, and a second boot in the same test starts over
 * with new drives and a new current directory. The floppy tests also share a call counter and an
 * answer byte with their critical-error handler.
 */
#include "hw/dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dos_fixture.h"
#include "hw/clock.h"
#include "hw/cpu.h"
#include "hw/machine.h"

namespace {

using dos_test::HostFolder;
namespace fs = std::filesystem;

// The names are picked for what DOS makes of them: mixed case, one too long for 8.3, one hidden,
// and KORVAL.INI in two folders with different text, so that a read shows which copy was opened.
class DosFiles : public HostFolder {
 protected:
  void SetUp() override {
    HostFolder::SetUp();
    put("KORVAL.INI", "[KORVAL]\r\n");
    // Does not fit 8.3, so DOS sees LONGPI~1.GIF: the space goes, six letters stay, then ~1 and
    // the extension.
    put("Pics/Long Picture Name.gif", "GIF89a-long");
    put("Pics/b.gif", "GIF87a-b");
    put("Pics/notes.txt", "notes");
    // The leading dot makes it hidden. Searches give it as HIDDEN~1.GIF, and only if the mask has
    // bit 0x02.
    put("Pics/.hidden.gif", "GIF-hidden");
    put("Pics/Sub/deep.gif", "GIF-deep");
    put("append/FONT.FNT", "font");
    put("append/KORVAL.INI", "append copy");
  }
};

TEST_F(DosFiles, OpensNamesWithoutRegardToCaseOrSeparator) {
  boot();
  // C:PICS\B.GIF has no backslash after the colon, so it starts from the current directory of C:,
  // which is the root after this boot. Both the short alias and the long name reach the same file.
  const std::pair<const char*, const char*> cases[] = {
      {"korval.ini", "[KORVAL]\r\n"},
      {"C:\\Korval.Ini", "[KORVAL]\r\n"},
      {"\\PICS\\B.GIF", "GIF87a-b"},
      {"/pics/b.gif", "GIF87a-b"},
      {"C:PICS\\B.GIF", "GIF87a-b"},
      {"PICS\\LONGPI~1.GIF", "GIF89a-long"},
      {"PICS\\Long Picture Name.gif", "GIF89a-long"},
      {"PICS\\SUB\\..\\B.GIF", "GIF87a-b"},
      {"PICS\\.\\NOTES.TXT", "notes"},
      {"..\\..\\KORVAL.INI", "[KORVAL]\r\n"},  // ".." stops at the root
      {"PICS\\SUB\\DEEP.GIF", "GIF-deep"},
  };
  for (const auto& [path, content] : cases) EXPECT_EQ(read_all(path), content) << path;
}

// The code tells where the lookup failed: a missing last part is "file not found", a missing
// folder before it is "path not found", and a folder opened as a file is "access denied".
// Wildcards are not expanded, so *.INI fails although KORVAL.INI would match.
TEST_F(DosFiles, OpenErrors) {
  boot();
  const std::pair<const char*, int16_t> cases[] = {
      {"NOSUCH.TXT", hw::DOS_FILE_NOT_FOUND},  {"NOSUCH\\B.GIF", hw::DOS_PATH_NOT_FOUND},
      {"B.GIF\\X", hw::DOS_PATH_NOT_FOUND},    {"PICS", hw::DOS_ACCESS_DENIED},
      {"PICS\\", hw::DOS_ACCESS_DENIED},       {"D:\\KORVAL.INI", hw::DOS_PATH_NOT_FOUND},
      {"*.INI", hw::DOS_FILE_NOT_FOUND},       {"", hw::DOS_FILE_NOT_FOUND},
  };
  for (const auto& [path, error] : cases) EXPECT_EQ(hw::dos_open(path), -error) << path;
}

TEST_F(DosFiles, HandlesStartAtFiveAndRunOutAtTwenty) {
  boot();
  std::vector<int16_t> handles;
  // Each open takes a handle of its own, even for the same file, so fifteen opens use up 5 to 19.
  // DOS keeps 0 to 4 for the standard devices.
  for (int i = hw::kDosFirstFileHandle; i < hw::kDosMaxHandles; ++i) handles.push_back(hw::dos_open("KORVAL.INI"));
  EXPECT_EQ(handles.front(), 5);
  EXPECT_EQ(handles.back(), 19);
  EXPECT_EQ(hw::dos_open("KORVAL.INI"), -hw::DOS_TOO_MANY_OPEN);
  // With the table full, closing 9 leaves it as the one free handle, so the next open has to
  // return it.
  EXPECT_EQ(hw::dos_close(9), 0);
  EXPECT_EQ(hw::dos_open("KORVAL.INI"), 9);
  // 25 lies beyond the last possible handle, 19, and has to give an error from close and read
  // alike.
  EXPECT_EQ(hw::dos_close(25), -hw::DOS_INVALID_HANDLE);
  char byte;
  EXPECT_EQ(hw::dos_read(25, &byte, 1), -hw::DOS_INVALID_HANDLE);
}

TEST_F(DosFiles, ReadAndSeek) {
  boot();
  // Written after the boot, so this also shows that a file which appears while the machine runs
  // can be opened.
  put("ten.bin", "0123456789");
  int16_t h = hw::dos_open("TEN.BIN");
  char buf[16] = {};
  EXPECT_EQ(hw::dos_read(h, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  // The last argument is the origin: 0 the start, 1 the current position, 2 the end. After four
  // bytes read, 4 + 2 = 6.
  EXPECT_EQ(hw::dos_seek(h, 2, 1), 6);
  // Asks for 16 with only 4 left before the end: a short read returns what there is, and the next
  // one returns 0 rather than an error.
  EXPECT_EQ(hw::dos_read(h, buf, 16), 4);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(hw::dos_read(h, buf, 16), 0);
  EXPECT_EQ(hw::dos_seek(h, -3, 2), 7);
  EXPECT_EQ(hw::dos_seek(h, 1, 0), 1);
  // A position before the start is refused, and so is an origin above 2, each with its own code.
  // The position is still 1 from the seek before them.
  EXPECT_EQ(hw::dos_seek(h, -5, 0), -hw::DOS_SEEK_ERROR);
  EXPECT_EQ(hw::dos_seek(h, 0, 3), -hw::DOS_INVALID_FUNCTION);
  EXPECT_EQ(hw::dos_read(h, buf, 1), 1);
  EXPECT_EQ(buf[0], '1');  // the failed seeks left the position alone
  EXPECT_EQ(hw::dos_close(h), 0);
}

// The host reads ahead of the program; positions and bytes stay the ones
// the program's own reads and seeks lead to, across the read-ahead's ends.
TEST_F(DosFiles, ReadsAndSeeksOfALargeFileKeepTheirPlace) {
  boot();
  std::string bytes(40000, '\0');
  // i * 7 alone repeats every 256 bytes, so data from a place 256 bytes off would look right. The
  // i / 251 term breaks that: byte 0 is 0, byte 256 is 1.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  put("large.bin", bytes);
  struct Step {
    int32_t seek;     // relative to the current position first
    uint16_t read;    // then this many bytes
  };
  // The positions after each step are 512, 16512, 16712, 40000, 1001, 40000 and 39994. The fourth
  // step seeks to 21712 and asks for 20000 bytes, but only 18288 are left. The fifth jumps back
  // almost to the start, and the sixth asks for the largest count a uint16_t holds.
  const Step steps[] = {{0, 512}, {0, 16000}, {-100, 300}, {5000, 20000}, {-39000, 1}, {0, 65535}, {-10, 4}};
  int16_t h = hw::dos_open("LARGE.BIN");
  ASSERT_GE(h, 0);
  int64_t at = 0;
  std::vector<char> buf(65535);
  // Each step starts where the one before ended, so the checks on position and count are ASSERTs:
  // after one mismatch the later steps would mean nothing.
  for (const Step& s : steps) {
    at += s.seek;
    ASSERT_EQ(hw::dos_seek(h, s.seek, 1), at);
    // The sixth step returns 38999 bytes, more than an int16_t can hold, so the count is compared
    // as int32_t.
    int32_t expect = static_cast<int32_t>(std::min<int64_t>(s.read, static_cast<int64_t>(bytes.size()) - at));
    ASSERT_EQ(hw::dos_read(h, buf.data(), s.read), expect) << "at " << at;
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(expect)), bytes.substr(static_cast<size_t>(at), static_cast<size_t>(expect)))
        << "at " << at;
    at += expect;
  }
  // A seek of 0 from the current position moves nothing and reports where the file stands.
  EXPECT_EQ(hw::dos_seek(h, 0, 1), at);
  EXPECT_EQ(hw::dos_close(h), 0);
}

TEST_F(DosFiles, PlainNamesAreAlsoSearchedInTheAppendFolders) {
  hw::MachineConfig config;
  config.drives.push_back({'C', root_.string(), false});
  config.host_cwd = (root_ / "Pics").string();
  // The first folder does not exist. The search has to pass over it and go on to the second.
  config.append_dirs = {(root_ / "nowhere").string(), (root_ / "append").string()};
  boot_with(config);
  EXPECT_EQ(read_all("font.fnt"), "font");
  EXPECT_EQ(read_all("\\FONT.FNT"), "error 2");      // a path is not searched
  EXPECT_EQ(read_all("SUB\\FONT.FNT"), "error 2");
  // A drive letter alone already makes the name a path, so the append folders are left out. Code 2
  // is DOS's "file not found".
  EXPECT_EQ(read_all("C:FONT.FNT"), "error 2");
  EXPECT_EQ(read_all("..\\KORVAL.INI"), "[KORVAL]\r\n");
  // In the root both KORVAL.INI files are within reach, the local one and the append copy, so the
  // next read proves the order of the search.
  ASSERT_EQ(hw::dos_chdir("\\"), 0);
  EXPECT_EQ(read_all("KORVAL.INI"), "[KORVAL]\r\n");  // the current folder comes first
}

struct FindCase {
  const char* pattern;
  uint8_t mask;
  // Compared as a whole, so the order counts as well as the names: the expected lists are in
  // alphabetical order.
  std::vector<std::string> names;
};

// Walks a whole search. The state travels in `found`, so the same struct has to go from
// dos_find_first to each dos_find_next. Any result other than 0 ends the loop, which means an
// error looks like an empty list here; tests that care about the code call dos_find_first
// themselves.
std::vector<std::string> find_all(const char* pattern, uint8_t mask, std::vector<hw::DosFindData>* data = nullptr) {
  std::vector<std::string> names;
  hw::DosFindData found;
  for (int16_t r = hw::dos_find_first(pattern, mask, &found); r == 0; r = hw::dos_find_next(&found)) {
    names.push_back(found.name);
    if (data) data->push_back(found);
  }
  return names;
}

TEST_F(DosFiles, FindFirstAndNextFollowTheAttributeMask) {
  folder("Pics/Long Folder");
  boot("Pics");
  // Plain files match whatever the mask is; bit 0x10 adds folders and bit 0x02 adds hidden files.
  // 0x31 lacks 0x02, so HIDDEN~1.GIF stays out of the first list. The two long names have
  // different stems, LONGFO and LONGPI, so both are numbered ~1.
  const FindCase cases[] = {
      {"*.*", 0x31, {".", "..", "B.GIF", "LONGFO~1", "LONGPI~1.GIF", "NOTES.TXT", "SUB"}},
      {"*.*", 0x00, {"B.GIF", "LONGPI~1.GIF", "NOTES.TXT"}},
      {"*.GIF", 0x00, {"B.GIF", "LONGPI~1.GIF"}},
      {"*.GIF", 0x02, {"B.GIF", "HIDDEN~1.GIF", "LONGPI~1.GIF"}},
      {"*.*", 0x10, {".", "..", "B.GIF", "LONGFO~1", "LONGPI~1.GIF", "NOTES.TXT", "SUB"}},
      {"?.*", 0x00, {"B.GIF"}},
      {"SUB\\*.*", 0x00, {"DEEP.GIF"}},
      {"\\*.*", 0x10, {"APPEND", "KORVAL.INI", "PICS"}},  // a root has no "." and ".."
      {"C:\\PICS\\N*.*", 0x00, {"NOTES.TXT"}},
  };
  for (const auto& c : cases) EXPECT_EQ(find_all(c.pattern, c.mask), c.names) << c.pattern;
}

TEST_F(DosFiles, FindGivesAttributesAndSizes) {
  put("Pics/ro.gif", "12345");
  ::chmod((root_ / "Pics/ro.gif").c_str(), 0444);
  boot("Pics");
  std::vector<hw::DosFindData> data;
  find_all("*.*", 0x31, &data);
  std::map<std::string, hw::DosFindData> by_name;
  // Keyed by the 8.3 name, so the checks below do not depend on the order of the search.
  for (auto& d : data) by_name[d.name] = d;
  EXPECT_EQ(by_name["SUB"].attrib, hw::DOS_ATTR_DIRECTORY);
  EXPECT_EQ(by_name[".."].attrib, hw::DOS_ATTR_DIRECTORY);
  EXPECT_EQ(by_name["B.GIF"].attrib, hw::DOS_ATTR_ARCHIVE);
  // The length of the text "GIF87a-b" that SetUp wrote.
  EXPECT_EQ(by_name["B.GIF"].size, 8u);
  // The superuser may write anything, so the file is read-only only for others.
  uint8_t ro = ::geteuid() == 0 ? 0 : hw::DOS_ATTR_READONLY;
  EXPECT_EQ(by_name["RO.GIF"].attrib, hw::DOS_ATTR_ARCHIVE | ro);
}

// A folder the user may enter but not read: refused by the host's
// permissions, or (as the superuser reads every folder) by the machine's
// own list of folders it may not list. A refused drive's root has no dot
// entries to give.
TEST_F(DosFiles, AFolderTheHostWillNotListStillHasItsDotEntries) {
  // The file has to be written before the folder is locked. put returns the file's path, and its
  // parent is the folder to lock.
  fs::path locked = put("Pics/Locked/inside.gif", "GIF-inside").parent_path();
  put("Root/a.gif");
  for (bool by_permission : {true, false}) {
    if (by_permission && ::geteuid() == 0) continue;  // the superuser may list every folder
    ::chmod(locked.c_str(), by_permission ? 0311 : 0755);
    // Gives the folder its permissions back at the end of each pass, also when an ASSERT returns
    // early or the loop continues, so the tree does not stay locked after the test.
    struct Unlock {
      fs::path p;
      ~Unlock() { ::chmod(p.c_str(), 0755); }
    } unlock{locked};
    hw::MachineConfig config;
    config.drives = {{'C', root_.string(), false}, {'E', (root_ / "Root").string(), false}};
    config.host_cwd = (root_ / "Pics").string();
    // The second path ends in a slash while the drive's root was given without one; the two still
    // have to count as the same folder.
    if (!by_permission) config.unlistable_dirs = {locked.string(), (root_ / "Root/").string()};
    boot_with(config);
    ASSERT_EQ(hw::dos_chdir("LOCKED"), 0);
    EXPECT_EQ(find_all("*.*", 0x31), (std::vector<std::string>{".", ".."})) << by_permission;
    // Dot entries are folders, so without bit 0x10 nothing remains.
    EXPECT_EQ(find_all("*.*", 0), std::vector<std::string>{}) << by_permission;
    EXPECT_EQ(read_all("inside.gif"), "GIF-inside");  // found by the name as typed
    // E:'s root is refused only by the list, so the last check belongs to the second pass alone.
    if (by_permission) continue;
    hw::DosFindData found;
    EXPECT_EQ(hw::dos_find_first("E:\\*.*", 0x31, &found), -hw::DOS_PATH_NOT_FOUND);
  }
}

TEST_F(DosFiles, FindErrors) {
  boot("Pics");
  hw::DosFindData found;
  // No match in an existing folder gives "no more files" from the very first call; a missing
  // folder gives "path not found" instead.
  EXPECT_EQ(hw::dos_find_first("*.BMP", 0, &found), -hw::DOS_NO_MORE_FILES);
  EXPECT_EQ(hw::dos_find_first("NOSUCH\\*.*", 0, &found), -hw::DOS_PATH_NOT_FOUND);
  // Only NOTES.TXT matches, so the next call is already past the end, and asking again keeps
  // giving the same answer.
  ASSERT_EQ(hw::dos_find_first("N*.*", 0, &found), 0);
  EXPECT_EQ(hw::dos_find_next(&found), -hw::DOS_NO_MORE_FILES);
  EXPECT_EQ(hw::dos_find_next(&found), -hw::DOS_NO_MORE_FILES);
  // Never passed to dos_find_first. dos_find_next has to notice that no search belongs to it.
  hw::DosFindData never_started;
  EXPECT_EQ(hw::dos_find_next(&never_started), -hw::DOS_NO_MORE_FILES);
}

TEST_F(DosFiles, TwoSearchesRunSideBySide) {
  boot("Pics");
  hw::DosFindData outer, inner;
  ASSERT_EQ(hw::dos_find_first("*.GIF", 0, &outer), 0);
  ASSERT_EQ(hw::dos_find_first("*.TXT", 0, &inner), 0);
  // Starting the inner search must not move the outer one: after B.GIF it goes on to LONGPI~1.GIF.
  // Each search lives in its own DosFindData.
  ASSERT_EQ(hw::dos_find_next(&outer), 0);
  EXPECT_STREQ(outer.name, "LONGPI~1.GIF");
  EXPECT_STREQ(inner.name, "NOTES.TXT");
}

TEST_F(DosFiles, ChdirAndGetCwd) {
  folder("Pics/Long Folder");
  boot();
  // The steps build on each other, each starting in the directory the last one left. The current
  // directory comes back in short names without drive or leading backslash, so the root is an
  // empty string, and surplus ".." parts stop there.
  const std::pair<const char*, std::string> steps[] = {
      {"PICS", "PICS"},
      {"sub", "PICS\\SUB"},
      {"..", "PICS"},
      {"..\\..\\..", ""},
      {"/pics/sub", "PICS\\SUB"},
      {"\\", ""},
      {"PICS\\Long Folder", "PICS\\LONGFO~1"},
      {"..\\LONGFO~1\\.", "PICS\\LONGFO~1"},
      {"C:\\PICS\\SUB\\", "PICS\\SUB"},
  };
  for (const auto& [path, expected] : steps) {
    EXPECT_EQ(hw::dos_chdir(path), 0) << path;
    EXPECT_EQ(cwd(), expected) << path;
  }
  // A missing folder, a file, an empty path, a wildcard and a missing drive. None of them may move
  // the directory from the last good step.
  const char* bad[] = {"NOSUCH", "\\PICS\\B.GIF", "", "*", "D:\\"};
  for (const char* path : bad) EXPECT_EQ(hw::dos_chdir(path), -hw::DOS_PATH_NOT_FOUND) << path;
  EXPECT_EQ(cwd(), "PICS\\SUB");
}

TEST_F(DosFiles, EachDriveKeepsItsOwnDirectory) {
  fs::path other = folder("other/X");
  boot("", {{'E', (root_ / "other").string(), false}});
  // Two numberings meet here: the current drive counts from 0, so 2 is C:, while the directory
  // query counts from 1, so 3 is C: and 5 is E:.
  EXPECT_EQ(hw::dos_current_drive(), 2);
  EXPECT_EQ(hw::dos_chdir("E:\\X"), 0);
  EXPECT_EQ(hw::dos_current_drive(), 2);  // the current drive stays
  EXPECT_EQ(cwd(5), "X");
  EXPECT_EQ(cwd(3), "");
  EXPECT_EQ(cwd(4), "error 15");  // D: does not exist
  // The result is 26 whether or not the drive exists. Only dos_current_drive tells if the change
  // took place.
  EXPECT_EQ(hw::dos_select_drive(4), 26);
  EXPECT_EQ(hw::dos_current_drive(), 4);
  EXPECT_EQ(cwd(), "X");
  EXPECT_EQ(hw::dos_select_drive(3), 26);  // no D:, so E: stays current
  EXPECT_EQ(hw::dos_current_drive(), 4);
}

TEST_F(DosFiles, OnlyConfiguredDrivesCanBeMadeCurrent) {
  // The lower-case 'e' has to come out as drive E:.
  boot("", {{'A', "", true}, {'e', (root_ / "Pics").string(), false}});
  std::string letters;
  uint8_t start = hw::dos_current_drive();
  // Tries each letter and keeps those that became current, since the result of dos_select_drive
  // does not show a refusal.
  for (uint8_t d = 0; d < 26; ++d) {
    hw::dos_select_drive(d);
    if (hw::dos_current_drive() == d) letters += static_cast<char>('A' + d);
  }
  hw::dos_select_drive(start);
  EXPECT_EQ(letters, "ACE");
}

TEST_F(DosFiles, StartsInTheUsersFolderOnTheDeepestDrive) {
  boot("Pics/Sub");
  EXPECT_EQ(hw::dos_current_drive(), 2);
  EXPECT_EQ(cwd(), "PICS\\SUB");
  // Now C: and E: both contain the start folder. E:'s root lies deeper, so E: wins and the
  // directory shrinks from PICS\SUB to SUB.
  boot("Pics/Sub", {{'E', (root_ / "Pics").string(), false}});
  EXPECT_EQ(hw::dos_current_drive(), 4);
  EXPECT_EQ(cwd(), "SUB");
  EXPECT_EQ(read_all("DEEP.GIF"), "GIF-deep");
}

TEST_F(DosFiles, CDefaultsToTheHostRoot) {
  hw::MachineConfig config;
  config.host_cwd = (root_ / "Pics").string();
  boot_with(config);
  EXPECT_EQ(hw::dos_current_drive(), 2);
  EXPECT_EQ(read_all("B.GIF"), "GIF87a-b");
  std::string dir = cwd();
  // The tree's place on the host is not known beforehand, so only the end of the path is compared.
  EXPECT_EQ(dir.substr(dir.size() - 5), "\\PICS");
  ASSERT_EQ(hw::dos_chdir("\\"), 0);
  // The path is relative to the host's root and has no leading slash; it works because C: was just
  // moved to its root.
  EXPECT_EQ(read_all((fs::relative(root_, "/").string() + "/KORVAL.INI").c_str()), "[KORVAL]\r\n");
}

TEST_F(DosFiles, AStartFolderTooDeepForDosBecomesTheDrivesRoot) {
  std::string deep = "aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee/ffffffff/gggggggg";  // 62 characters
  put(deep + "/hhhhhhhh/here.txt", "here");
  boot(deep);
  EXPECT_EQ(cwd().size(), 62u);  // still fits
  // 62 + 1 + 8 = 71 characters do not fit, so the folder itself becomes the root of C:, and its
  // file is reached without any path.
  boot(deep + "/hhhhhhhh");
  EXPECT_EQ(cwd(), "");
  EXPECT_EQ(read_all("HERE.TXT"), "here");
  EXPECT_EQ(hw::dos_chdir(".."), 0);
  EXPECT_EQ(read_all("HERE.TXT"), "here");  // the new root cannot be left
}

// 63 characters of directory fit DOS's 64 bytes with the terminator; one
// more is refused and the directory stays as it was.
TEST_F(DosFiles, ChdirRefusesPathsLongerThanDos) {
  const std::string base = "aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee/ffffffff/gggggggg";  // 62 characters
  for (const char* below : {"h", "hh", "hhhhhhhh"}) folder(base + "/" + below);
  // One letter shorter in the seventh name: six names of 8 with their separators make 54, then 7,
  // a separator and 1 make 63.
  folder("aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee/ffffffff/ggggggg/h");   // 63 characters
  boot();
  constexpr int16_t kRefused = -hw::DOS_PATH_NOT_FOUND;
  const std::pair<const char*, int16_t> paths[] = {
      {"\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG", 0},      // 62
      {"\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGG\\H", 0},    // 63
      {"\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\H", kRefused},   // 64
      {"\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\HH", kRefused},  // 65
      {"\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\HHHHHHHH", kRefused},
  };
  for (auto [path, result] : paths) {
    // Starts each case from the root, so a refused path has to leave a directory of length 0.
    ASSERT_EQ(hw::dos_chdir("\\"), 0);
    EXPECT_EQ(hw::dos_chdir(path), result) << path;
    // The leading backslash of the path is not part of the reported directory, hence the minus
    // one.
    EXPECT_EQ(cwd().size(), result == 0 ? std::strlen(path) - 1 : 0u) << path;
  }
  ASSERT_EQ(hw::dos_chdir(paths[0].first), 0);
  // The limit applies to the resulting directory, not to the argument: 62 + 1 + 8 = 71, though the
  // name typed has only 8 characters.
  EXPECT_EQ(hw::dos_chdir("HHHHHHHH"), -hw::DOS_PATH_NOT_FOUND);  // relative, the same limit
  EXPECT_EQ(cwd().size(), 62u);
}

// A critical-error handler that counts its calls and gives a set answer.
int g_handler_calls = 0;
// The answers are those of DOS's INT 24h: 0 ignore, 1 retry, 2 abort, 3 fail.
uint8_t g_handler_answer = 3;
void counting_handler() {
  ++g_handler_calls;
  // As with a real INT 24h handler, the answer goes back in AL.
  hw::cpu::set_al(g_handler_answer);
}

// Adds a drive A: with no folder behind it, on which each access fails, and routes the critical
// error to the counting handler. Counter and answer are globals, so SetUp puts them back for each
// test.
class Floppy : public DosFiles {
 protected:
  void SetUp() override {
    DosFiles::SetUp();
    boot("", {{'A', "", true}});
    hw::dos_set_vector(0x24, counting_handler);
    g_handler_calls = 0;
    g_handler_answer = 3;
  }
};

TEST_F(Floppy, EveryAccessRaisesACriticalError) {
  hw::DosFindData found;
  char buf[64];
  auto calls = [] { return g_handler_calls; };
  EXPECT_EQ(hw::dos_open("A:\\PIC.GIF"), -hw::DOS_FAIL_ON_INT24);
  EXPECT_EQ(hw::dos_find_first("A:*.*", 0x31, &found), -hw::DOS_FAIL_ON_INT24);
  EXPECT_EQ(hw::dos_get_cwd(1, buf), -hw::DOS_FAIL_ON_INT24);
  EXPECT_EQ(hw::dos_chdir("A:\\"), -hw::DOS_FAIL_ON_INT24);
  // dos_fopen has no error code to return, only nullptr, but the handler is still called; this
  // makes the fifth call.
  EXPECT_EQ(hw::dos_fopen("a:x.gif", "rb"), nullptr);
  EXPECT_EQ(calls(), 5);
  EXPECT_EQ(hw::dos_select_drive(0), 26);  // selecting the drive reads nothing
  EXPECT_EQ(hw::dos_current_drive(), 0);
  EXPECT_EQ(calls(), 5);
  // A: is current now, so a plain name goes to the floppy and raises the sixth call.
  EXPECT_EQ(hw::dos_open("PIC.GIF"), -hw::DOS_FAIL_ON_INT24);
  EXPECT_EQ(calls(), 6);
  EXPECT_EQ(read_all("C:\\KORVAL.INI"), "[KORVAL]\r\n");  // other drives are fine
  EXPECT_EQ(calls(), 6);
}

TEST_F(Floppy, TheHandlersAnswerDecides) {
  struct Case {
    uint8_t answer;
    int16_t result;
    int calls;
  };
  // Ignore ends the call with "drive not ready" and fail with its own code. Retry makes the
  // handler run again, up to kDosMaxRetries more times, after which the call counts as failed.
  const Case cases[] = {
      {0, -hw::DOS_DRIVE_NOT_READY, 1},
      {3, -hw::DOS_FAIL_ON_INT24, 1},
      {1, -hw::DOS_FAIL_ON_INT24, 1 + hw::kDosMaxRetries},
  };
  for (const Case& c : cases) {
    g_handler_calls = 0;
    g_handler_answer = c.answer;
    EXPECT_EQ(hw::dos_open("A:X"), c.result) << int(c.answer);
    EXPECT_EQ(g_handler_calls, c.calls) << int(c.answer);
  }
  g_handler_answer = 2;
  try {
    hw::dos_open("A:X");
    // ADD_FAILURE lets the test go on to the check without a handler; FAIL would return here.
    ADD_FAILURE() << "abort did not end the program";
  } catch (const hw::ProgramExit& e) {
    EXPECT_EQ(e.code, hw::kDosAbortExitCode);
  }
  // Without a handler the error is treated as if the answer had been fail.
  hw::dos_set_vector(0x24, nullptr);
  EXPECT_EQ(hw::dos_open("A:X"), -hw::DOS_FAIL_ON_INT24);
}

struct Console : hw::Host {
  std::vector<std::pair<int, std::string>> lines;
  // Copies the text, as a string_view does not own its bytes.
  void console(int handle, std::string_view bytes) override { lines.emplace_back(handle, bytes); }
};

TEST_F(DosFiles, StandardOutputGoesToTheHostUnchanged) {
  Console host;
  hw::MachineConfig config;
  config.host = &host;
  boot_with(config);
  EXPECT_EQ(hw::dos_write(1, "AB\nC", 4), 4);
  EXPECT_EQ(hw::dos_write(2, "err\r\n", 5), 5);
  // One write makes one call to the host, and the lone \n in the first text gets no \r added.
  ASSERT_EQ(host.lines.size(), 2u);
  EXPECT_EQ(host.lines[0], (std::pair<int, std::string>{1, "AB\nC"}));
  EXPECT_EQ(host.lines[1], (std::pair<int, std::string>{2, "err\r\n"}));
  EXPECT_EQ(hw::dos_write(9, "x", 1), -hw::DOS_INVALID_HANDLE);
}

TEST_F(DosFiles, FilesAreReadOnly) {
  boot();
  int16_t h = hw::dos_open("KORVAL.INI");
  EXPECT_EQ(hw::dos_write(h, "x", 1), -hw::DOS_ACCESS_DENIED);
  EXPECT_EQ(read_all("KORVAL.INI"), "[KORVAL]\r\n");
}

TEST_F(DosFiles, EnvironmentInCodePage437) {
  hw::MachineConfig config;
  // The u-umlaut, U+00FC, is byte 0x81 in code page 437.
  config.environment = {{"MVX", "C:\\Gr\u00fcn.ini"}, {"PATH", "C:\\DOS"}};
  boot_with(config);
  const char* mvx = hw::dos_getenv("MVX");
  ASSERT_NE(mvx, nullptr);
  EXPECT_STREQ(mvx, "C:\\Gr\x81n.ini");
  // Compares the pointers, not the text: a second query must return the same address.
  EXPECT_EQ(hw::dos_getenv("MVX"), mvx);  // the same text stays valid
  EXPECT_EQ(hw::dos_getenv("NOSUCH"), nullptr);

  ::setenv("KORVAL_DOS_TEST", "from host", 1);
  // With no environment in the config the host's own variables show through, so the variable is
  // set before this boot.
  boot_with({});
  ASSERT_NE(hw::dos_getenv("KORVAL_DOS_TEST"), nullptr);
  EXPECT_STREQ(hw::dos_getenv("KORVAL_DOS_TEST"), "from host");
  ::unsetenv("KORVAL_DOS_TEST");
}

TEST_F(DosFiles, TimeCountsFromTheStartTimeOfDay) {
  hw::MachineConfig config;
  config.start_time_of_day = 886'000'000;
  boot_with(config);
  EXPECT_EQ(hw::dos_time(), 886'000'000u);
  // A billion delay units make one unit of dos_time: 2.5 billion add 2.5, and the fraction is
  // dropped.
  hw::clock::delay(2'500'000'000);
  EXPECT_EQ(hw::dos_time(), 886'000'002u);
}

}  // namespace
