// The main loop's key table and dispatch_mode.
#include "views_fixture.h"

#include "hw/keyboard.h"
#include "program/random.h"
#include "program/state.h"
#include "sb/dsp.h"

namespace views_test {
namespace {

using korval::handle_key;
using korval::settings;

class MainLoopTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    settings.sb_port = 0x220;
    korval::is_sb16 = 1;
    korval::transfer_mode = 0;  // nothing records: the panel opens without waiting for a block
  }
  // ESC waiting for the panel, which then closes at once.
  static void leave_panel_with_esc() { hw::keyboard::press(0x011B); }
  // Something on the screen that a rebuild removes.
  static void mark() { korval::put_pixel(1, 1, 9); }
  static bool rebuilt() { return pixel(1, 1) == 0; }
};

TEST_F(MainLoopTest, ModeKeysBuildTheirScreenOnce) {
  const struct {
    uint16_t key;
    korval::DisplayMode mode;
    uint16_t block;
  } cases[] = {
      {'0', korval::MODE_HAUPT, 512},         {'1', korval::MODE_OSZILOSKOP, 512},
      {'2', korval::MODE_SPECTRUMANALYSER, 1088}, {'4', korval::MODE_3DSPECT, 1088},
      {'5', korval::MODE_3DSPECTOGRAPH, 1088},
  };
  for (auto c : cases) {
    mark();
    handle_key(c.key);
    EXPECT_EQ(settings.display_mode, c.mode) << c.key;
    EXPECT_EQ(korval::capture_buffers[0].size, c.block) << c.key;
    EXPECT_TRUE(rebuilt()) << c.key;
  }
  EXPECT_EQ(hw::vga::dac(31, 0), 63);  // the spectrograph's white
}

TEST_F(MainLoopTest, OtherKeysDoNothing) {
  for (uint16_t key : std::initializer_list<uint16_t>{'6', '7', '8', '9', 'A', 'X', ' ', 13, 0x3B00, 0x4100, 0x7900}) {
    mark();
    handle_key(key);
    EXPECT_EQ(settings.display_mode, korval::MODE_OSZILOSKOP) << key;
    EXPECT_FALSE(rebuilt()) << key;
    EXPECT_EQ(settings.stereo, 0);
    EXPECT_EQ(settings.scope_lines, 0);
    EXPECT_EQ(settings.colour_cycle, 0);
    EXPECT_EQ(korval::is_sb16, 1);
  }
}

// The screen is rebuilt before stereo changes, the block size after.
TEST_F(MainLoopTest, F4RebuildsThenTogglesStereo) {
  settings.display_mode = korval::MODE_HAUPT;
  mark();
  handle_key(korval::KEY_F4);
  EXPECT_TRUE(rebuilt());
  EXPECT_EQ(settings.stereo, 1);
  EXPECT_EQ(korval::capture_buffers[0].size, 1024);
  handle_key(korval::KEY_F4);
  EXPECT_EQ(settings.stereo, 0);
  EXPECT_EQ(korval::capture_buffers[1].size, 512);
}

TEST_F(MainLoopTest, AltOneRebuildsOnlyTheOscilloscope) {
  mark();
  handle_key(korval::KEY_ALT_1);
  EXPECT_TRUE(rebuilt());
  EXPECT_EQ(settings.scope_lines, 1);
  settings.display_mode = korval::MODE_SPECTRUMANALYSER;
  mark();
  handle_key(korval::KEY_ALT_1);
  EXPECT_FALSE(rebuilt());
  EXPECT_EQ(settings.scope_lines, 0);
}

TEST_F(MainLoopTest, STogglesTheCommandSet) {
  handle_key('S');
  EXPECT_EQ(korval::is_sb16, 0);
  handle_key('S');
  EXPECT_EQ(korval::is_sb16, 1);
}

TEST_F(MainLoopTest, F6StopsCyclingOrStartsItFromARandomColour) {
  korval::random_seed(77);
  int16_t r = korval::random_next(), g = korval::random_next(), b = korval::random_next();
  korval::random_seed(77);
  handle_key(korval::KEY_F6);
  EXPECT_EQ(settings.colour_cycle, 1);
  EXPECT_EQ(settings.trace_red, r * 64 / 32768);
  EXPECT_EQ(hw::vga::dac(7, 0), r * 64 / 32768);
  EXPECT_EQ(hw::vga::dac(7, 1), g * 64 / 32768);
  EXPECT_EQ(hw::vga::dac(7, 2), b * 64 / 32768);
  settings.trace_red = 11;
  handle_key(korval::KEY_F6);
  EXPECT_EQ(settings.colour_cycle, 0);
  EXPECT_EQ(settings.trace_red, 11);
  EXPECT_EQ(hw::vga::dac(7, 0), r * 64 / 32768);
}

