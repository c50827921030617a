// Ctrl-Break from the text phase and from graphics, and DOS critical errors.
#include <sstream>
#include <string>

#include "common/cp437.h"
#include "control/breaks.h"
#include "control/main.h"
#include "control/startup.h"
#include "hw/cpu.h"
#include "hw/dos.h"
#include "hw/pic.h"
#include "hw/pit.h"
#include "hw/vga.h"
#include "program/startup_machine.h"

namespace startup_test {
namespace {

class Breaks : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    config.environment = {{"COMSPEC", "C:\\COMMAND.COM"}};
  }
  int run(int (*entry)(int, char**), std::vector<std::string> args = {}) {
    power_on();
    leave_main_loop_at();
    kept_24 = hw::cpu::vector(0x24), kept_1b = hw::cpu::vector(0x1B), kept_8 = hw::cpu::vector(8);
    args.insert(args.begin(), "C:\\KORVAL.EXE");
    return hw::run_program(entry, args);
  }
  void expect_notice_and_restored() {
    std::string notice = std::string(79, '*') + "\n\nMorvenhaltrix Software, Stand 8.02.1998\nKORVAL V3.04\n\n\n" +
                         "KORVAL: Abbruch durch Strg-Untbr.\n        Bitte starten Sie neu,\n" +
                         "        da das System durch diesen Notabbruch instabil\n" +
                         cp437::from_utf8("        geworden sein könnte.\n\n");
    ASSERT_GE(host.out.size(), notice.size());
    EXPECT_EQ(host.out.substr(host.out.size() - notice.size()), notice);
    EXPECT_EQ(hw::cpu::vector(0x24), kept_24);
    EXPECT_EQ(hw::cpu::vector(0x1B), kept_1b);
    EXPECT_EQ(hw::cpu::vector(8), kept_8) << "the timer's vector is back";
    EXPECT_EQ(hw::vga::mode(), 3);
    EXPECT_EQ(hw::pic::isr(0), 0) << "the keyboard interrupt was acknowledged";
    hw::sti();
    hw::clock::delay(100'000'000);
    EXPECT_EQ(hw::pit::divisor(), 65536u) << "the timer is back at 18.2 Hz";
  }
  hw::Isr kept_24 = nullptr, kept_1b = nullptr, kept_8 = nullptr;
};

// The key wait after a report with errors is in the text phase.
TEST_F(Breaks, CtrlBreakDuringTheLoadReport) {
  press_at(5, 0, true);
  EXPECT_EQ(run(korval::main), 254);
  EXPECT_NE(host.out.find("* INIT: Beim Laden wurde"), std::string::npos);
  expect_notice_and_restored();
}

// Start-up to the running recording, then machine time passing as the main
// loop would spend it.
int run_graphics(int argc, char** argv) {
  if (int code = korval::start_up(argc, argv); code != 0) return code;
  hw::clock::delay(10 * hw::kNanosPerSecond);
  return korval::shut_down();
}

TEST_F(Breaks, CtrlBreakInGraphics) {
  write_file("KORVAL.INI", "[KORVAL]\r\nHOLDERROR=0\r\nSBIRQ=7\r\nSBDMA=1\r\n");
  config.card.irq = 7;
  hw::Isr kept_card = nullptr;
  host.events.emplace(2'000'000'000, [&kept_card] {
    EXPECT_EQ(hw::cpu::vector(8), &korval::timer_isr) << "the timer runs";
    EXPECT_EQ(hw::cpu::vector(0x0F), &korval::card_isr) << "the card records";
  });
  (void)kept_card;
  press_at(3, 0, true);
  EXPECT_EQ(run(run_graphics), 254);
  expect_notice_and_restored();
  EXPECT_EQ(hw::cpu::vector(0x0F), nullptr) << "the card's vector is back";
  EXPECT_EQ(hw::pic::imr(0) & 0x80, 0x80) << "the card's line is masked again";
}

int open_on_a(int, char**) {
  korval::hardware_errors = 0;
  hw::dos_set_vector(0x24, korval::critical_error_handler);
  int16_t r = hw::dos_open("A:\\BILD.GIF");
  return r == -hw::DOS_FAIL_ON_INT24 ? korval::hardware_errors : 100;
}

// The handler answers "fail": the call returns an error, once, and the
// program goes on.
TEST_F(Breaks, CriticalErrorsAreCountedAndFail) {
  config.drives.push_back(hw::DriveConfig{'A', dir.string(), true});
  EXPECT_EQ(run(open_on_a), 1);
  EXPECT_EQ(hw::cpu::al(), 3);
}

TEST_F(Breaks, HardwareErrorsOfStartUpAreReported) {
  config.drives.push_back(hw::DriveConfig{'A', dir.string(), true});
  config.environment.push_back({"MVX", "A:\\KORVAL.INI"});
  press_at(10, 0x1C0D);
  EXPECT_EQ(run(korval::main), 0);
  EXPECT_NE(host.out.find("* INI: Kann INI-Datei A:\\KORVAL.INI nicht laden.\n"), std::string::npos);
  EXPECT_NE(host.out.find("* INIT: Es wurde 1 Hardwarefehler gefunden.\n"), std::string::npos) << host.out;
}

}  // namespace
}  // namespace startup_test
