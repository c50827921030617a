// The control panel in whole-program runs: its screen on both cards, the
// mixer heard in what the card records, the panel as the first screen, and
// the recording's spacing while keys are handled.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_folder.h"
#include "screenshot.h"

namespace {

namespace fs = std::filesystem;
using korval_run::Shot;

// `count` presses of `key` from `from` seconds on, 50 ms apart.
std::string repeat(const std::string& key, int count, double from) {
  std::ostringstream keys;
  for (int i = 0; i < count; ++i) keys << " " << from + 0.05 * i << ":" << key;
  return keys.str();
}

class PanelRun : public korval_run::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    write_ini("MODE=1\r\n");
  }

  // The trace red in colour 200.
  void write_ini(const std::string& keys) {
    std::ofstream ini(dir_ / "PANEL.INI", std::ios::binary);
    ini << "[KORVAL]\r\nHOLDERROR=0\r\nFARBE=200\r\nRGB=63,0,0\r\nPOINTS=128\r\n" << keys;
  }

  // Runs for `seconds` of machine time and returns the exit code; the
  // screenshot is taken at `shot_at` into shot.png.
  // Started from the test's folder, the program's arguments after INI=.
  int run(const std::string& keys, double shot_at, double seconds, const std::string& audio,
          const std::string& machine = "", const std::string& program = "") {
    std::string command = "cd '" + dir_.string() + "' && " + std::string(KORVAL_BINARY) + " --headless --audio=" + audio + " --drive=D:" +
                          dir_.string() + " --run-for=" + std::to_string(seconds) + " --keys='" + keys + "'" +
                          " --screenshot=" + std::to_string(shot_at) + ":" + (dir_ / "shot.png").string() + " " +
                          machine + " -- 'INI=D:\\PANEL.INI' " + program + " >" + (dir_ / "out.txt").string() +
                          " 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  Shot shot() {
    Shot s;
    EXPECT_TRUE(korval_run::read_shot(dir_ / "shot.png", s));
    return s;
  }

  // The rows on which colour `colour` appears between columns x1 and x2.
  static std::pair<int, int> rows_of(const Shot& s, int colour, int x1, int x2) {
    int top = s.height, bottom = -1;
    for (int y = 0; y < s.height; ++y)
      for (int x = x1; x <= x2; ++x)
        if (s.at(x, y) == colour) top = std::min(top, y), bottom = std::max(bottom, y);
    return {top, bottom};
  }
};

// Slider k's knob spans three lines, a tick one: the line above a tick is
// the slider's dark grey.
bool knob_at(const Shot& s, int k, int value) {
  int x = 15 + 15 * k + 5;
  int y = 55 + (15 - value) * 5;
  return s.at(x, y + 4) != 8 && s.at(x, y + 5) != 8 && s.at(x, y + 6) != 8;
}

