// The live views in whole-program runs: keys by --keys, the screen by
// --screenshot, on the virtual clock with silence at the input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "run_folder.h"
#include "screenshot.h"

namespace {

namespace fs = std::filesystem;
using korval_run::Shot;
using korval_run::read_shot;

struct Run {
  int exit_code = -1;
  fs::path dir;
};

class ViewsRun : public korval_run::FolderTest {
 protected:
  // The INI's "[KORVAL]" section from `keys`; the trace red in colour 200.
  void write_ini(const std::string& keys) {
    std::ofstream ini(dir_ / "VIEWS.INI", std::ios::binary);
    ini << "[KORVAL]\r\nHOLDERROR=0\r\nFARBE=200\r\nRGB=63,0,0\r\nPOINTS=128\r\n" << keys;
  }

  int run(const std::string& keys, const std::vector<std::pair<double, std::string>>& shots, double seconds,
          const std::string& audio = "silence") {
    std::string command = std::string(KORVAL_BINARY) + " --headless --audio=" + audio + " --drive=D:" +
                          dir_.string() + " --run-for=" + std::to_string(seconds) + " --keys='" + keys + "'";
    for (const auto& [time, name] : shots)
      command += " --screenshot=" + std::to_string(time) + ":" + (dir_ / name).string();
    command += " -- 'INI=D:\\VIEWS.INI' >" + (dir_ / "out.txt").string() + " 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  Shot shot(const std::string& name) {
    Shot s;
    EXPECT_TRUE(read_shot(dir_ / name, s)) << name;
    return s;
  }

  // The pixels that are not 0, as (x, y).
  static std::vector<std::pair<int, int>> lit(const Shot& s) {
    std::vector<std::pair<int, int>> found;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x)
        if (s.at(x, y) != 0) found.emplace_back(x, y);
    return found;
  }
  static std::vector<std::pair<int, int>> row(int y, int first, int last) {
    std::vector<std::pair<int, int>> found;
    for (int x = first; x <= last; ++x) found.emplace_back(x, y);
    return found;
  }
};

