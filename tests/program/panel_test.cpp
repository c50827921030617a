// The control panel's key loop and widgets: keys pressed into the BIOS
// buffer, the screen taken while the panel waits for its next key, and
// ESC at the end.
#include "panel/panel.h"

#include <functional>
#include <map>
#include <set>
#include <variant>

#include "display/tick.h"
#include "gfx/font.h"
#include "hw/clock.h"
#include "hw/keyboard.h"
#include "hw/mixer.h"
#include "panel/mixer.h"
#include "program/random.h"
#include "sb/dsp.h"
#include "views_fixture.h"

namespace views_test {
namespace {

using korval::mixer_state;
using korval::settings;

// BIOS key codes.
constexpr uint16_t kEsc = 0x011B;
constexpr uint16_t kTab = 0x0F09;
constexpr uint16_t kEnter = 0x1C0D;
constexpr uint16_t kAltEnter = 0x1C00;
constexpr uint16_t kUp = 0x4800;
constexpr uint16_t kDown = 0x5000;
constexpr uint16_t kLeft = 0x4B00;
constexpr uint16_t kRight = 0x4D00;
constexpr uint16_t kPgUp = 0x4900;
constexpr uint16_t kPgDn = 0x5100;
constexpr uint16_t kF3 = 0x3D00;
constexpr uint16_t kF6 = 0x4000;

std::vector<uint8_t> region(int x1, int y1, int x2, int y2) {
  std::vector<uint8_t> r;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) r.push_back(pixel(x, y));
  return r;
}

// A script step: a key, or "take the screen now".
struct Shot {};
using Step = std::variant<uint16_t, Shot>;

// Runs the host's timed actions when their machine time comes.
struct ScriptHost : hw::Host {
  std::vector<std::string> lines;
  std::multimap<hw::Nanos, std::function<void()>> events;
  void trace(std::string_view line) override { lines.emplace_back(line); }
  void host_event(hw::Nanos) override {
    while (!events.empty() && events.begin()->first <= hw::clock::now()) {
      auto action = events.begin()->second;
      events.erase(events.begin());
      action();
    }
    if (!events.empty()) hw::clock::schedule(hw::Event::host, events.begin()->first);
  }
};

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override { power_on(hw::CardKind::sb16); }
  void TearDown() override { korval::background_loaded = 0; }

  // A machine with the card at 0x220 and the panel's state at its start;
  // nothing records, so the panel opens at once.
  void power_on(hw::CardKind card, bool trace = false) {
    hw::MachineConfig config;
    config.clock = hw::ClockKind::virtual_time;
    config.card = hw::CardConfig{card, 0x220, 5, 1};
    config.host = &host;
    config.trace = trace;
    hw::power_on(config);
    hw::clock::set_handler(hw::Event::host, [](hw::Nanos due) {
      if (hw::config().host) hw::config().host->host_event(due);
    });
    host.lines.clear();
    host.events.clear();
    korval::settings_defaults();
    settings.sb_port = 0x220;
    settings.fft_points = 128;
    settings.bar_colour = 7;
    settings.trace_red = 63, settings.trace_green = 40, settings.trace_blue = 20;
    settings.colour_cycle = 0;
    settings.display_mode = korval::MODE_OSZILOSKOP;
    korval::is_sb16 = card == hw::CardKind::sb16 ? 1 : 0;
    korval::transfer_mode = 0;
    korval::panel_focus = korval::colour_item = korval::mixer_item = 0;
    solid_font();
    korval::background_loaded = 0;
    for (auto& buffer : korval::capture_buffers) {
      buffer = {};
      buffer.data = hw::far_alloc(2048);
      buffer.size = 512;
    }
    korval::set_unchained_mode();
    korval::set_400_lines();
  }

  // Every character a solid 5 x 7 block, lines 9 pixels apart: where a
  // text lies and its colour show in single pixels.
  static void solid_font() {
    korval::font = {};
    korval::font.cell_width = 5, korval::font.cell_height = 7;
    korval::font.scale_x = korval::font.scale_y = 1;
    korval::font.line_gap = 2;
    for (auto& glyph : korval::font.glyphs)
      for (auto& row : glyph)
        for (auto& dot : row) dot = 1;
  }

