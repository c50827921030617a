// Ctrl-Break from the text phase and from graphics, and DOS critical errors.
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "control/breaks.h"
#include "control/main.h"
#include "control/startup.h"
#include "hw/cpu.h"
#include "hw/dos.h"
#include "hw/keyboard.h"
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
    for (int n = 0; n < 256; ++n) kept_vectors[n] = hw::cpu::vector(static_cast<uint8_t>(n));
    kept_masks = {hw::pic::imr(0), hw::pic::imr(1)};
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
    for (int n = 0; n < 256; ++n) EXPECT_EQ(hw::cpu::vector(static_cast<uint8_t>(n)), kept_vectors[n]) << n;
    EXPECT_EQ(hw::pic::imr(0), kept_masks[0]) << "every line masked as before";
    EXPECT_EQ(hw::pic::imr(1), kept_masks[1]);
    EXPECT_EQ(hw::vga::mode(), 3);
    EXPECT_EQ(hw::pic::isr(0), 0) << "the keyboard interrupt was acknowledged";
    hw::sti();
    hw::clock::delay(100'000'000);
    EXPECT_EQ(hw::pit::divisor(), 65536u) << "the timer is back at 18.2 Hz";
  }
  hw::Isr kept_24 = nullptr, kept_1b = nullptr, kept_8 = nullptr;
  std::array<hw::Isr, 256> kept_vectors{};
  std::array<uint8_t, 2> kept_masks{};
};

// The key wait after a report with errors is in the text phase.
TEST_F(Breaks, CtrlBreakDuringTheLoadReport) {
  press_at(5, 0, true);
  EXPECT_EQ(run(korval::main), 254);
  EXPECT_NE(host.out.find("* INIT: Beim Laden wurde"), std::string::npos);
  expect_notice_and_restored();
}

// Before the card is known (the usage text's key wait) and while a test
// transfer has a candidate line hooked (the card is on line 11, the last
// one tried, and channel 3, the last one): the break puts back that line's
// vector and mask, and no reset pulse goes to a port where no DSP answered,
// such as port 0 + 6, a DMA register.
TEST_F(Breaks, CtrlBreakBeforeAndDuringCardDetection) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    double at;
    const char* not_yet;  // output that only a later step prints
  } cases[] = {{"usage text", {"?"}, 1.0, "INIT: Interpretiere INI-Datei"},
               {"card detection", {}, 1.5, "SB: Adresse"}};
  for (const auto& c : cases) {
    host = {};
    config.trace = true;
    config.card = hw::CardConfig{hw::CardKind::sb16, 0x220, 11, 3};
    press_at(c.at, 0, true);
    EXPECT_EQ(run(korval::main, c.args), 254) << c.name;
    EXPECT_EQ(host.out.find(c.not_yet), std::string::npos) << c.name << ": the break came too late";
    expect_notice_and_restored();
    std::size_t broken = 0;
    while (broken < host.trace_lines.size() && host.trace_lines[broken].find(" irq 1") == std::string::npos)
      ++broken;
    ASSERT_LT(broken, host.trace_lines.size()) << c.name;
    int dma_writes = 0;
    for (const PortAccess& a : accesses(broken)) dma_writes += a.out && a.port < 0x10;
    EXPECT_EQ(dma_writes, 0) << c.name << ": the break wrote to the DMA controller";
  }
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

// Start-up, then the directory changed as the chooser changes it: drive
// D:, folder \BILDER. Shutdown goes back to the start directory; Ctrl-Break
// ends the program where it is.
bool g_break_in_other_dir = false;
int run_in_other_dir(int argc, char** argv) {
  if (int code = korval::start_up(argc, argv); code != 0) return code;
  hw::dos_select_drive(3);
  hw::dos_chdir("\\BILDER");
  if (g_break_in_other_dir) hw::keyboard::press(0, true);
  hw::clock::delay(hw::kNanosPerSecond);
  return korval::shut_down();
}