// Each mode key shows its view of silence, and ESC ends the program.
TEST_F(ViewsRun, ModeKeysShowEveryViewOfSilence) {
  write_ini("MODE=1\r\n");
  int code = run("3:2 4:4 5:5 6:0 7:ESC",
                 {{2.5, "scope.png"}, {3.5, "bars.png"}, {4.5, "curve.png"}, {5.9, "graph.png"}, {6.5, "main.png"}},
                 12);
  EXPECT_EQ(code, 0);

  Shot scope = shot("scope.png");
  ASSERT_EQ(scope.width, 320);
  ASSERT_EQ(scope.height, 400);
  EXPECT_EQ(lit(scope), row(201, 0, 319));
  EXPECT_EQ(scope.at(0, 201), 200);
  EXPECT_EQ(scope.palette[200], (std::array<uint8_t, 3>{255, 0, 0}));

  Shot bars = shot("bars.png");
  auto bar_dots = lit(bars);
  EXPECT_EQ(bar_dots.size(), 63u * 100);
  for (auto [x, y] : bar_dots) {
    EXPECT_EQ(bars.at(x, y), 1);
    EXPECT_TRUE(x >= 98 && x <= 222 && x % 2 == 0 && y >= 100 && y <= 298 && y % 2 == 0) << x << "," << y;
  }

  Shot curve = shot("curve.png");
  EXPECT_EQ(lit(curve), row(299, 64, 253));

  Shot graph = shot("graph.png");
  for (int x = 44; x <= 233; ++x) EXPECT_EQ(graph.at(x, 295), 31) << x;
  EXPECT_EQ(graph.palette[31], (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(graph.palette[16 + 14], (std::array<uint8_t, 3>{0, 0, 56 * 4 + 56 / 16}));

  Shot main = shot("main.png");
  auto expected = row(201, 0, 159);
  auto right = row(299, 160, 223);
  expected.insert(expected.end(), right.begin(), right.end());
  EXPECT_EQ(lit(main), expected);
}

// A tone at the centre of bin 10 of 128 points (the card records 21,739
// bytes a second; mono analyses every second byte): every view shows it.
TEST_F(ViewsRun, LiveInputShowsInEveryView) {
  write_ini("MODE=1\r\n");
  int code = run("3:2 4:4 5:5 6:0 7:ESC",
                 {{2.5, "scope.png"}, {3.5, "bars.png"}, {4.5, "curve.png"}, {5.9, "graph.png"}, {6.5, "main.png"}},
                 12, "tone:849.2:0.5");
  EXPECT_EQ(code, 0);

  // One point per column, swinging some 64 lines either side of line 201.
  auto expect_scope = [](const Shot& s, int columns) {
    std::vector<int> per_column(320);
    int top = 400, bottom = -1;
    for (auto [x, y] : lit(s)) {
      if (x >= columns) continue;
      ++per_column[x];
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
    for (int x = 0; x < columns; ++x) EXPECT_EQ(per_column[x], 1) << x;
    EXPECT_GE(top, 130);
    EXPECT_LE(top, 145);
    EXPECT_GE(bottom, 257);
    EXPECT_LE(bottom, 272);
  };
  Shot scope = shot("scope.png");
  expect_scope(scope, 320);
  EXPECT_EQ(lit(scope).size(), 320u);

  // Bar 10 (column 116) lit from top to bottom, every other dot unlit.
  Shot bars = shot("bars.png");
  int lit_dots = 0;
  for (auto [x, y] : lit(bars)) {
    if (bars.at(x, y) != 200) continue;
    ++lit_dots;
    EXPECT_EQ(x, 116) << y;
  }
  EXPECT_EQ(lit_dots, 100);
  EXPECT_EQ(lit(bars).size(), 63u * 100);

  // Bin 10 at the top (line 119, column 64 + 3 * 10); far bins on the baseline.
  Shot curve = shot("curve.png");
  EXPECT_EQ(curve.at(94, 119), 200);
  EXPECT_EQ(curve.at(94, 118), 0);
  for (int bin : {2, 20, 40, 62}) EXPECT_EQ(curve.at(64 + 3 * bin, 299), 200) << bin;

  // The newest spectrum's peak, white, one step right of column 41 + 3 * 10.
  Shot graph = shot("graph.png");
  EXPECT_EQ(graph.at(41 + 3 * 11, 115), 31);
  EXPECT_EQ(graph.at(41 + 3 * 11, 114), 0);

  // The main view: the peak at column 170, the scope in the left half.
  Shot main = shot("main.png");
  EXPECT_EQ(main.at(170, 119), 200);
  EXPECT_EQ(main.at(170, 118), 0);
  expect_scope(main, 160);
}

// F6 with cycling off puts a random trace colour into the palette at once
// and starts cycling; F6 again stops it where it is.
TEST_F(ViewsRun, F6StartsAndStopsColourCycling) {
  write_ini("MODE=1\r\n");
  int code = run("3:F6 5:F6 7:ESC",
                 {{2.9, "red.png"}, {3.1, "random.png"}, {4.5, "cycled.png"}, {5.5, "stopped.png"},
                  {6.5, "still.png"}},
                 10);
  EXPECT_EQ(code, 0);
  auto colour = [&](const char* name) { return shot(name).palette[200]; };
  auto red = colour("red.png"), random = colour("random.png"), cycled = colour("cycled.png");
  EXPECT_EQ(red, (std::array<uint8_t, 3>{255, 0, 0}));
  EXPECT_NE(random, red);
  EXPECT_NE(cycled, random);
  EXPECT_EQ(colour("stopped.png"), colour("still.png"));
  EXPECT_EQ(lit(shot("still.png")), row(201, 0, 319));
}

TEST_F(ViewsRun, F4AndAltOneSwitchStereoAndLines) {
  write_ini("MODE=1\r\n");
  int code = run("3:F4 4:ALT+1 5:ESC", {{3.5, "stereo.png"}, {4.5, "lines.png"}}, 10);
  EXPECT_EQ(code, 0);
  auto expected = row(74, 0, 319);
  auto lower = row(326, 1, 319);
  expected.insert(expected.end(), lower.begin(), lower.end());
  expected.emplace_back(0, 327);
  EXPECT_EQ(lit(shot("stereo.png")), expected);
  expected = row(74, 0, 319);
  lower = row(326, 0, 319);
  expected.insert(expected.end(), lower.begin(), lower.end());
  EXPECT_EQ(lit(shot("lines.png")), expected);
}

// '3' and F5 open the panel over the view, and ESC on the panel brings
// the view back exactly as it was.
TEST_F(ViewsRun, PanelKeysOpenThePanelAndEscReturnsToTheView) {
  write_ini("MODE=4\r\n");
  int code = run("3:3 4:ESC 5:F5 6:ESC 7:ESC",
                 {{2.9, "before.png"}, {3.9, "panel.png"}, {4.9, "esc.png"}, {5.9, "f5.png"}, {6.9, "back.png"}}, 10);
  EXPECT_EQ(code, 0);
  Shot before = shot("before.png");
  EXPECT_EQ(lit(before), row(299, 64, 253));
  Shot panel = shot("panel.png");
  EXPECT_EQ(panel.at(0, 0), 15);   // the outer border
  EXPECT_EQ(panel.at(5, 300), 7);  // the panel's grey
  EXPECT_TRUE(shot("f5.png") == panel);
  EXPECT_TRUE(shot("esc.png") == before);
  EXPECT_TRUE(shot("back.png") == before);
}

// UMSCHALT 2: oscilloscope, spectrum analyser, 3D spectrum, every two
// seconds from the timer's start.
TEST_F(ViewsRun, AutomaticSwitchMovesThroughTheThreeViews) {
  write_ini("MODE=1\r\nUMSCHALT=2\r\n");
  // The timer starts at the end of start-up, some 1.7 s in: shots between
  // the switches.
  int code = run("", {{2.5, "a.png"}, {4.5, "b.png"}, {6.5, "c.png"}, {8.5, "d.png"}, {10.5, "e.png"}}, 11);
  EXPECT_EQ(code, 124);
  std::vector<int> views;
  for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png"}) {
    auto dots = lit(shot(name));
    if (dots == row(201, 0, 319)) views.push_back(1);
    else if (dots.size() == 6300u) views.push_back(2);
    else if (dots == row(299, 64, 253)) views.push_back(4);
    else views.push_back(-1);
  }
  // Where the cycle starts depends on start-up's length; the order is what counts.
  std::vector<int> cycle = {1, 2, 4, 1, 2, 4, 1};
  bool found = false;
  for (size_t start = 0; start + views.size() <= cycle.size(); ++start)
    found = found || std::equal(views.begin(), views.end(), cycle.begin() + static_cast<long>(start));
  EXPECT_TRUE(found) << views[0] << views[1] << views[2] << views[3] << views[4];
}

// FARBMODUS CYCLE: the trace colour moves by one step every half second.
TEST_F(ViewsRun, ColourCyclesWhileCycleIsOn) {
  write_ini("MODE=1\r\nFARBMODUS=CYCLE\r\nRGB=10,20,30\r\n");
  int code = run("", {{2.0, "one.png"}, {4.0, "two.png"}}, 5);
  EXPECT_EQ(code, 124);
  Shot one = shot("one.png"), two = shot("two.png");
  EXPECT_EQ(lit(one), row(201, 0, 319));
  EXPECT_NE(one.palette[200], two.palette[200]);
  // Four steps in two seconds, each component one up (6-bit v shown as 4v + v / 16).
  for (int c = 0; c < 3; ++c) EXPECT_EQ(two.palette[200][c] / 4 - one.palette[200][c] / 4, 4) << c;
}

}  // namespace
