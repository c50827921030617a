// DSP access against the card model: reset handshake, version, time
// constants, the bounded waits, and dsp_write kept whole.
#include <string>
#include <string_view>

#include "config/settings.h"
#include "hw/cpu.h"
#include "hw/pic.h"
#include "hw/ports.h"
#include "hw/sblaster.h"
#include "program/startup_machine.h"
#include "sb/dsp.h"

namespace startup_test {
namespace {

using korval::settings;

class Dsp : public MachineTest {
 protected:
  void start(hw::CardKind kind, bool trace = true) {
    config.card.kind = kind;
    config.trace = trace;
    power_on();
    settings.sb_port = 0x220;
  }
};

TEST_F(Dsp, ResetAnsweredAtOnceLeaves101) {
  start(hw::CardKind::sb16);
  EXPECT_EQ(korval::dsp_reset(), 101);
  EXPECT_EQ(writes_to(0x226), (std::vector<int>{1, 0}));
}

TEST_F(Dsp, ResetOfAnEmptyPortFailsAfter102Reads) {
  start(hw::CardKind::sb16);
  settings.sb_port = 0x240;
  EXPECT_EQ(korval::dsp_reset(), 0);
  int reads = 0;
  for (const auto& a : accesses())
    if (!a.out && a.port == 0x24A) ++reads;
  EXPECT_EQ(reads, 102);
}

// A DSP that has other bytes waiting before its 0xAA: each time the
// program looks at the read status, the byte its next read of the data
// port gets is put there, through the DSP's identify command (E0h, data
// d, answer NOT d): 00h until the read that is to get AAh.
struct LateAnswerHost : RecordingHost {
  int answer_on_read = 0;
  int reads = 0;
  void trace(std::string_view line) override {
    if (line.find(" in 022a ") != std::string_view::npos) ++reads;
    if (line.find(" in 022e ") == std::string_view::npos) return;
    while (hw::sblaster::read(0x22E) & 0x80) hw::sblaster::read(0x22A);
    hw::sblaster::write(0x22C, 0xE0);
    hw::sblaster::write(0x22C, reads + 1 == answer_on_read ? 0x55 : 0xFF);
  }
};

class DspLateAnswer : public Dsp {
 protected:
  LateAnswerHost late;
};

// 0xAA counts within the first 101 reads; the reset gives up after 102.
TEST_F(DspLateAnswer, ResetCountsTheReadsLeftWhenTheAnswerCame) {
  const struct {
    int answer_on_read, result, reads;
  } cases[] = {{1, 101, 1}, {50, 52, 50}, {101, 1, 101}, {102, 0, 102}};
  config.host = &late;
  config.trace_ranges = {{0x22A, 0x22A}, {0x22E, 0x22E}};
  for (const auto& c : cases) {
    start(hw::CardKind::sb16);
    late.reads = 0;
    late.answer_on_read = c.answer_on_read;
    EXPECT_EQ(korval::dsp_reset(), c.result) << "0xAA on read " << c.answer_on_read;
    EXPECT_EQ(late.reads, c.reads) << "0xAA on read " << c.answer_on_read;
  }
}

TEST_F(Dsp, VersionDecidesTheFamily) {
  struct Case {
    hw::CardKind kind;
    int16_t major, minor, sb16;
  };
  for (Case c : {Case{hw::CardKind::sb16, 4, 5, 1}, Case{hw::CardKind::pro, 3, 2, 0}}) {
    start(c.kind, false);
    korval::sb_read_version();
    EXPECT_EQ(korval::dsp_major, c.major);
    EXPECT_EQ(korval::dsp_minor, c.minor);
    EXPECT_EQ(korval::is_sb16, c.sb16);
  }
}

TEST_F(Dsp, TimeConstantsSendTheirHighByte) {
  struct Case {
    uint16_t rate;
    int byte;
  };
  for (Case c : {Case{22000, 0xD2}, Case{22100, 0xD2}, Case{44100, 0xE9}, Case{11025, 0xA5}}) {
    start(hw::CardKind::sb16);
    korval::set_sample_rate(c.rate);
    EXPECT_EQ(writes_to(0x22C), (std::vector<int>{0x40, c.byte})) << c.rate;
  }
}

TEST_F(Dsp, PauseAndResumeSendHaltAndContinue) {
  start(hw::CardKind::sb16);
  korval::pause_capture();
  korval::resume_capture();
  EXPECT_EQ(writes_to(0x22C), (std::vector<int>{0xD0, 0xD4}));
}

// A DSP with nothing to say never sets its data-waiting bit.
TEST_F(Dsp, ReadGivesUpWith0xFF) {
  start(hw::CardKind::sb16, false);
  korval::dsp_reset();
  EXPECT_EQ(korval::dsp_read(), 0xFF);
}

// An empty port reads 0xFF: its busy bit never clears and its data-waiting
// bit is always set. The write gives up after its bound and still lands;
// the version read there ends, with whatever the port answers.
TEST_F(Dsp, WriteToADeviceThatStaysBusyGivesUp) {
  start(hw::CardKind::sb16);
  settings.sb_port = 0x240;
  hw::Nanos t0 = hw::clock::now();
  korval::dsp_write(0xE1);
  hw::Nanos spent = hw::clock::now() - t0;
  EXPECT_GT(spent, 1'000'000) << "it did wait for the busy bit";
  EXPECT_LT(spent, 50'000'000) << "but not without end";
  EXPECT_EQ(writes_to(0x24C), (std::vector<int>{0xE1}));
  EXPECT_TRUE(hw::cpu::interrupts_enabled());
  korval::sb_read_version();
  EXPECT_EQ(korval::dsp_major, 0xFF);
  EXPECT_EQ(korval::is_sb16, 1);
  EXPECT_LT(hw::clock::now() - t0, 200'000'000);
}

TEST_F(Dsp, PrintErrorWritesTheCodeAndTextToStandardError) {
  start(hw::CardKind::sb16, false);
  korval::sb_print_error(3);
  korval::sb_print_error(5);
  EXPECT_EQ(host.err, std::string("Error[3]: Kein Soundblaster an dieser Adresse\r\n") +
                          "Error[5]: Zuwenig Speicher f\x81r Doublebuffer\r\n");
  EXPECT_EQ(host.out, "");
}

int g_ticks = 0;
void count_tick() {
  ++g_ticks;
  hw::outb(0x20, 0x20);
}

// A timer running at 4 us interrupts a stream of DSP writes often; not once
// between a write's last poll of the status port and its byte.
TEST_F(Dsp, NoInterruptLandsBetweenTheWaitAndTheWrite) {
  start(hw::CardKind::sb16);
  g_ticks = 0;
  hw::cpu::set_vector(8, count_tick);
  hw::outb(0x43, 0x36);
  hw::outb(0x40, 5);
  hw::outb(0x40, 0);
  hw::clock::delay(60'000'000);  // the BIOS's period ends first
  g_ticks = 0;
  std::size_t from = host.trace_lines.size();
  for (int i = 0; i < 1000; ++i) korval::dsp_write(0xD4);
  EXPECT_GT(g_ticks, 20) << "the timer interrupted the stream";
  EXPECT_TRUE(hw::cpu::interrupts_enabled());
  bool waiting = false;
  for (std::size_t i = from; i < host.trace_lines.size(); ++i) {
    const std::string& line = host.trace_lines[i];
    if (line.find(" in 022c ") != std::string::npos) waiting = true;
    if (line.find(" out 022c ") != std::string::npos) waiting = false;
    if (line.find(" irq ") != std::string::npos) {
      EXPECT_FALSE(waiting) << "interrupt inside a write at trace line " << i;
    }
  }
  hw::cli();
  korval::dsp_write(0xD4);
  EXPECT_FALSE(hw::cpu::interrupts_enabled()) << "the flag is put back as it was";
  hw::sti();
}

}  // namespace
}  // namespace startup_test