  // Each glyph shows its own code in its first two rows, so that drawn
  // texts compare character by character.
  static void code_font() {
    solid_font();
    for (int c = 0; c < 256; ++c)
      for (int d = 0; d < 5; ++d) {
        korval::font.glyphs[c][0][d] = static_cast<int16_t>((c >> d) & 1);
        korval::font.glyphs[c][1][d] = static_cast<int16_t>(d < 3 ? (c >> (5 + d)) & 1 : 0);
      }
  }

  // The seven switches in the order of their marks.
  static std::vector<uint8_t> switches() {
    return {mixer_state.out_line, mixer_state.in_line, mixer_state.out_cd, mixer_state.in_cd,
            mixer_state.in_midi,  mixer_state.out_mic, mixer_state.in_mic};
  }

  // Presses the script's keys one by one, half a second apart, takes the
  // screens it asks for, then ESC; returns what run_panel returned.
  uint16_t run(const std::vector<Step>& script) {
    hw::Nanos t = hw::clock::now();
    for (const Step& step : script) {
      t += 500'000'000;
      if (const uint16_t* key = std::get_if<uint16_t>(&step))
        host.events.emplace(t, [code = *key] { hw::keyboard::press(code); });
      else
        host.events.emplace(t, [this] { shots.push_back(planes()); });
    }
    host.events.emplace(t + 500'000'000, [] { hw::keyboard::press(kEsc); });
    hw::clock::schedule(hw::Event::host, host.events.begin()->first);
    return korval::run_panel();
  }
  // Pixel (x, y) of screen n.
  uint8_t at(size_t n, int x, int y) const {
    auto column = static_cast<uint16_t>(x);
    return shots.at(n)[(column & 3) * 65536 + static_cast<uint16_t>(80 * y + (column >> 2))];
  }
  // The knob's middle line of the slider of slot k on screen n: 11 when
  // focused, 7 when not; the value it shows, or -1 without a knob.
  int knob_value(size_t n, int k) const {
    int x = 15 + 15 * k + 5;
    for (int v = 0; v <= 15; ++v) {
      int y = 55 + (15 - v) * 5 + 5;
      if (at(n, x, y - 1) == at(n, x, y) && at(n, x, y + 1) == at(n, x, y) && at(n, x, y) != 8) return v;
    }
    return -1;
  }

  ScriptHost host;
  std::vector<Planes> shots;
};

TEST_F(PanelTest, ReturnKeysEndThePanelClearedWithRecordingRunning) {
  const struct {
    uint16_t bios;
    uint16_t returned;
  } cases[] = {
      {0x0B30, '0'}, {0x0231, '1'}, {0x0332, '2'}, {0x0534, '4'}, {0x0635, '5'},
      {0x0736, '6'}, {0x0837, '7'}, {0x0938, '8'}, {0x0A39, '9'}, {kEsc, 27}, {kF3, 0x3D00},
  };
  for (const auto& c : cases) {
    power_on(hw::CardKind::sb16, true);
    hw::keyboard::press(c.bios);
    EXPECT_EQ(korval::run_panel(), c.returned);
    EXPECT_EQ(settings.display_mode, korval::MODE_PANEL);
    EXPECT_EQ(korval::font.space_colour, 7);
    EXPECT_TRUE(pixels_not(0).empty()) << c.returned;
    std::string last_command;
    for (const std::string& line : host.lines)
      if (line.find(" out 022c ") != std::string::npos) last_command = line.substr(line.size() - 2);
    EXPECT_EQ(last_command, "d4") << c.returned;
  }
}

