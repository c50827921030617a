// The background chooser over temporary host folders: its list, screen,
// keys, loading, and the way back to the view.
#include "background/chooser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "background/background.h"
#include "config/settings.h"
#include "control/breaks.h"
#include "control/main_loop.h"
#include "control/startup.h"
#include "gfx/font.h"
#include "gfx/screen.h"
#include "hw/cpu.h"
#include "hw/dos.h"
#include "hw/keyboard.h"
#include "hw/machine.h"
#include "hw/vga.h"
#include "program/gif_writer.h"
#include "program/state.h"

namespace {

namespace fs = std::filesystem;
using korval::chooser_list;
using korval::chooser_view;
using korval::settings;
using Action = korval::ChooserAction;

constexpr uint16_t ESC = 0x011B, ENTER = 0x1C0D, DOWN = 0x5000, LOWER_U = 0x1675;

uint8_t pixel(int x, int y) { return hw::vga::plane(x & 3, static_cast<uint16_t>(80 * y + (x >> 2))); }

// The colours other than the grey background inside a rectangle.
std::set<int> colours_in(int x1, int y1, int x2, int y2) {
  std::set<int> found;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x)
      if (pixel(x, y) != 7) found.insert(pixel(x, y));
  return found;
}

std::vector<uint8_t> region(int x1, int y1, int x2, int y2) {
  std::vector<uint8_t> r;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) r.push_back(pixel(x, y));
  return r;
}

std::vector<std::string> entries() {
  return {chooser_list.entries, chooser_list.entries + chooser_list.total};
}

class Chooser : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korval-chooser-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    korval::background_loaded = 0;
    fs::remove_all(root_);
  }

  void put(const std::string& relative, const std::vector<uint8_t>& bytes = {'x'}) {
    fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  }
  void folder(const std::string& relative) { fs::create_directories(root_ / relative); }
  static std::vector<uint8_t> picture(uint8_t colour) {
    return gif_writer::gif_picture(8, 4, std::vector<uint8_t>(32, colour));
  }

  // Drive C: on the temporary folder, the user in `cwd`, the shipped font
  // loaded, the 320 x 400 screen up in the oscilloscope.
  void power_on(const std::string& cwd = "", std::vector<hw::DriveConfig> more = {}) {
    hw::MachineConfig config;
    config.clock = hw::ClockKind::virtual_time;
    config.drives = {{'C', root_.string(), false}};
    config.drives.insert(config.drives.end(), more.begin(), more.end());
    config.host_cwd = (root_ / cwd).string();
    config.append_dirs = {KORVAL_BUILD_DATA_DIR};
    for (const std::string& refused : unlistable_) config.unlistable_dirs.push_back((root_ / refused).string());
    hw::power_on(config);
    hw::cpu::set_vector(0x24, korval::critical_error_handler);
    korval::settings_defaults();
    settings.display_mode = korval::MODE_OSZILOSKOP;
    korval::previous_mode = korval::MODE_OSZILOSKOP;
    korval::hardware_errors = 0;
    korval::background = {-1, -1, 100, {}, {}};
    korval::background_loaded = 0;
    ASSERT_EQ(korval::load_font("KORVAL.FNT"), 0);
    korval::set_unchained_mode();
    korval::set_400_lines();
  }

  static void run_with_keys(std::initializer_list<uint16_t> keys) {
    for (uint16_t k : keys) hw::keyboard::press(k);
    korval::run_chooser();
  }

  static std::string cwd() {
    char dir[64] = {};
    hw::dos_get_cwd(0, dir);
    return std::string(1, static_cast<char>('A' + hw::dos_current_drive())) + ":\\" + dir;
  }

  // The pixels of `text` as draw_text puts them at (x, y) on the grey
  // screen, drawn afresh over the same rectangle.
  static std::vector<uint8_t> drawn_text(const char* text, int x, int y, uint8_t colour, int x2, int y2) {
    korval::fill_box(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x2),
                     static_cast<int16_t>(y2), 7);
    korval::draw_text(text, static_cast<int16_t>(x), static_cast<int16_t>(y), colour);
    return region(x, y, x2, y2);
  }

  // Loads a picture as start-up does, by the path given.
  static void load_at_start(const char* path) {
    std::strcpy(settings.bitmap_file, path);
    ASSERT_EQ(korval::load_background(settings.bitmap_file), 0);
    korval::background_loaded = 1;
  }

  fs::path root_;
  std::vector<std::string> unlistable_;  // below root_: folders the host will not list
};

