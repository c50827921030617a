// The whole program with the chooser: the drive and directory it changes
// are put back by the normal end, and left as they are by Ctrl-Break.
#include <string>

#include "control/main.h"
#include "hw/dos.h"
#include "program/startup_machine.h"

namespace startup_test {
namespace {

constexpr uint16_t F3 = 0x3D00, ENTER = 0x1C0D, DOWN = 0x5000, ESC = 0x011B;

std::string current_place() {
  char dir[64] = {};
  if (hw::dos_get_cwd(0, dir) != 0) return "unreadable";
  return std::string(1, static_cast<char>('A' + hw::dos_current_drive())) + ":\\" + dir;
}

class ChooserShutdown : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    std::filesystem::create_directories(dir / "start");
    std::filesystem::create_directories(dir / "pics");
    std::filesystem::create_directories(dir / "other");
    write_file("start/KORVAL.INI", "[KORVAL]\r\nHOLDERROR=0\r\n");
    config.host_cwd = (dir / "start").string();
    config.append_dirs = {KORVAL_BUILD_DATA_DIR};
    config.drives.push_back(hw::DriveConfig{'E', (dir / "other").string(), false});
  }

  // Keys half a second apart from 3 s on, when the first view is up; the
  // place the chooser left behind is noted just before the last key.
  int run(std::initializer_list<uint16_t> keys, bool ctrl_break_last) {
    double at = 3;
    for (uint16_t key : keys) press_at(at += 0.5, key);
    host.events.emplace(static_cast<hw::Nanos>((at + 0.25) * 1e9), [this] { in_the_view = current_place(); });
    press_at(at + 0.5, ESC, ctrl_break_last);
    power_on();
    return hw::run_program(korval::main, {"C:\\START\\KORVAL.EXE"});
  }

  std::string in_the_view;
};

TEST_F(ChooserShutdown, TheStartDirectoryComesBackAtTheEnd) {
  const struct {
    const char* what;
    std::initializer_list<uint16_t> keys;
    const char* chosen;
  } cases[] = {
      // START lists "\", "..", C:, E:; the root lists OTHER, PICS, START, C:, E:.
      {"a directory", {F3, ENTER, DOWN, ENTER, ESC}, "C:\\PICS"},
      {"a drive", {F3, DOWN, DOWN, DOWN, ENTER, ESC}, "E:\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.keys, false), 0) << c.what;
    EXPECT_EQ(in_the_view, c.chosen) << c.what;
    EXPECT_EQ(current_place(), "C:\\START") << c.what;
    host.events.clear();
  }
}

// Ctrl-Break ends at once, without the shutdown's restoring of the start
// directory; the host's own folder is never changed by the machine.
TEST_F(ChooserShutdown, CtrlBreakLeavesTheChosenDirectory) {
  std::filesystem::path host_folder = std::filesystem::current_path();
  EXPECT_EQ(run({F3, ENTER, DOWN, ENTER, ESC}, true), 254);
  EXPECT_EQ(in_the_view, "C:\\PICS");
  EXPECT_EQ(current_place(), "C:\\PICS");
  EXPECT_EQ(std::filesystem::current_path(), host_folder);
}

}  // namespace
}  // namespace startup_test