// '3' is the panel's own mode: it changes nothing but writes the mixer once
// more. The runs with and without it differ only in those writes.
TEST_F(PanelTest, ThreeOnlyWritesTheMixer) {
  auto run_traced = [this](std::vector<Step> script) {
    power_on(hw::CardKind::sb16, true);
    run(script);
    std::vector<std::string> ports;
    for (const std::string& line : host.lines) ports.push_back(line.substr(line.find(' ') + 1));
    return std::make_pair(ports, planes());
  };
  auto [without, screen_without] = run_traced({Shot{}});
  auto [with, screen_with] = run_traced({uint16_t{0x0433}, Shot{}});
  EXPECT_EQ(screen_with, screen_without);
  ASSERT_GT(with.size(), without.size());
  std::multiset<std::string> extra(with.begin(), with.end());
  for (const std::string& line : without) {
    auto found = extra.find(line);
    ASSERT_NE(found, extra.end()) << line;
    extra.erase(found);
  }
  int mixer_writes = 0;
  for (const std::string& line : extra) {
    bool mixer = line.starts_with("out 0224") || line.starts_with("out 0225");
    bool dsp = line.find(" 022c ") != std::string::npos || line.starts_with("in 022c");
    // Besides the mixer and the DSP only the BIOS's timer and keyboard.
    EXPECT_TRUE(mixer || dsp || line.starts_with("in 0060") || line.starts_with("out 0020") ||
                line.starts_with("in 0064") || line.starts_with("irq"))
        << line;
    if (line.starts_with("out 0224")) ++mixer_writes;
  }
  EXPECT_EQ(mixer_writes, 22);
}

// PgUp and PgDn double and halve the FFT size within 32..512; at the ends
// they change nothing and draw nothing.
TEST_F(PanelTest, PageKeysStopAtTheirEnds) {
  auto vga_lines = [this](int16_t points, std::vector<Step> script) {
    power_on(hw::CardKind::sb16, true);
    settings.fft_points = points;
    run(script);
    size_t n = 0;
    for (const std::string& line : host.lines)
      if (line.find(" out 03c") != std::string::npos) ++n;
    return std::make_pair(n, settings.fft_points);
  };
  const struct {
    int16_t points;
    uint16_t key;
    int16_t after;
  } cases[] = {{512, kPgUp, 512}, {256, kPgUp, 512}, {32, kPgDn, 32}, {64, kPgDn, 32}};
  for (const auto& c : cases) {
    size_t baseline = vga_lines(c.points, {}).first;
    auto [lines, after] = vga_lines(c.points, {c.key});
    EXPECT_EQ(after, c.after) << c.points;
    if (c.after == c.points)
      EXPECT_EQ(lines, baseline) << c.points;
    else
      EXPECT_GT(lines, baseline) << c.points;
  }
}

// F6 with cycling off: a random colour, cycling on; with cycling on:
// cycling off, the colour kept. Both leave the colour section focused on
// the cycle-mode item, its frame white and the mixer's blue.
TEST_F(PanelTest, F6BothWaysEndsOnTheCycleModeItem) {
  korval::random_seed(99);
  int16_t r = korval::random_next(), g = korval::random_next(), b = korval::random_next();
  korval::random_seed(99);
  run({Shot{}, uint16_t{kF6}, Shot{}});
  EXPECT_EQ(settings.colour_cycle, 1);
  EXPECT_EQ(settings.trace_red, r * 64 / 32768);
  EXPECT_EQ(hw::vga::dac(7, 1), g * 64 / 32768);
  EXPECT_EQ(hw::vga::dac(7, 2), b * 64 / 32768);
  EXPECT_EQ(korval::panel_focus, 1);
  EXPECT_EQ(korval::colour_item, 3);
  EXPECT_EQ(at(0, 10, 35), 15);   // the mixer section had the focus
  EXPECT_EQ(at(0, 180, 35), 1);
  EXPECT_EQ(at(0, 11, 36), 0);    // the black lines inside the frames
  EXPECT_EQ(at(0, 181, 100), 0);
  EXPECT_EQ(at(1, 10, 35), 1);
  EXPECT_EQ(at(1, 180, 35), 15);
  EXPECT_EQ(at(1, 215, 55), 1);   // the blue bar no longer focused

  shots.clear();
  settings.trace_red = 5;
  korval::colour_item = 0;
  run({uint16_t{kF6}, Shot{}});
  EXPECT_EQ(settings.colour_cycle, 0);
  EXPECT_EQ(settings.trace_red, 5);
  EXPECT_EQ(korval::colour_item, 3);
  EXPECT_EQ(at(0, 180, 35), 15);
  EXPECT_EQ(at(0, 230, 50), 15);  // "CYCLEMODE" in white
}