TEST_F(Chooser, ListsTheThreeGroupsInOrderAndSorted) {
  folder("Pics/zed");
  folder("Pics/alpha");
  folder("Pics/Long Folder Name");
  folder("Pics/.hidden");
  put("Pics/b.gif", picture(1));
  put("Pics/a.gif", picture(1));
  put("Pics/Sunset Picture.gif", picture(1));
  put("Pics/notes.txt");
  put("Pics/.secret.gif", picture(1));
  folder("other");
  const struct {
    const char* what;
    const char* cwd;
    int16_t scan_gif;
    std::vector<std::string> list;
    int16_t directories, file_end;
  } cases[] = {
      {"subdirectory", "Pics", 1,
       {"\\", "..", "ALPHA", "LONGFO~1", "ZED", "A.GIF", "B.GIF", "SUNSET~1.GIF", "C:", "E:"}, 5, 8},
      {"every file with SCANGIF 0", "Pics", 0,
       {"\\", "..", "ALPHA", "LONGFO~1", "ZED", "A.GIF", "B.GIF", "NOTES.TXT", "SUNSET~1.GIF", "C:", "E:"},
       5, 9},
      {"a drive's root has neither backslash nor ..", "", 1, {"OTHER", "PICS", "C:", "E:"}, 2, 2},
  };
  for (const auto& c : cases) {
    power_on(c.cwd, {{'E', (root_ / "other").string(), false}});
    settings.scan_gif = c.scan_gif;
    char directory[80];
    std::snprintf(directory, sizeof directory, "%s", cwd().c_str());
    korval::build_chooser_list(directory);
    EXPECT_EQ(entries(), c.list) << c.what;
    EXPECT_EQ(chooser_list.directory_count, c.directories) << c.what;
    EXPECT_EQ(chooser_list.file_end, c.file_end) << c.what;
  }
}

TEST_F(Chooser, KeepsOnlyPlainDirectories) {
  const std::pair<uint8_t, bool> cases[] = {
      {0x10, true}, {0x11, false}, {0x30, false}, {0x12, false}, {0x20, false}, {0x00, false}};
  for (auto [attrib, kept] : cases) EXPECT_EQ(korval::is_listed_directory(attrib), kept) << int(attrib);
}

TEST_F(Chooser, ProbesTheFirstBytes) {
  power_on();
  put("good.gif", {'G', 'I', 'F', '8', '9', 'a'});
  put("short.gif", {'G', 'I'});
  put("other.gif", {'P', 'N', 'G', '8', '9', 'a'});
  const std::pair<const char*, int16_t> cases[] = {
      {"GOOD.GIF", 0}, {"C:\\GOOD.GIF", 0}, {"SHORT.GIF", 2}, {"OTHER.GIF", 2}, {"NONE.GIF", 1}, {"C:\\X\\A", 1}};
  for (auto [path, result] : cases) EXPECT_EQ(korval::gif_probe(path), result) << path;
}

