// Whole runs with background pictures: placement, palette shift, the trace
// erased back to the picture, FINDCOL and the load report's picture lines.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../program/gif_writer.h"
#include "run_folder.h"
#include "screenshot.h"

namespace {

namespace fs = std::filesystem;

using korval_run::read_shot;
using korval_run::Shot;

struct Outcome {
  int exit_code = -1;
  std::string out;
};

class PicturesRun : public korval_run::FolderTest {
 protected:
  // The binary started in the temporary folder, headless on the virtual clock;
  // the graphics screen is up after about 2 s of machine time (card detection).
  Outcome run(const std::string& args) {
    std::string command = "cd " + dir_.string() + " && " + KORVAL_BINARY +
                          " --headless --run-for=3 " + args + " >out.txt 2>err.txt </dev/null";
    int status = std::system(command.c_str());
    Outcome r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(dir_ / "out.txt");
    std::stringstream text;
    text << in.rdbuf();
    r.out = text.str();
    return r;
  }

  void write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Colours 32..231 only: the least-used colour, and so the trace, is 255.
  static uint8_t pattern(int x, int y) { return static_cast<uint8_t>(32 + (x * 3 + y * 7) % 200); }
  void write_picture(int w, int h) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels.push_back(pattern(x, y));
    write_file("PIC.GIF", gif_writer::gif_picture(w, h, pixels));
  }

  // What the screen must show at (x, y) of the 320 x 400 screen where no
  // trace lies: each picture row on two lines, centred on black.
  static uint8_t expected(int w, int h, int x, int y) {
    int left = (320 - w) / 2, top = (200 - h) / 2;
    int c = x - left, r = y / 2 - top;
    return c >= 0 && c < w && r >= 0 && r < h ? pattern(c, r) : 0;
  }

  // Pixels that are neither trace (255) nor the picture; the number of trace pixels.
  static std::pair<int, int> compare(const Shot& s, int w, int h) {
    int wrong = 0, trace = 0;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 320; ++x) {
        if (s.at(x, y) == 255) ++trace;
        else if (s.at(x, y) != expected(w, h, x, y)) ++wrong;
      }
    return {wrong, trace};
  }
};

TEST_F(PicturesRun, ShippedDataLoadsWithoutErrorLines) {
  Outcome r = run("--audio=silence F=SUNSET.GIF");
  EXPECT_EQ(r.exit_code, 124);
  EXPECT_NE(r.out.find("GIF: Bild SUNSET.GIF geladen."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("benutzten Farbe...255"), std::string::npos) << r.out;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) EXPECT_NE(line.rfind('*', 0), 0u) << line;
}

// The shipped pictures behind the oscilloscope: PLASMA fills the screen,
// SUNSET (200 x 120) lies centred on black, and neither is a flat colour.
TEST_F(PicturesRun, ShippedPicturesFillTheScreenOrLieCentredOnBlack) {
  struct {
    const char* name;
    int w, h;
  } cases[] = {{"PLASMA.GIF", 320, 200}, {"SUNSET.GIF", 200, 120}};
  for (const auto& c : cases) {
    Outcome r = run(std::string("--audio=silence --keys=2:1 --screenshot=2.5:shot.png F=") + c.name);
    ASSERT_EQ(r.exit_code, 124) << r.out;
    Shot s = read_shot(dir_ / "shot.png");
    ASSERT_EQ(s.width, 320);
    ASSERT_EQ(s.height, 400);
    ASSERT_EQ(s.colours, 256);
    int left = (320 - c.w) / 2, top = 2 * ((200 - c.h) / 2);
    int outside_not_black = 0, trace = 0;
    std::vector<bool> used(256);
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 320; ++x) {
        uint8_t i = s.at(x, y);
        if (i == 255) {
          ++trace;
          continue;
        }
        bool inside = x >= left && x < left + c.w && y >= top && y < top + 2 * c.h;
        const auto& shown = s.palette[i];
        if (!inside && (i != 0 || shown[0] != 0 || shown[1] != 0 || shown[2] != 0)) ++outside_not_black;
        if (inside) used[i] = true;
      }
    EXPECT_EQ(outside_not_black, 0) << c.name;
    EXPECT_GT(std::count(used.begin(), used.end(), true), 50) << c.name;
    EXPECT_GT(trace, 0) << c.name << ": no trace in the least-used colour";
  }
}