TEST_F(PanelTest, TabMovesTheArrowKeysBetweenTheSections) {
  run({uint16_t{kTab}, uint16_t{kUp}, Shot{}, uint16_t{kTab}, uint16_t{kUp}, Shot{}});
  EXPECT_EQ(settings.trace_red, 63);  // already at the top: kept
  EXPECT_EQ(hw::vga::dac(7, 0), 63);
  EXPECT_EQ(mixer_state.mixer_level[0], 13);  // the second Up, on VOL
  EXPECT_EQ(at(0, 180, 35), 15);
  EXPECT_EQ(at(0, 10, 35), 1);
  EXPECT_EQ(at(1, 10, 35), 15);
  EXPECT_EQ(at(1, 180, 35), 1);
  EXPECT_EQ(knob_value(1, 0), 13);
}

// Right and Left wrap around the shown slots; on the Pro they pass over
// VOICE, BASS, HIGH and the gains.
TEST_F(PanelTest, ArrowsMoveThroughTheShownSlots) {
  const struct {
    hw::CardKind card;
    int16_t from;
    uint16_t key;
    int16_t to;
  } cases[] = {
      {hw::CardKind::pro, 2, kRight, 4}, {hw::CardKind::pro, 5, kRight, 0}, {hw::CardKind::pro, 0, kLeft, 5},
      {hw::CardKind::pro, 4, kLeft, 2},  {hw::CardKind::sb16, 2, kRight, 3}, {hw::CardKind::sb16, 9, kRight, 0},
      {hw::CardKind::sb16, 0, kLeft, 9}, {hw::CardKind::sb16, 6, kLeft, 5},
  };
  for (const auto& c : cases) {
    power_on(c.card);
    shots.clear();
    korval::mixer_item = c.from;
    run({uint16_t{c.key}, Shot{}});
    EXPECT_EQ(korval::mixer_item, c.to) << c.from;
    EXPECT_EQ(at(0, 15 + 15 * c.to, 55), 15) << c.from;    // the new slot's frame
    EXPECT_EQ(at(0, 15 + 15 * c.from, 55), 1) << c.from;  // the old one's
  }
}

// Opening on the Pro moves the focus off a slot it does not show, and
// leaves those slots empty.
TEST_F(PanelTest, ProOpensOnAShownSlot) {
  const struct {
    int16_t from, to;
  } cases[] = {{3, 4}, {6, 0}, {9, 0}, {5, 5}};
  for (const auto& c : cases) {
    power_on(hw::CardKind::pro);
    shots.clear();
    korval::mixer_item = c.from;
    run({Shot{}});
    EXPECT_EQ(korval::mixer_item, c.to) << c.from;
    for (int k : {3, 6, 7, 8, 9}) {
      EXPECT_EQ(at(0, 15 + 15 * k, 55), 7) << k;  // no slider
      EXPECT_EQ(at(0, 20 + 15 * k, 45), 7) << k;  // no symbol
    }
    EXPECT_EQ(knob_value(0, 1), 12);  // LINE at the Pro's power-on 0xCC
  }
}

// The input gain goes 1, 2, 4, 4 up and 4, 2, 1, 1 down; its slider shows
// 0, 7 and 15.
TEST_F(PanelTest, GainStepsAndTheirSlider) {
  korval::mixer_item = 8;
  run({Shot{}, uint16_t{kUp}, Shot{}, uint16_t{kUp}, Shot{}, uint16_t{kUp}, Shot{}});
  EXPECT_EQ(mixer_state.mixer_level[8], 4);
  EXPECT_EQ(hw::mixer::reg(0x3F), 0x80);
  EXPECT_EQ(hw::mixer::reg(0x40), 0x80);
  std::vector<int> shown;
  for (size_t n = 0; n < shots.size(); ++n) shown.push_back(knob_value(n, 8));
  EXPECT_EQ(shown, (std::vector<int>{0, 7, 15, 15}));
  EXPECT_EQ(at(3, 15 + 15 * 8 + 5, 60), 11);  // focused knob

  shots.clear();
  run({uint16_t{kDown}, uint16_t{kDown}, uint16_t{kDown}, Shot{}});
  EXPECT_EQ(mixer_state.mixer_level[8], 1);
  EXPECT_EQ(knob_value(0, 8), 0);
  EXPECT_EQ(hw::mixer::reg(0x3F), 0x00);
}