TEST_F(PanelRun, LayoutOnBothCards) {
  const struct {
    const char* card;
    std::vector<int> slots;
    std::vector<int> hidden;
  } cases[] = {
      {"sb16", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
      {"pro", {0, 1, 2, 4, 5}, {3, 6, 7, 8, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    EXPECT_EQ(run("3:3 5:ESC 6:ESC", 4, 8, "tone:440:0.5", std::string("--card=") + c.card), 0);
    Shot s = shot();
    ASSERT_EQ(s.width, 320);
    // The outer border: white outside, black just inside at the top left.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {319, 399}, {0, 200}, {319, 200}, {160, 399}})
      EXPECT_EQ(s.at(x, y), 15) << x << "," << y;
    EXPECT_EQ(s.at(1, 1), 0);
    EXPECT_EQ(s.at(1, 200), 0);
    EXPECT_EQ(s.at(5, 300), 7);
    // The mixer section has the focus: white; the colour section blue;
    // both with black lines inside their top and left edges.
    EXPECT_EQ(s.at(10, 35), 15);
    EXPECT_EQ(s.at(165, 150), 15);
    EXPECT_EQ(s.at(11, 100), 0);
    EXPECT_EQ(s.at(100, 36), 0);
    EXPECT_EQ(s.at(180, 35), 1);
    EXPECT_EQ(s.at(245, 150), 1);
    EXPECT_EQ(s.at(181, 100), 0);
    // Sliders: VOL focused with its knob at 12 in light cyan, the others
    // framed blue; LINE at 12 on both cards; ticks between.
    EXPECT_EQ(s.at(15, 55), 15);
    EXPECT_EQ(s.at(20, 75), 11);
    EXPECT_TRUE(knob_at(s, 1, 12));
    EXPECT_EQ(s.at(35, 75), 7);
    EXPECT_EQ(s.at(35, 60), 7);  // tick
    EXPECT_EQ(s.at(35, 59), 8);
    for (int k : c.slots) {
      if (k > 0) {
        EXPECT_EQ(s.at(15 + 15 * k, 55), 1) << k;
      }
      EXPECT_EQ(s.at(16 + 15 * k, 56), 0) << k;  // the slider's inner black frame
      bool symbol = false;
      for (int y = 40; y < 50; ++y)
        for (int x = 15 + 15 * k; x < 25 + 15 * k; ++x) symbol = symbol || s.at(x, y) != 7;
      EXPECT_TRUE(symbol) << k;
    }
    for (int k : c.hidden) {
      for (int y = 40; y < 141; ++y)
        for (int x = 15 + 15 * k; x <= 25 + 15 * k; ++x) ASSERT_EQ(s.at(x, y), 7) << k << " " << x << "," << y;
    }
    // Switch marks at the card's power-on: every source on, MIDI off.
    const std::pair<int, int> marks[] = {{31, 12}, {37, 10}, {46, 12}, {52, 10}, {82, 8}, {91, 12}, {97, 10}};
    bool sb16 = c.hidden.empty();
    for (auto [x, colour] : marks) EXPECT_EQ(s.at(x + 1, 145), sb16 ? colour : 7) << x;
    // Level bars: red 63 full and focused, green and blue 0 with their
    // one-pixel line.
    EXPECT_EQ(s.at(185, 55), 15);
    EXPECT_EQ(s.at(188, 61), 11);
    EXPECT_EQ(s.at(200, 55), 1);
    EXPECT_EQ(s.at(203, 100), 0);
    EXPECT_EQ(s.at(203, 135), 11);
    EXPECT_EQ(s.at(218, 134), 0);
    // The scope window with its divider, and the live trace in both halves.
    EXPECT_EQ(s.at(70, 250), 15);
    EXPECT_EQ(s.at(254, 250), 15);
    EXPECT_EQ(s.at(162, 250), 15);
    EXPECT_EQ(s.at(162, 200), 15);
    EXPECT_EQ(s.at(200, 332), 15);
    auto left = rows_of(s, 200, 72, 161);
    auto right = rows_of(s, 200, 163, 252);
    EXPECT_GT(left.second - left.first, 50);
    EXPECT_EQ(left, right);
    EXPECT_EQ(rows_of(s, 200, 0, 69).second, -1);
    EXPECT_EQ(rows_of(s, 200, 255, 319).second, -1);
  }
}

// What the panel sets is what the card records: the oscilloscope after the
// panel shows a tone, or the flat line of silence.
TEST_F(PanelRun, TheMixerIsHeardInTheRecording) {
  const struct {
    const char* what;
    std::string keys;
    bool silent;
  } cases[] = {
      {"panel left as it was", "3:3 4:ESC", false},
      {"LINE at 0", "3:3 3.1:RIGHT" + repeat("DOWN", 12, 3.2) + " 4:ESC", true},
      {"LINE recording switch off", "3:3 3.1:RIGHT 3.2:ENTER 4:ESC", true},
      {"LINE at 0 on the Pro map of the SB16", "2.5:S 3:3 3.1:RIGHT" + repeat("DOWN", 12, 3.2) + " 4:ESC", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.keys + " 6:ESC", 5, 7, "tone:440:0.5"), 0) << c.what;
    auto [top, bottom] = rows_of(shot(), 200, 0, 319);
    if (c.silent) {
      EXPECT_EQ(top, 201) << c.what;
      EXPECT_EQ(bottom, 201) << c.what;
    } else {
      EXPECT_GT(bottom - top, 100) << c.what;
    }
  }
}

TEST_F(PanelRun, InputGainFourMakesAQuietToneFourTimesAsTall) {
  ASSERT_EQ(run("3:3 4:ESC 6:ESC", 5, 7, "tone:440:0.05"), 0);
  auto [top1, bottom1] = rows_of(shot(), 200, 0, 319);
  ASSERT_EQ(run("3:3" + repeat("RIGHT", 8, 3.1) + " 3.6:UP 3.7:UP 4:ESC 6:ESC", 5, 7, "tone:440:0.05"), 0);
  auto [top4, bottom4] = rows_of(shot(), 200, 0, 319);
  double ratio = double(bottom4 - top4) / (bottom1 - top1);
  EXPECT_GT(bottom1 - top1, 8);
  EXPECT_GT(ratio, 3.6);
  EXPECT_LT(ratio, 4.4);
}

// The picture's line shows a drive, the file name and its extension, not
// its directories; a name without a drive shows the current drive (D:,
// the test's folder), so only that one letter differs from the same
// picture on drive E:.
TEST_F(PanelRun, PictureLineShowsDriveNameAndExtension) {
  fs::create_directories(dir_ / "SUB");
  fs::copy_file(fs::path(KORVAL_BUILD_DATA_DIR) / "PLASMA.GIF", dir_ / "PLASMA.GIF");
  fs::copy_file(fs::path(KORVAL_BUILD_DATA_DIR) / "PLASMA.GIF", dir_ / "SUB" / "PLASMA.GIF");
  std::string drive_e = "--drive=E:" + (dir_ / "SUB").string();
  auto panel_with = [&](const std::string& picture) {
    EXPECT_EQ(run("3:3 4:ESC 5:ESC", 3.5, 6, "silence", drive_e, "F=" + picture), 0) << picture;
    return shot();
  };
  Shot plain = panel_with("PLASMA.GIF");
  Shot in_folder = panel_with("'SUB\\PLASMA.GIF'");
  Shot on_e = panel_with("'E:\\PLASMA.GIF'");
  EXPECT_TRUE(in_folder == plain);
  EXPECT_TRUE(panel_with("'D:\\PLASMA.GIF'") == plain);
  int left = 320, right = -1;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 320; ++x)
      if (on_e.at(x, y) != plain.at(x, y)) {
        EXPECT_TRUE(y >= 170 && y < 180) << x << "," << y;
        left = std::min(left, x), right = std::max(right, x);
      }
  EXPECT_GE(right, left);
  EXPECT_LT(right - left, 8);
}

// MODE 3 opens the panel during start-up, before anything records: it
// appears without a key, its scope empty, and ESC goes on to the
// oscilloscope, which then records.
TEST_F(PanelRun, PanelAsTheFirstScreenAppearsWithoutAKey) {
  write_ini("MODE=3\r\n");
  EXPECT_EQ(run("5:ESC 7:ESC", 4, 8, "tone:440:0.5"), 0);
  Shot s = shot();
  EXPECT_EQ(s.at(0, 0), 15);
  EXPECT_EQ(s.at(5, 300), 7);
  for (int y = 201; y < 332; ++y)
    for (int x = 71; x < 254; ++x) {
      if (x == 162) continue;
      ASSERT_EQ(s.at(x, y), 0) << x << "," << y;
    }
  EXPECT_EQ(run("5:ESC 7:ESC", 6, 8, "tone:440:0.5"), 0);
  auto [top, bottom] = rows_of(shot(), 200, 0, 319);
  EXPECT_GT(bottom - top, 100);
}

// The card's interrupts in the panel keep their spacing while keys are
// handled: each widget halts the recording only for its own drawing. The
// opening costs the 100 ms the monitor gets to settle and the drawing.
TEST_F(PanelRun, KeysKeepTheRecordingsSpacing) {
  std::string keys = "3:3";
  const char* panel_keys[] = {"RIGHT", "UP", "DOWN", "ENTER", "ALT+ENTER", "PGUP", "PGDN",
                              "TAB",   "UP", "LEFT", "DOWN",  "F6",        "TAB",  "LEFT"};
  double t = 3.5;
  for (const char* key : panel_keys) keys.append(" ").append(std::to_string(t += 0.1)).append(":").append(key);
  fs::path trace = dir_ / "trace.txt";
  ASSERT_EQ(run(keys + " 5.5:ESC 6:ESC", 5, 7, "tone:440:0.5",
                "--trace=" + trace.string() + " --trace-ports=0x22c"),
            0);
  std::vector<long long> irqs;
  std::ifstream in(trace);
  std::string line;
  while (std::getline(in, line))
    if (line.ends_with(" irq 5")) irqs.push_back(std::stoll(line));
  auto gaps = [&](double from, double to) {
    std::vector<long long> found;
    for (size_t i = 1; i < irqs.size(); ++i)
      if (irqs[i - 1] >= from * 1e6 && irqs[i] <= to * 1e6) found.push_back(irqs[i] - irqs[i - 1]);
    return found;
  };
  auto quiet = gaps(3.1, 3.55);
  ASSERT_GT(quiet.size(), 40u);
  long long block = *std::min_element(quiet.begin(), quiet.end());
  EXPECT_EQ(*std::max_element(quiet.begin(), quiet.end()), block + 1);
  auto with_keys = gaps(3.55, 5.4);
  ASSERT_GT(with_keys.size(), 200u);
  EXPECT_LT(*std::max_element(with_keys.begin(), with_keys.end()), block * 11 / 10);
  // The opening: the last block before the panel to its first.
  long long before = 0, after = 0;
  for (long long t_irq : irqs) {
    if (t_irq < 3'000'000) before = t_irq;
    if (t_irq > 3'000'000 && after == 0) after = t_irq;
  }
  EXPECT_LT(after - before, 125'000 + 2 * 23'700);
}

}  // namespace