// The font's and the symbols' errors in the load report, each with its "*"
// line and counted. A CD.DAT of the wrong kind in the current directory is
// found before the shipped one and stops the symbols there.
TEST_F(PicturesRun, LoadReportLinesForBadFontAndSymbols) {
  write_file("BAD.FNT", std::vector<uint8_t>(1819, 0));
  struct {
    const char* args;
    bool bad_symbol;
    std::vector<const char*> lines;
    const char* count;
  } cases[] = {
      {"FONT=NOPE.FNT", false, {"* FONT: Kann NOPE.FNT nicht öffnen.\n"}, "wurde 1 Fehler"},
      {"FONT=BAD.FNT", false, {"* FONT: Keine Schriftendatei.\n"}, "wurde 1 Fehler"},
      {"", true, {"INIT: Lade Symbole...\n* PIC: Kann nicht alle Symbole laden.\n"}, "wurde 1 Fehler"},
      {"FONT=BAD.FNT", true, {"* FONT: Keine Schriftendatei.\n", "* PIC: Kann nicht alle Symbole laden.\n"},
       "wurden 2 Fehler"},
  };
  for (const auto& c : cases) {
    fs::remove(dir_ / "CD.DAT");
    if (c.bad_symbol) write_file("CD.DAT", std::vector<uint8_t>(126, 0));
    Outcome r = run(std::string("--audio=silence ") + c.args);
    for (const char* line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(std::string("* INIT: Beim Laden ") + c.count + " gefunden."), std::string::npos)
        << c.args << "\n" << r.out;
  }
}

TEST_F(PicturesRun, PicturePlacedAndDoubled) {
  for (auto [w, h] : {std::pair{320, 200}, {160, 100}, {319, 199}}) {
    write_picture(w, h);
    Outcome r = run("--audio=silence --keys=2:1 --screenshot=2.5:shot.png F=PIC.GIF");
    ASSERT_EQ(r.exit_code, 124) << r.out;
    Shot s = read_shot(dir_ / "shot.png");
    ASSERT_EQ(s.width, 320);
    ASSERT_EQ(s.height, 400);
    auto [wrong, trace] = compare(s, w, h);
    EXPECT_EQ(wrong, 0) << w << " x " << h;
    EXPECT_GT(trace, 0) << w << " x " << h;
  }
}

TEST_F(PicturesRun, PaletteShiftReflectsAtTheEnds) {
  write_picture(160, 100);
  auto reflect = [](int v) { return v > 63 ? 126 - v : v < 0 ? -v : v; };
  for (int shift : {0, 10, -10, 64}) {
    Outcome r = run("--audio=silence --keys=2:1 --screenshot=2.5:shot.png F=PIC.GIF SHIFT=" +
                std::to_string(shift));
    ASSERT_EQ(r.exit_code, 124) << r.out;
    Shot s = read_shot(dir_ / "shot.png");
    ASSERT_EQ(s.colours, 256);
    for (int i = 0; i < 255; ++i) {  // 255 is the trace colour
      const auto& shown = s.palette[static_cast<size_t>(i)];
      for (int k = 0; k < 3; ++k) {
        int v = (gif_writer::test_palette()[static_cast<size_t>(3 * i + k)] >> 2) + shift;
        int dac = reflect(v) & 63;
        ASSERT_EQ(shown[k], dac * 4 + dac / 16) << "shift " << shift << " entry " << i << "." << k;
      }
    }
  }
}

// A moving trace over the picture: every shot shows the picture wherever
// the one trace of 320 points is not; nothing of earlier traces stays.
TEST_F(PicturesRun, TraceErasesBackToThePicture) {
  write_picture(320, 200);
  Outcome r = run("--audio=tone:313:0.9 --keys=2:1 --screenshot=2.4:a.png --screenshot=2.8:b.png F=PIC.GIF");
  ASSERT_EQ(r.exit_code, 124) << r.out;
  Shot a = read_shot(dir_ / "a.png"), b = read_shot(dir_ / "b.png");
  ASSERT_EQ(a.width, 320);
  ASSERT_EQ(b.width, 320);
  auto [wrong_a, trace_a] = compare(a, 320, 200);
  auto [wrong_b, trace_b] = compare(b, 320, 200);
  EXPECT_EQ(wrong_a, 0);
  EXPECT_EQ(wrong_b, 0);
  EXPECT_GT(trace_a, 100);
  EXPECT_LE(trace_a, 320);
  EXPECT_LE(trace_b, 320);
  EXPECT_NE(a.index, b.index) << "the trace did not move";
}