// Levels stop at 0 and 15; the card receives every change.
TEST_F(PanelTest, LevelsStopAtTheirEnds) {
  korval::mixer_item = 1;  // LINE, 12 at power-on
  std::vector<Step> ups(5, uint16_t{kUp});
  run(ups);
  EXPECT_EQ(mixer_state.mixer_level[1], 15);
  EXPECT_EQ(hw::mixer::reg(0x38), 0xF0);
  korval::mixer_item = 5;  // MIC, 0 at power-on
  run({uint16_t{kDown}, Shot{}});
  EXPECT_EQ(mixer_state.mixer_level[5], 0);
  EXPECT_EQ(knob_value(0, 5), 0);
}

// Enter flips a slot's recording switch and Alt+Enter its output switch,
// on the SB16 only; the marks under the sliders follow.
TEST_F(PanelTest, SwitchKeysOnlyOnTheSb16) {
  korval::mixer_item = 1;  // LINE: input mark at x 37, output at 31
  run({Shot{}, uint16_t{kEnter}, Shot{}, uint16_t{kAltEnter}, Shot{}});
  EXPECT_EQ(mixer_state.in_line, 0);
  EXPECT_EQ(mixer_state.out_line, 0);
  EXPECT_EQ(hw::mixer::reg(0x3D) & 0x10, 0);
  EXPECT_EQ(hw::mixer::reg(0x3E) & 0x08, 0);
  EXPECT_EQ(hw::mixer::reg(0x3C) & 0x18, 0);
  EXPECT_EQ((std::vector<int>{at(0, 37, 145), at(1, 37, 145), at(2, 31, 145)}), (std::vector<int>{10, 8, 8}));
  EXPECT_EQ(at(0, 31, 145), 12);
  EXPECT_EQ(at(0, 97, 145), 10);  // mic in, on at power-on
  EXPECT_EQ(at(0, 82, 145), 8);   // MIDI in, off

  shots.clear();
  korval::mixer_item = 0;  // VOL has no switches
  auto before = mixer_state;
  run({uint16_t{kEnter}, uint16_t{kAltEnter}});
  EXPECT_EQ(std::memcmp(&before, &mixer_state, sizeof before), 0);

  power_on(hw::CardKind::pro);
  korval::mixer_item = 1;
  mixer_state.in_line = mixer_state.out_line = 1;
  run({uint16_t{kEnter}, uint16_t{kAltEnter}, Shot{}});
  EXPECT_EQ(mixer_state.in_line, 1);
  EXPECT_EQ(mixer_state.out_line, 1);
  EXPECT_EQ(at(0, 37, 145), 7);  // no marks on the Pro
}

// Each switch has its own mark, a 3 x 3 box at y 144..146 under its slot:
// lit in its colour when on, dark grey when off, nothing around it.
TEST_F(PanelTest, EachSwitchLightsItsOwnMark) {
  uint8_t* const flags[] = {&mixer_state.out_line, &mixer_state.in_line, &mixer_state.out_cd, &mixer_state.in_cd,
                            &mixer_state.in_midi,  &mixer_state.out_mic, &mixer_state.in_mic};
  const int left[] = {31, 37, 46, 52, 82, 91, 97};  // 15 + a
  const int lit[] = {12, 10, 12, 10, 10, 12, 10};
  for (int on = 0; on < 7; ++on) {
    for (uint8_t* flag : flags) *flag = 0;
    *flags[on] = 1;
    korval::clear_screen(7);
    korval::draw_switch_marks(15, 40);
    for (int m = 0; m < 7; ++m) {
      std::set<int> inside, around;
      for (int y = 143; y <= 147; ++y)
        for (int x = left[m] - 1; x <= left[m] + 3; ++x)
          (y >= 144 && y <= 146 && x >= left[m] && x <= left[m] + 2 ? inside : around).insert(pixel(x, y));
      EXPECT_EQ(inside, std::set<int>{m == on ? lit[m] : 8}) << "switch " << on << ", mark " << m;
      EXPECT_EQ(around, std::set<int>{7}) << "switch " << on << ", mark " << m;
    }
  }
}