TEST_F(Chooser, TextBoxIsSizedToItsText) {
  power_on();
  korval::font.space_colour = 7;  // as the chooser sets it
  const struct {
    const char* text;
    int x2, y2;  // relative to the box's corner
  } cases[] = {
      {"ESC  Beenden", 77, 14},
      {"AB\nCDE", 23, 30},            // the later line counts one more
      {"ABCDE\nAB\n", 35, 30},        // a closing newline adds no line
      {"A\nB\nC", 17, 38},
  };
  for (const auto& c : cases) {
    korval::clear_screen(7);
    korval::text_box(c.text, 100, 100, 4);
    EXPECT_EQ(pixel(100, 100), 15) << c.text;
    EXPECT_EQ(pixel(100 + c.x2, 100 + c.y2), 15) << c.text;
    EXPECT_EQ(pixel(101, 101), 0) << c.text;  // the shadow frame
    EXPECT_EQ(pixel(100 + c.x2 + 1, 100 + c.y2), 7) << c.text;
    EXPECT_EQ(pixel(100 + c.x2, 100 + c.y2 + 1), 7) << c.text;
    EXPECT_EQ(colours_in(102, 102, 100 + c.x2 - 1, 100 + c.y2 - 1), std::set<int>{4}) << c.text;
  }
}

// The list's rows in their colours: cursor light cyan, directories dark
// grey, pictures black, drives white; rows below the last entry stay grey,
// and the waiting text is gone.
TEST_F(Chooser, ScreenShowsTheListInItsColours) {
  folder("Pics/sub");
  put("Pics/a.gif", picture(1));
  power_on("Pics");
  run_with_keys({DOWN, ESC});
  ASSERT_EQ(entries(), (std::vector<std::string>{"\\", "..", "SUB", "A.GIF", "C:"}));
  const int expected[] = {8, 11, 8, 0, 15};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(colours_in(30, 60 + 10 * i, 120, 67 + 10 * i), std::set<int>{expected[i]}) << i;
  EXPECT_EQ(colours_in(27, 110, 120, 264), std::set<int>{});
  // The fixed screen: double outer frame, list frame with its shadow, boxes.
  EXPECT_EQ(pixel(0, 0), 15);
  EXPECT_EQ(pixel(319, 399), 15);
  EXPECT_EQ(pixel(1, 200), 0);
  EXPECT_EQ(pixel(25, 55), 15);
  EXPECT_EQ(pixel(26, 56), 0);
  EXPECT_EQ(pixel(121, 265), 15);
  EXPECT_EQ(pixel(230, 370), 15);
  EXPECT_EQ(pixel(307, 384), 15);
  EXPECT_EQ(colours_in(233, 374, 305, 381), std::set<int>{4});
  EXPECT_EQ(colours_in(10, 10, 165, 16), std::set<int>{0});
  EXPECT_EQ(region(10, 30, 160, 36), drawn_text("C:\\PICS", 10, 30, 0, 160, 36));
  EXPECT_EQ(settings.display_mode, korval::MODE_OSZILOSKOP);
}