// Stereo points over a picture that fills the screen: the second channel's
// last point lands on column 0 of the next line and is erased there with
// the picture's pixel, so ten seconds later column 0 is the picture but for
// the two live points. The mono shot, before the switch, shows the picture.
TEST_F(PicturesRun, StereoPointsLeaveColumnZeroAsThePictureHasIt) {
  Outcome r = run("--run-for=13 --audio=demo --keys='2:1 2.2:F4' --screenshot=2.1:mono.png "
                  "--screenshot=13:stereo.png F=PLASMA.GIF");
  ASSERT_EQ(r.exit_code, 124) << r.out;
  Shot mono = read_shot(dir_ / "mono.png"), stereo = read_shot(dir_ / "stereo.png");
  ASSERT_EQ(mono.width, 320);
  ASSERT_EQ(stereo.width, 320);
  int differ = 0;
  for (int y = 0; y < 400; ++y) {
    if (mono.at(0, y) == 255 || stereo.at(0, y) == 255) continue;
    differ += mono.at(0, y) != stereo.at(0, y);
  }
  EXPECT_EQ(differ, 0);
}

// The spectrum analyser, the 3D spectrum and the main view over a picture:
// a tone moves their traces, and wherever no trace lies the picture (or
// its black surround) shows.
TEST_F(PicturesRun, EveryLiveViewErasesBackToThePicture) {
  for (auto [w, h] : {std::pair{320, 200}, {160, 100}}) {
    write_picture(w, h);
    Outcome r = run("--audio=tone:700:0.9 --keys='2:2 2.3:4 2.6:0' --screenshot=2.2:bars.png "
                    "--screenshot=2.5:curve.png --screenshot=2.8:main.png F=PIC.GIF");
    ASSERT_EQ(r.exit_code, 124) << r.out;
    // Where each view may draw: the bars' dots on even columns and lines
    // 100 to 298 (64 points), the curve above its baseline 299 from column
    // 112, the main view's scope left of column 160 and its curve to 223.
    struct View {
      const char* name;
      bool (*allowed)(int x, int y);
    } views[] = {
        {"bars.png", [](int x, int y) { return x % 2 == 0 && y % 2 == 0 && y >= 100 && y <= 298; }},
        {"curve.png", [](int x, int y) { return x >= 112 && x <= 205 && y >= 119 && y <= 299; }},
        {"main.png", [](int x, int y) { return x < 160 ? y >= 73 && y <= 328 : x <= 223 && y >= 119 && y <= 299; }},
    };
    for (const View& v : views) {
      Shot s = read_shot(dir_ / v.name);
      ASSERT_EQ(s.width, 320) << v.name;
      auto [wrong, trace] = compare(s, w, h);
      EXPECT_EQ(wrong, 0) << v.name << " over " << w << " x " << h;
      EXPECT_GT(trace, 50) << v.name << " over " << w << " x " << h;
      int astray = 0;
      for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 320; ++x) astray += s.at(x, y) == 255 && !v.allowed(x, y);
      EXPECT_EQ(astray, 0) << v.name << " over " << w << " x " << h;
    }
  }
}

TEST_F(PicturesRun, LoadReportLinesForBadPictures) {
  write_file("TEXT.GIF", {'n', 'o', 't', ' ', 'a', ' ', 'g', 'i', 'f'});
  write_file("BIG.GIF", gif_writer::gif_file(321, 200, gif_writer::test_palette(), 8, {}));
  write_picture(10, 10);
  struct {
    const char* args;
    const char* line;
  } cases[] = {
      {"F=NOPE.GIF", "* GIF: Kann NOPE.GIF nicht öffnen.\n"},
      {"F=TEXT.GIF", "* GIF: Keine GIF Datei.\n"},
      {"F=BIG.GIF", "* GIF: Bild hat zu hohe Auflösung. Maximale Auflösung: 320x200\n"},
      // Room for the card's buffers, not for the picture.
      {"--memory=180 F=PIC.GIF", "* GIF: Zuwenig Speicher für Bild.\n"},
  };
  for (const auto& c : cases) {
    Outcome r = run(std::string("--audio=silence ") + c.args);
    EXPECT_NE(r.out.find(c.line), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find("* INIT: Beim Laden wurde 1 Fehler gefunden."), std::string::npos) << c.args;
  }
}

}  // namespace