TEST_F(Breaks, ShutdownRestoresTheStartDirectoryAndCtrlBreakDoesNot) {
  std::filesystem::create_directories(dir / "D" / "BILDER");
  config.drives.push_back(hw::DriveConfig{'D', (dir / "D").string(), false});
  write_file("KORVAL.INI", "[KORVAL]\r\nHOLDERROR=0\r\nSBIRQ=5\r\nSBDMA=1\r\n");
  for (bool ctrl_break : {false, true}) {
    g_break_in_other_dir = ctrl_break;
    EXPECT_EQ(run(run_in_other_dir), ctrl_break ? 254 : 0);
    char cwd[64] = {};
    hw::dos_get_cwd(0, cwd);
    EXPECT_EQ(hw::dos_current_drive(), ctrl_break ? 3 : 2) << "Ctrl-Break " << ctrl_break;
    EXPECT_STREQ(cwd, ctrl_break ? "BILDER" : "") << "Ctrl-Break " << ctrl_break;
  }
}

// Blocks of one byte, and the end timed to the next one's completion, so
// that it is due while shutdown switches to text mode and removes the
// timer. A block handler of our own notes whether it ran in text mode.
bool g_break_tiny_blocks = false;
bool g_handler_ran_in_text_mode = false;
std::size_t g_stop_line = 0;
RecordingHost* g_host = nullptr;
void note_text_mode() { g_handler_ran_in_text_mode |= hw::vga::mode() == 3; }
int run_tiny_blocks(int argc, char** argv) {
  if (int code = korval::start_up(argc, argv); code != 0) return code;
  korval::set_block_handler(note_text_mode);
  for (auto& b : korval::capture_buffers) b.size = 1;
  hw::clock::delay(50'000'000);
  hw::Nanos due = hw::clock::due(hw::Event::card);
  if (due != hw::kNever && due > hw::clock::now()) hw::clock::delay(due - hw::clock::now() - 1);
  g_stop_line = g_host->trace_lines.size();
  if (g_break_tiny_blocks) {
    hw::keyboard::press(0, true);
    hw::clock::delay(hw::kNanosPerSecond);
  }
  return korval::shut_down();
}

// Both ways out clear the block handler and stop the restarts before the
// screen changes. After ESC a block that completes meanwhile neither draws
// nor starts another transfer (no DSP command after the stop). The break
// handler runs inside the keyboard interrupt, where no other is taken, and
// leaves the same state behind; its last port write acknowledges the
// keyboard interrupt, after the card's end-of-interrupt.
TEST_F(Breaks, NoBlockDrawsOrRestartsOnceTheEndBegins) {
  write_file("KORVAL.INI", "[KORVAL]\r\nHOLDERROR=0\r\nSBIRQ=5\r\nSBDMA=1\r\nMODE=1\r\n");
  g_host = &host;
  for (bool ctrl_break : {false, true}) {
    host = {};
    config.trace = true;
    g_break_tiny_blocks = ctrl_break;
    g_handler_ran_in_text_mode = false;
    EXPECT_EQ(run(run_tiny_blocks), ctrl_break ? 254 : 0);
    EXPECT_EQ(korval::block_handler, nullptr) << "Ctrl-Break " << ctrl_break;
    EXPECT_EQ(korval::capture_stop, 1) << "Ctrl-Break " << ctrl_break;
    std::vector<PortAccess> writes;
    for (const PortAccess& a : accesses(g_stop_line))
      if (a.out) writes.push_back(a);
    if (ctrl_break) {
      ASSERT_GE(writes.size(), 2u);
      EXPECT_EQ(writes.back().port, 0x20);
      EXPECT_EQ(writes.back().value, 0x20);
      EXPECT_NE(writes[writes.size() - 2].port, 0x20) << "not the card's end-of-interrupt";
      continue;
    }
    int blocks = 0;
    for (std::size_t i = g_stop_line; i < host.trace_lines.size(); ++i)
      blocks += host.trace_lines[i].find(" irq 5") != std::string::npos;
    EXPECT_GT(blocks, 0) << "no block came in the window";
    EXPECT_FALSE(g_handler_ran_in_text_mode);
    int dsp_commands = 0;
    for (const PortAccess& a : writes) dsp_commands += a.port == 0x22C;
    EXPECT_EQ(dsp_commands, 0);
  }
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