TEST_F(Chooser, CursorKeysFollowTheirArithmetic) {
  constexpr uint16_t UP = 0x4800, PGDN = 0x5100, PGUP = 0x4900;
  const struct {
    const char* what;
    int16_t total, cursor, top;
    uint16_t key;
    Action action;
    int16_t cursor_after, top_after;
  } cases[] = {
      {"down", 50, 0, 0, DOWN, Action::redraw, 1, 0},
      {"down scrolls", 50, 19, 0, DOWN, Action::redraw, 20, 1},
      {"down on the last", 50, 49, 30, DOWN, Action::ignore, 49, 30},
      {"up on the first", 50, 0, 0, UP, Action::ignore, 0, 0},
      {"up scrolls", 50, 30, 31, UP, Action::redraw, 29, 30},
      {"page down", 50, 0, 0, PGDN, Action::redraw, 19, 19},
      {"page down again", 50, 19, 19, PGDN, Action::redraw, 38, 30},
      {"page down a third time", 50, 38, 30, PGDN, Action::redraw, 49, 30},
      {"page down on the last", 50, 49, 30, PGDN, Action::ignore, 49, 30},
      {"page down in a short list", 7, 2, 0, PGDN, Action::redraw, 6, 0},
      {"page down to the last page's boundary", 50, 11, 10, PGDN, Action::redraw, 30, 30},
      {"page down past the last page's top", 50, 10, 10, PGDN, Action::redraw, 29, 29},
      {"page down from the top of 40", 40, 0, 0, PGDN, Action::redraw, 19, 19},
      {"page down from the top row, two pages left", 45, 5, 5, PGDN, Action::redraw, 24, 24},
      {"page up", 50, 49, 30, PGUP, Action::redraw, 30, 11},
      {"page up near the top", 50, 10, 5, PGUP, Action::redraw, 0, 0},
      {"page up on the first", 50, 0, 0, PGUP, Action::ignore, 0, 0},
      {"other key", 50, 3, 0, 'X', Action::redraw, 3, 0},
      {"escape", 50, 3, 0, 27, Action::leave, 3, 0},
      {"enter", 50, 3, 0, 13, Action::enter, 3, 0},
      {"U", 50, 3, 0, 'U', Action::remove, 3, 0},
  };
  for (const auto& c : cases) {
    chooser_list.total = c.total;
    chooser_view = {c.cursor, c.top, static_cast<int16_t>(c.total < 20 ? c.total : 20)};
    EXPECT_EQ(korval::chooser_key(c.key), c.action) << c.what;
    EXPECT_EQ(chooser_view.cursor, c.cursor_after) << c.what;
    EXPECT_EQ(chooser_view.top, c.top_after) << c.what;
  }
}

// Whatever the keys, the cursor stays on one of the rows shown.
TEST_F(Chooser, TheCursorIsAlwaysOnAShownRow) {
  constexpr uint16_t keys[] = {DOWN, 0x4800, 0x5100, 0x4900};
  for (int16_t total = 1; total <= 61; ++total) {
    auto visible = static_cast<int16_t>(total < 20 ? total : 20);
    for (int16_t top = 0; top + visible <= total; ++top)
      for (int16_t cursor = top; cursor < top + visible; ++cursor)
        for (uint16_t key : keys) {
          chooser_list.total = total;
          chooser_view = {cursor, top, visible};
          korval::chooser_key(key);
          const auto& v = chooser_view;
          ASSERT_TRUE(v.top >= 0 && v.top + visible <= total && v.cursor >= v.top && v.cursor < v.top + visible)
              << "total " << total << ", cursor " << cursor << ", top " << top << ", key " << std::hex << key
              << std::dec << ": cursor " << v.cursor << ", top " << v.top;
        }
  }
}

TEST_F(Chooser, APicturePathHasOneBackslashBeforeTheName) {
  const struct {
    const char* directory;
    const char* path;
  } cases[] = {
      {"C:\\", "C:\\X.GIF"},
      {"C:\\PICS", "C:\\PICS\\X.GIF"},
      {"E:\\A\\B", "E:\\A\\B\\X.GIF"},
      {"UNGUELTIGES VERZEICHNIS", "UNGUELTIGES VERZEICHNIS\\X.GIF"},
  };
  for (const auto& c : cases) {
    char path[80];
    korval::chooser_picture_path(c.directory, "X.GIF", path);
    EXPECT_STREQ(path, c.path) << c.directory;
  }
}

// With SCANGIF 1 only pictures count toward the 255 entries: a folder of
// many other files still lists the one picture that sorts after them.
TEST_F(Chooser, OnlyListedFilesCountTowardTheFullList) {
  for (int i = 0; i < 300; ++i) put("S" + std::to_string(100 + i) + ".MP3");
  put("zz.gif", picture(2));
  power_on();
  settings.scan_gif = 1;
  korval::build_chooser_list("C:\\");
  EXPECT_EQ(entries(), (std::vector<std::string>{"ZZ.GIF", "C:"}));
}

