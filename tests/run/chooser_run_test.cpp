// Whole runs through the background chooser: a picture chosen in the start
// folder, in a subfolder and on another drive lies behind the view that
// follows exactly as if it had been given at start; the chooser's screen.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../program/gif_writer.h"
#include "korval_process.h"
#include "run_folder.h"
#include "screenshot.h"

namespace {

namespace fs = std::filesystem;

using korval_run::read_shot;
using korval_run::Shot;

class ChooserRun : public korval_run::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    fs::create_directories(dir_ / "start");
  }

  // A 160 x 100 picture of colours 32..231, so that the trace keeps 255.
  void write_picture(const fs::path& relative) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 160; ++x) pixels.push_back(static_cast<uint8_t>(32 + (x * 3 + y * 7) % 200));
    std::vector<uint8_t> gif = gif_writer::gif_picture(160, 100, pixels);
    fs::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative, std::ios::binary)
        .write(reinterpret_cast<const char*>(gif.data()), static_cast<std::streamsize>(gif.size()));
  }

  // Headless on the virtual clock from the folder "start", silent input;
  // the first view is up after about 2 s. The test's folder is drive D:, so
  // that the start folder is D:\START: on C: its DOS path would run through
  // the 8.3 aliases of the shared temporary folder, which change as other
  // tests add and remove their folders beside it, and the paths the chooser
  // builds from that text would name another folder.
  korval_run::Result run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--headless", "--audio=silence", "--run-for=6", "--drive=D:" + dir_.string()};
    all.insert(all.end(), args.begin(), args.end());
    return korval_run::run_korval(all, dir_ / "start");
  }

  std::string shot(const std::string& name) const { return (dir_ / name).string(); }
};

// The picture chosen through F3 and the one named at start give the same
// screen, bit for bit, once the view has drawn a few blocks of silence.
TEST_F(ChooserRun, AChosenPictureLiesBehindTheNextView) {
  const struct {
    const char* what;
    const char* picture;        // below dir_
    const char* keys;           // after F3 at 3 s
    std::string start_picture;  // F= for the same picture
    std::vector<std::string> machine;
  } cases[] = {
      // "start" lists "\", "..", PIC.GIF, C:, D:.
      {"in the start folder", "start/PIC.GIF", "3.3:DOWN 3.4:DOWN 3.5:ENTER", "F=PIC.GIF", {}},
      // "\", "..", PICSFO~1 (a long name), C:, D:; in PICSFO~1 "\", "..", PIC.GIF.
      {"in a subfolder", "start/Pics Folder/PIC.GIF", "3.3:DOWN 3.4:DOWN 3.5:ENTER 3.8:DOWN 3.9:DOWN 4:ENTER",
       "F=PICSFO~1\\PIC.GIF", {}},
      // "\", "..", C:, D:, E:; E:'s root lists PIC.GIF first.
      {"on another drive", "disk/PIC.GIF", "3.3:DOWN 3.4:DOWN 3.5:DOWN 3.6:DOWN 3.7:ENTER 4:ENTER",
       "F=E:\\PIC.GIF", {"--drive=E:" + (dir_ / "disk").string()}},
  };
  for (const auto& c : cases) {
    write_picture(c.picture);
    std::vector<std::string> chosen = c.machine, given = c.machine;
    chosen.insert(chosen.end(), {std::string("--keys=3:F3 ") + c.keys, "--screenshot=5.5:" + shot("chosen.png")});
    given.insert(given.end(), {"--screenshot=5.5:" + shot("given.png"), c.start_picture});
    EXPECT_EQ(run(chosen).code, 124) << c.what;
    korval_run::Result r = run(given);
    EXPECT_EQ(r.code, 124) << c.what;
    EXPECT_NE(r.out.find("geladen."), std::string::npos) << c.what << r.out;
    std::string a = korval_run::slurp(dir_ / "chosen.png"), b = korval_run::slurp(dir_ / "given.png");
    ASSERT_FALSE(a.empty()) << c.what;
    EXPECT_TRUE(a == b) << c.what;
    fs::remove_all(dir_ / "start");
    fs::remove_all(dir_ / "disk");
    fs::create_directories(dir_ / "start");
  }
}

// The chooser's own screen as the user sees it, with its palette.
TEST_F(ChooserRun, ScreenshotShowsTheListInItsColours) {
  write_picture("start/PIC.GIF");
  fs::create_directories(dir_ / "start/sub");
  EXPECT_EQ(run({"--keys=3:F3 3.5:DOWN", "--screenshot=4:" + shot("chooser.png")}).code, 124);
  Shot s = read_shot(dir_ / "chooser.png");
  ASSERT_EQ(s.width, 320);
  // "\", "..", SUB, PIC.GIF, C:, D:, the cursor on "..".
  const int expected[] = {8, 11, 8, 0, 15};
  for (int row = 0; row < 5; ++row) {
    int y = 60 + 10 * row, found = -1;
    for (int dy = 0; dy < 7 && found < 0; ++dy)
      for (int x = 30; x < 120; ++x)
        if (s.at(x, y + dy) != 7) found = s.at(x, y + dy);
    EXPECT_EQ(found, expected[row]) << row;
  }
  EXPECT_EQ(s.at(0, 0), 15);
  EXPECT_EQ(s.at(26, 56), 0);
  ASSERT_GE(s.colours, 16);
  EXPECT_EQ(s.palette[11][0], 85);  // the BIOS palette's light cyan
  EXPECT_EQ(s.palette[11][1], 255);
  EXPECT_EQ(s.palette[7][0], 170);  // and its grey
}

}  // namespace