// '3' and F5 open the panel, and ESC there comes back to the mode they were
// pressed in; so does F3 through the chooser.
TEST_F(MainLoopTest, PanelAndChooserKeysReturnToTheCurrentMode) {
  for (uint16_t key : {uint16_t{'3'}, korval::KEY_F5, korval::KEY_F3}) {
    settings.display_mode = korval::MODE_3DSPECT;
    korval::previous_mode = korval::MODE_3DSPECT;
    if (key != korval::KEY_F3) leave_panel_with_esc();
    if (key == korval::KEY_F3) hw::keyboard::press(0x011B);  // ESC in the chooser
    handle_key(key);
    EXPECT_EQ(settings.display_mode, korval::MODE_3DSPECT) << key;
    EXPECT_EQ(korval::capture_buffers[0].size, 1088) << key;
  }
}

// A digit that leaves the panel picks its mode; 6 to 9 the oscilloscope.
TEST_F(MainLoopTest, DispatchActsOnTheKeyThatLeftThePanel) {
  const struct {
    uint16_t bios;
    korval::DisplayMode mode;
  } cases[] = {
      {0x0B30, korval::MODE_HAUPT},       {0x0332, korval::MODE_SPECTRUMANALYSER}, {0x0534, korval::MODE_3DSPECT},
      {0x0635, korval::MODE_3DSPECTOGRAPH}, {0x0736, korval::MODE_OSZILOSKOP},   {0x0A39, korval::MODE_OSZILOSKOP},
  };
  for (const auto& c : cases) {
    settings.display_mode = korval::MODE_PANEL;
    korval::previous_mode = korval::MODE_3DSPECT;
    hw::keyboard::press(c.bios);
    korval::dispatch_mode();
    EXPECT_EQ(settings.display_mode, c.mode) << c.bios;
  }
}

// F3 on the panel opens the chooser, and leaving it returns to the view
// that was shown before the panel, not to the panel.
TEST_F(MainLoopTest, ChooserFromThePanelReturnsToTheViewBeforeIt) {
  hw::keyboard::press(0x0534);  // '4'
  hw::keyboard::press(0x0433);  // '3'
  hw::keyboard::press(0x3D00);  // F3, read by the panel
  hw::keyboard::press(0x011B);  // ESC, read by the chooser
  hw::keyboard::press(0x011B);  // ESC, read by the main loop
  korval::main_loop();
  EXPECT_EQ(settings.display_mode, korval::MODE_3DSPECT);
  EXPECT_EQ(korval::capture_buffers[0].size, 1088);
}

TEST_F(MainLoopTest, DispatchTurnsUnknownModesIntoTheOscilloscope) {
  for (korval::DisplayMode mode : std::initializer_list<korval::DisplayMode>{6, 9, 42, -1, korval::MODE_CHOOSER}) {
    settings.display_mode = mode;
    mark();
    korval::dispatch_mode();
    EXPECT_EQ(settings.display_mode, korval::MODE_OSZILOSKOP) << mode;
    EXPECT_TRUE(rebuilt());
    EXPECT_EQ(korval::capture_buffers[0].size, 512);
  }
  settings.display_mode = korval::MODE_PANEL;
  korval::previous_mode = korval::MODE_3DSPECTOGRAPH;
  leave_panel_with_esc();
  korval::dispatch_mode();
  EXPECT_EQ(settings.display_mode, korval::MODE_3DSPECTOGRAPH);
  EXPECT_EQ(hw::vga::dac(31, 1), 63);
}

// Recording halts (DSP 0xD0) before the screen is touched and continues
// (0xD4) after it is complete.
TEST_F(MainLoopTest, RebuildsRunWithRecordingPaused) {
  power_on(true);
  settings.sb_port = 0x220;
  host.lines.clear();
  handle_key('2');
  auto find = [&](const std::string& what) {
    for (size_t i = 0; i < host.lines.size(); ++i)
      if (host.lines[i].find(what) != std::string::npos) return static_cast<long>(i);
    return -1L;
  };
  auto find_last = [&](const std::string& what) {
    for (size_t i = host.lines.size(); i-- > 0;)
      if (host.lines[i].find(what) != std::string::npos) return static_cast<long>(i);
    return -1L;
  };
  long halt = find("out 022c d0");
  long cont = find_last("out 022c d4");
  ASSERT_GE(halt, 0);
  ASSERT_GE(cont, 0);
  EXPECT_LT(halt, find("out 03c4"));
  EXPECT_GT(cont, find_last("out 03c9"));
  EXPECT_GT(cont, find_last("out 03c5"));
}