// A folder the host will not list, a drive's root or a subdirectory, still
// offers the way to the root and up beside the drives.
TEST_F(Chooser, AFolderTheHostWillNotListShowsTheWayOut) {
  put("Locked/a.gif", picture(1));
  for (const char* refused : {"", "Locked"}) {
    unlistable_ = {refused};
    power_on(refused);
    run_with_keys({ESC});
    EXPECT_EQ(entries(), (std::vector<std::string>{"\\", "..", "C:"})) << refused;
    EXPECT_EQ(colours_in(27, 90, 120, 264), std::set<int>{}) << refused << ": the waiting text is erased";
    run_with_keys({ENTER, ESC});
    EXPECT_EQ(cwd(), "C:\\") << refused << ": the root's entry leads there";
  }
}

TEST_F(Chooser, ChoosingAPictureLoadsItWithItsFullPath) {
  put("Pics/a.gif", picture(9));
  power_on("Pics");
  settings.bar_colour = 255;
  run_with_keys({DOWN, DOWN, ENTER});
  EXPECT_EQ(korval::background_loaded, 1);
  EXPECT_STREQ(settings.bitmap_file, "C:\\PICS\\A.GIF");
  EXPECT_EQ(korval::background.width, 8);
  EXPECT_EQ(settings.bar_colour, 255);  // the least-used colour of a one-colour picture
  EXPECT_EQ(settings.display_mode, korval::MODE_OSZILOSKOP);
  // The path stays loadable from another directory.
  ASSERT_EQ(hw::dos_chdir("\\"), 0);
  EXPECT_EQ(korval::load_background(settings.bitmap_file), 0);
}

// A file that is no picture fails to load: the previous picture is loaded
// again and the two erasing boxes take the ESC box with them.
TEST_F(Chooser, AFailedLoadReloadsThePreviousPicture) {
  put("Pics/bad.txt", {'n', 'o'});
  put("good.gif", picture(3));
  power_on("Pics");
  settings.scan_gif = 0;
  std::strcpy(settings.bitmap_file, "C:\\GOOD.GIF");
  ASSERT_EQ(korval::load_background(settings.bitmap_file), 0);
  korval::background_loaded = 1;
  run_with_keys({DOWN, DOWN, ENTER, ESC});
  EXPECT_EQ(korval::background_loaded, 1);
  EXPECT_EQ(korval::background.load_status, 0);
  EXPECT_STREQ(settings.bitmap_file, "C:\\GOOD.GIF");
  EXPECT_EQ(colours_in(10, 370, 310, 390), std::set<int>{});
  EXPECT_EQ(colours_in(10, 300, 200, 331), (std::set<int>{0, 15}));  // still listed as current
}