// Enter flips the focused slot's recording switch and Alt+Enter its output
// switch, and no other; slots without one change nothing.
TEST_F(PanelTest, SwitchKeysFlipTheFocusedSlotsOwnSwitch) {
  enum { OUT_LINE, IN_LINE, OUT_CD, IN_CD, IN_MIDI, OUT_MIC, IN_MIC, NONE };
  const struct {
    int16_t slot;
    uint16_t key;
    int flipped;
  } cases[] = {
      {1, kEnter, IN_LINE}, {2, kEnter, IN_CD},  {4, kEnter, IN_MIDI},  {5, kEnter, IN_MIC},
      {1, kAltEnter, OUT_LINE}, {2, kAltEnter, OUT_CD}, {4, kAltEnter, NONE}, {5, kAltEnter, OUT_MIC},
      {0, kEnter, NONE}, {3, kEnter, NONE}, {9, kAltEnter, NONE},
  };
  for (const auto& c : cases) {
    power_on(hw::CardKind::sb16);
    korval::mixer_item = c.slot;
    run({});
    std::vector<uint8_t> expected = switches();
    power_on(hw::CardKind::sb16);
    korval::mixer_item = c.slot;
    run({c.key});
    if (c.flipped != NONE) expected[c.flipped] ^= 1;
    EXPECT_EQ(switches(), expected) << "slot " << c.slot << ", key " << std::hex << c.key;
  }
}

// The panel opens with the slot it had the focus on (moved off a slot the
// Pro does not show) drawn focused, every other slider not.
TEST_F(PanelTest, OpensWithTheRememberedSlotFocused) {
  const struct {
    hw::CardKind card;
    int16_t remembered, focused;
  } cases[] = {
      {hw::CardKind::sb16, 0, 0}, {hw::CardKind::sb16, 4, 4}, {hw::CardKind::sb16, 9, 9},
      {hw::CardKind::pro, 2, 2},  {hw::CardKind::pro, 3, 4},  {hw::CardKind::pro, 5, 5},
  };
  for (const auto& c : cases) {
    power_on(c.card);
    shots.clear();
    korval::mixer_item = c.remembered;
    run({Shot{}});
    for (int k = 0; k < 10; ++k) {
      bool shown = c.card == hw::CardKind::sb16 || k == 0 || k == 1 || k == 2 || k == 4 || k == 5;
      EXPECT_EQ(at(0, 15 + 15 * k, 55), !shown ? 7 : k == c.focused ? 15 : 1)
          << "remembered " << c.remembered << ", slot " << k;
    }
  }
}

// The picture line shows the drive (the current one for a path without),
// the name and the extension with its dot, but none of the directories.
TEST_F(PanelTest, InfoLineShowsDriveNameAndExtension) {
  const struct {
    const char* bitmap_file;
    const char* shown;
  } cases[] = {
      {"C:\\PICS\\SUNSET.GIF", "Hintergrundbild: C:...SUNSET.GIF  [8x4]"},
      {"E:\\A.GIF", "Hintergrundbild: E:...A.GIF  [8x4]"},
      {"PICS\\SUB\\NIGHT.GI", "Hintergrundbild: C:...NIGHT.GI  [8x4]"},
      {"LONGNAME9.JPEG", "Hintergrundbild: C:...LONGNAME.JPE  [8x4]"},
      {"NOEXT", "Hintergrundbild: C:...NOEXT  [8x4]"},
  };
  code_font();
  korval::font.space_colour = 7;
  korval::background_loaded = 1;
  korval::background.width = 8;
  korval::background.height = 4;
  for (const auto& c : cases) {
    std::strcpy(settings.bitmap_file, c.bitmap_file);
    korval::clear_screen(7);
    korval::draw_info_lines(10, 160);
    std::vector<uint8_t> shown = region(10, 170, 319, 176);
    korval::fill_box(10, 170, 319, 176, 7);
    korval::draw_text(c.shown, 10, 170, 0);
    EXPECT_EQ(shown, region(10, 170, 319, 176)) << c.bitmap_file;
  }
}