// How often each key builds a screen (counted by the blanking write,
// clocking mode 0x21) and whether recording is paused around it: a mode key
// builds its screen once, dispatch_mode twice, and every rebuild (and the
// command-set switch) lies between DSP 0xD0 and 0xD4; F6 pauses nothing.
TEST_F(MainLoopTest, EachKeyBuildsItsScreenSoOftenWithRecordingPaused) {
  const struct {
    const char* what;
    korval::DisplayMode mode;
    uint16_t key;
    int builds;
    bool paused;
  } cases[] = {
      {"0", korval::MODE_OSZILOSKOP, '0', 1, true},
      {"1", korval::MODE_3DSPECT, '1', 1, true},
      {"2", korval::MODE_OSZILOSKOP, '2', 1, true},
      {"4", korval::MODE_OSZILOSKOP, '4', 1, true},
      {"5", korval::MODE_OSZILOSKOP, '5', 1, true},
      {"F4", korval::MODE_SPECTRUMANALYSER, korval::KEY_F4, 2, true},
      {"Alt+1 in the oscilloscope", korval::MODE_OSZILOSKOP, korval::KEY_ALT_1, 1, true},
      {"Alt+1 elsewhere", korval::MODE_HAUPT, korval::KEY_ALT_1, 0, true},
      {"F3", korval::MODE_3DSPECT, korval::KEY_F3, 2, true},
      {"3", korval::MODE_3DSPECT, '3', 2, true},
      {"F5", korval::MODE_HAUPT, korval::KEY_F5, 2, true},
      {"S", korval::MODE_OSZILOSKOP, 'S', 0, true},
      {"F6", korval::MODE_OSZILOSKOP, korval::KEY_F6, 0, false},
      {"6", korval::MODE_OSZILOSKOP, '6', 0, false},
  };
  power_on(true);
  settings.sb_port = 0x220;
  for (const auto& c : cases) {
    settings.display_mode = c.mode;
    korval::previous_mode = c.mode;
    host.lines.clear();
    if (c.key == '3' || c.key == korval::KEY_F5) leave_panel_with_esc();
    if (c.key == korval::KEY_F3) hw::keyboard::press(0x011B);  // ESC in the chooser
    handle_key(c.key);
    int builds = 0;
    long first_screen = -1, last_screen = -1, halt = -1, cont = -1;
    for (size_t i = 0; i < host.lines.size(); ++i) {
      const std::string& line = host.lines[i];
      bool screen = line.find("out 03c") != std::string::npos || line.find("out 03d") != std::string::npos;
      if (screen && first_screen < 0) first_screen = static_cast<long>(i);
      if (screen) last_screen = static_cast<long>(i);
      if (line.find("out 03c4 01") != std::string::npos && i + 1 < host.lines.size() &&
          host.lines[i + 1].find("out 03c5 21") != std::string::npos)
        ++builds;
      if (line.find("out 022c d0") != std::string::npos && halt < 0) halt = static_cast<long>(i);
      if (line.find("out 022c d4") != std::string::npos) cont = static_cast<long>(i);
    }
    EXPECT_EQ(builds, c.builds) << c.what;
    if (!c.paused) {
      EXPECT_EQ(halt, -1) << c.what;
      EXPECT_EQ(cont, -1) << c.what;
      continue;
    }
    ASSERT_GE(halt, 0) << c.what;
    EXPECT_GT(cont, halt) << c.what;
    if (first_screen >= 0 && c.builds > 0) {
      EXPECT_LT(halt, first_screen) << c.what;
      EXPECT_GT(cont, last_screen) << c.what;
    }
  }
}

TEST_F(MainLoopTest, MainLoopReadsKeysUntilEsc) {
  hw::keyboard::press(0x0332);  // '2'
  hw::keyboard::press(0x1F73);  // 's', taken as 'S'
  hw::keyboard::press(0x3E00);  // F4
  hw::keyboard::press(0x011B);  // ESC
  hw::keyboard::press(0x0231);  // '1', never read
  korval::main_loop();
  EXPECT_EQ(settings.display_mode, korval::MODE_SPECTRUMANALYSER);
  EXPECT_EQ(korval::is_sb16, 0);
  EXPECT_EQ(settings.stereo, 1);
  EXPECT_EQ(korval::previous_mode, korval::MODE_SPECTRUMANALYSER);
}

}  // namespace
}  // namespace views_test