// A failed load leaves the program as it was: no picture after U, and the
// start-up picture kept even when its path was relative to a directory
// the chooser has left. With memory for one picture only, the previous one
// is loaded again by its full path.
TEST_F(Chooser, AFailedLoadKeepsWhatWasThere) {
  put("Pics/bad.txt", {'n', 'o'});
  put("Pics/sunset.gif", picture(3));
  put("good.gif", picture(4));
  const struct {
    const char* what;
    const char* start_picture;
    bool tight_memory;
    std::initializer_list<uint16_t> keys;  // from the root's list: PICS, GOOD.GIF, C:
    int16_t loaded;
  } cases[] = {
      {"removed with U", "C:\\GOOD.GIF", false, {LOWER_U, ENTER, DOWN, DOWN, ENTER, ESC}, 0},
      {"a relative start-up path", "PICS\\SUNSET.GIF", false, {ENTER, DOWN, DOWN, ENTER, ESC}, 1},
      {"memory for one picture", "C:\\GOOD.GIF", true, {ENTER, DOWN, DOWN, ENTER, ESC}, 1},
  };
  for (const auto& c : cases) {
    power_on();
    settings.scan_gif = 0;
    load_at_start(c.start_picture);
    uint8_t colour = hw::far_byte(korval::background.pixels, 0);
    if (c.tight_memory) {
      ASSERT_FALSE(hw::far_alloc(hw::far_core_left() - 60'000).null());
    }
    run_with_keys(c.keys);
    EXPECT_EQ(korval::background_loaded, c.loaded) << c.what;
    EXPECT_EQ(korval::background.load_status == 0, c.loaded == 1) << c.what;
    EXPECT_STREQ(settings.bitmap_file, c.start_picture) << c.what;
    EXPECT_EQ(cwd(), "C:\\PICS") << c.what;
    if (c.loaded == 0) {
      EXPECT_EQ(region(13, 304, 170, 328),
                drawn_text("Aktuelles Hintergrundbild:\nNICHT VORHANDEN", 13, 304, 0, 170, 328))
          << c.what;
      continue;
    }
    EXPECT_EQ(korval::background.width, 8) << c.what;
    EXPECT_EQ(hw::far_byte(korval::background.pixels, 0), colour) << c.what;
  }
}

TEST_F(Chooser, UnloadsThePictureAndStartsOver) {
  put("good.gif", picture(3));
  for (bool loaded : {true, false}) {
    power_on();
    if (loaded) {
      std::strcpy(settings.bitmap_file, "C:\\GOOD.GIF");
      ASSERT_EQ(korval::load_background(settings.bitmap_file), 0);
      korval::background_loaded = 1;
    }
    run_with_keys({DOWN, LOWER_U, ESC});
    EXPECT_EQ(korval::background_loaded, 0);
    EXPECT_EQ(korval::background.load_status, 100);
    EXPECT_EQ(chooser_view.cursor, 0) << "started over";
    EXPECT_EQ(region(13, 304, 170, 328),
              drawn_text("Aktuelles Hintergrundbild:\nNICHT VORHANDEN", 13, 304, 0, 170, 328));
  }
}

TEST_F(Chooser, EntersDirectoriesAndDrives) {
  folder("Pics/Sub");
  folder("other/deeper");
  power_on("Pics", {{'E', (root_ / "other").string(), false}});
  const struct {
    std::initializer_list<uint16_t> keys;
    const char* where;
  } cases[] = {
      {{DOWN, DOWN, ENTER, ESC}, "C:\\PICS\\SUB"},
      {{DOWN, ENTER, ESC}, "C:\\PICS"},           // ".."
      {{ENTER, ESC}, "C:\\"},                     // the root's backslash
      {{DOWN, DOWN, DOWN, ENTER, ENTER, ESC}, "E:\\DEEPER"},  // E:, then its folder
      {{DOWN, DOWN, ENTER, ESC}, "C:\\"},  // back to C:, in its own directory
  };
  for (const auto& c : cases) {
    run_with_keys(c.keys);
    EXPECT_EQ(cwd(), c.where);
    EXPECT_EQ(settings.display_mode, korval::MODE_OSZILOSKOP);
  }
}

// DOS holds 63 characters of directory: the deepest one still fits, with
// its drive, a backslash and a 12-character name, in the 80 bytes of a
// path; a change below it is refused and the chooser stays.
TEST_F(Chooser, PathsAtDosLimitAreNotCut) {
  std::string deep = "AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/BBBBBB.CC";  // 63 characters
  folder(deep + "/TOODEEP");
  put(deep + "/12345678.GIF", picture(5));
  power_on(deep);
  ASSERT_EQ(cwd().size(), 66u);
  run_with_keys({DOWN, DOWN, ENTER, ESC});
  EXPECT_EQ(cwd().size(), 66u) << "the change past 63 characters was refused";
  EXPECT_EQ(entries(), (std::vector<std::string>{"\\", "..", "TOODEEP", "12345678.GIF", "C:"}));
  run_with_keys({DOWN, DOWN, DOWN, ENTER});
  std::string expected = "C:\\" + deep + "\\12345678.GIF";
  std::replace(expected.begin(), expected.end(), '/', '\\');
  ASSERT_EQ(expected.size(), 79u);
  EXPECT_EQ(settings.bitmap_file, expected);
  EXPECT_EQ(korval::background_loaded, 1);
}

// 255 entries at most: pictures go first, then directories; the drives and
// the dot entries stay, even where other names sort before them ('-' does).
TEST_F(Chooser, AFullListKeepsDrivesAndTheWayUp) {
  folder("other");
  for (int i = 0; i < 40; ++i) folder("Pics/D" + std::to_string(100 + i));
  for (int i = 0; i < 240; ++i) put("Pics/F" + std::to_string(100 + i));
  for (int i = 0; i < 260; ++i) folder("Many/-D" + std::to_string(100 + i));
  const struct {
    const char* cwd;
    int16_t directories, files;
    std::vector<std::string> directory_ends;  // the first two and the last two
  } cases[] = {
      {"Pics", 42, 211, {"\\", "..", "D138", "D139"}},
      {"Many", 253, 0, {"-D100", "-D101", "\\", ".."}},
  };
  for (const auto& c : cases) {
    power_on(c.cwd, {{'E', (root_ / "other").string(), false}});
    settings.scan_gif = 0;
    korval::build_chooser_list("C:\\X");
    EXPECT_EQ(chooser_list.total, 255) << c.cwd;
    EXPECT_EQ(chooser_list.directory_count, c.directories) << c.cwd;
    EXPECT_EQ(chooser_list.file_end - chooser_list.directory_count, c.files) << c.cwd;
    std::vector<std::string> list = entries(), ends = {list[0], list[1], list[c.directories - 2],
                                                        list[c.directories - 1]};
    EXPECT_EQ(ends, c.directory_ends) << c.cwd;
    EXPECT_EQ(list[253], "C:");
    EXPECT_EQ(list[254], "E:");
  }
}

// A floppy drive without a disk is listed; entering it raises the critical
// error, the header says the directory cannot be read, only drives remain.
TEST_F(Chooser, AFloppyWithoutDiskShowsAnInvalidDirectory) {
  put("a.gif", picture(1));
  power_on("", {{'A', "", true}});
  run_with_keys({DOWN, ENTER, ESC});
  EXPECT_EQ(hw::dos_current_drive(), 0);
  EXPECT_EQ(entries(), (std::vector<std::string>{"A:", "C:"}));
  EXPECT_GT(korval::hardware_errors, 0);
  EXPECT_EQ(colours_in(27, 80, 120, 264), std::set<int>{}) << "the waiting text is erased";
  EXPECT_EQ(region(10, 30, 160, 36), drawn_text("UNGUELTIGES VERZEICHNIS", 10, 30, 0, 160, 36));
  run_with_keys({DOWN, ENTER, ESC});
  EXPECT_EQ(cwd(), "C:\\");
  EXPECT_EQ(entries(), (std::vector<std::string>{"A.GIF", "A:", "C:"}));
}

// F3 from every live view comes back to it with its own screen rebuilt.
TEST_F(Chooser, F3ReturnsToTheViewItCameFrom) {
  power_on();
  for (korval::DisplayMode mode : {korval::MODE_HAUPT, korval::MODE_OSZILOSKOP, korval::MODE_SPECTRUMANALYSER,
                                   korval::MODE_3DSPECT, korval::MODE_3DSPECTOGRAPH}) {
    settings.display_mode = mode;
    korval::previous_mode = mode;
    hw::keyboard::press(ESC);
    korval::handle_key(korval::KEY_F3);
    EXPECT_EQ(settings.display_mode, mode);
    EXPECT_NE(pixel(0, 0), 15) << mode << ": the chooser's frame is gone";
  }
}

}  // namespace