// Up at 63 and Down at 0 keep the value but still write the palette entry,
// as every Up and Down on a colour item does.
TEST_F(PanelTest, ColourUpAndDownAlwaysWriteThePalette) {
  const struct {
    int16_t item;
    uint16_t key;
    int16_t red, green, blue;  // before the key
    int16_t after;             // the item's value after it
  } cases[] = {
      {0, kUp, 63, 40, 20, 63}, {2, kDown, 63, 40, 0, 0}, {1, kUp, 63, 40, 20, 41}, {1, kDown, 63, 40, 20, 39},
  };
  for (const auto& c : cases) {
    settings.trace_red = c.red, settings.trace_green = c.green, settings.trace_blue = c.blue;
    korval::colour_item = c.item;
    korval::set_dac_entry(7, 1, 2, 3);
    korval::colour_key(c.key);
    int16_t values[] = {settings.trace_red, settings.trace_green, settings.trace_blue};
    EXPECT_EQ(values[c.item], c.after) << c.item << " " << std::hex << c.key;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(hw::vga::dac(7, k), values[k]) << c.item << " " << std::hex << c.key;
  }
}

// Up and Down on a colour item move its component within 0..63 and always
// write the palette entry; on the cycle-mode item they flip cycling.
TEST_F(PanelTest, ColourKeys) {
  korval::panel_focus = 1;
  run({uint16_t{kUp}, uint16_t{kRight}, uint16_t{kDown}, uint16_t{kDown}, uint16_t{kLeft}, uint16_t{kLeft},
       uint16_t{kUp}, Shot{}});
  EXPECT_EQ(settings.trace_red, 63);
  EXPECT_EQ(settings.trace_green, 38);
  EXPECT_EQ(korval::colour_item, 3);
  EXPECT_EQ(settings.colour_cycle, 1);
  EXPECT_EQ(hw::vga::dac(7, 1), 38);
  EXPECT_EQ(at(0, 230, 50), 15);   // "CYCLEMODE" focused
  EXPECT_EQ(at(0, 237, 50), 11);   // "ACTIVATE"
  EXPECT_EQ(at(0, 237, 122), 7);   // the longer "DEACTIVATE" erased
  EXPECT_EQ(at(0, 185, 55), 1);  // red bar frame: not focused
  EXPECT_EQ(at(0, 200, 55), 1);
  EXPECT_EQ(at(0, 187, 60), 11);  // red 63: the bar full
}

// In the panel on_tick's colour step redraws the three bars, the focused
// colour item's in white; elsewhere it draws none.
TEST_F(PanelTest, ColourStepRedrawsTheLevelBarsInThePanelOnly) {
  korval::panel_colour_step = korval::redraw_level_bars;  // as start-up sets it
  settings.colour_cycle = 1;
  settings.trace_red = 39;  // one step up: 40, bar 10
  korval::colour_item = 1;
  korval::cycle_ticks = 25;
  korval::cycle_step_red = korval::cycle_step_green = korval::cycle_step_blue = 1;
  settings.display_mode = korval::MODE_PANEL;
  korval::clear_screen(7);
  korval::on_tick();
  EXPECT_EQ(settings.trace_red, 40);
  EXPECT_EQ(pixel(185, 55), 1);
  EXPECT_EQ(pixel(200, 55), 15);
  EXPECT_EQ(pixel(187, 84), 0);
  EXPECT_EQ(pixel(187, 85), 11);
  EXPECT_EQ(pixel(187, 135), 11);
  settings.display_mode = korval::MODE_OSZILOSKOP;
  korval::clear_screen(7);
  korval::cycle_ticks = 25;
  korval::on_tick();
  EXPECT_TRUE(pixels_not(7).empty());
}

}  // namespace
}  // namespace views_test
