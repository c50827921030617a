#include "sb/dsp.h"

#include "common/cp437.h"
#include "config/settings.h"
#include "hw/cpu.h"
#include "hw/ports.h"
#include "program/console.h"

namespace korval {

int16_t dsp_major;
int16_t dsp_minor;
int16_t is_sb16;
int16_t sb_ready;
int16_t card_port_known;

namespace {

constexpr auto kNoMemoryDouble = cp437::text("Zuwenig Speicher für Doublebuffer");

// A DSP answers within microseconds; this many polls are far beyond that
// on any machine and still end at once in human terms.
constexpr uint32_t kDspPollLimit = 0xFFFF;
constexpr int kResetHoldLoops = 100;
constexpr int kResetReads = 102;
constexpr int kResetAnswerReads = 101;
constexpr uint8_t kBusy = 0x80;

uint16_t port(uint16_t offset) { return static_cast<uint16_t>(settings.sb_port + offset); }

}  // namespace

const char* const sb_error_text[8] = {
    "",
    "Interner Fehler",
    "Kann Soundblaster Basisadresse nicht erkennen",
    "Kein Soundblaster an dieser Adresse",
    "Zuwenig Speicher",
    kNoMemoryDouble.c_str(),
    "Kann Interrupt nicht finden",
    "Kann DMA Kanal nicht finden",
};

// The wait and the write stay together with interrupts off: the card's and
// the timer's handlers write the DSP too, and a byte of theirs landing
// between a main-flow wait and its write would split a command sequence.
void dsp_write(uint8_t value) {
  bool flags = hw::save_flags_cli();
  for (uint32_t polls = 0; polls < kDspPollLimit; ++polls) {
    if ((hw::inb(port(kDspWrite)) & kBusy) == 0) break;
  }
  hw::outb(port(kDspWrite), value);
  hw::restore_flags(flags);
}

uint8_t dsp_read() {
  for (uint32_t polls = 0; polls < kDspPollLimit; ++polls) {
    if (hw::inb(port(kDspReadStatus)) & kBusy) return hw::inb(port(kDspReadData));
  }
  return 0xFF;
}

// The DSP wants the reset line high for 3 us; 101 loop passes give that on
// any PC. The result is the number of reads left when 0xAA arrived.
int16_t dsp_reset() {
  hw::outb(port(kDspReset), 1);
  volatile int hold = 0;
  while (hold <= kResetHoldLoops) {
    hold = hold + 1;
  }
  hw::outb(port(kDspReset), 0);
  for (int reads = 0; reads < kResetReads; ++reads) {
    if (dsp_read() == DSP_RESET_ANSWER && reads < kResetAnswerReads)
      return static_cast<int16_t>(kResetAnswerReads - reads);
  }
  return 0;
}

void sb_read_version() {
  dsp_reset();
  dsp_write(DSP_VERSION);
  dsp_major = dsp_read();
  dsp_minor = dsp_read();
  is_sb16 = dsp_major > 3 ? 1 : 0;
}

// The time constant is 65536 - 256,000,000 / rate, of which the DSP takes
// the high byte (256 - 1,000,000 / rate).
void set_sample_rate(uint16_t rate) {
  if (rate == 0) return;  // no time constant; start-up refuses such a rate
  auto q = static_cast<uint16_t>(256000000u / rate);
  auto tc = static_cast<uint16_t>(65536u - q);
  dsp_write(DSP_TIME_CONSTANT);
  dsp_write(static_cast<uint8_t>(tc >> 8));
}

void pause_capture() { dsp_write(DSP_HALT_DMA); }

void resume_capture() { dsp_write(DSP_CONTINUE_DMA); }

void sb_print_error(int16_t code) {
  const char* text = code >= 0 && code < 8 ? sb_error_text[code] : sb_error_text[SB_INTERNAL];
  err_printf("Error[%d]: %s\r\n", code, text);
}

}  // namespace korval
