// DSP access and card detection.
//
// sb_init runs once during start-up; the port primitives serve recording,
// the pause and resume around screen changes, and the mixer.
#pragma once

#include <cstdint>

namespace korval {

enum SbError : int16_t {
  SB_OK = 0,
  SB_INTERNAL = 1,
  SB_NO_BASE = 2,
  SB_NOT_AT_PORT = 3,
  SB_NO_MEMORY = 4,
  SB_NO_MEMORY_DOUBLE = 5,
  SB_NO_IRQ = 6,
  SB_NO_DMA = 7,
};

// The card's registers, as offsets from sb_port.
inline constexpr uint16_t kMixerIndex = 0x04;
inline constexpr uint16_t kMixerData = 0x05;
inline constexpr uint16_t kDspReset = 0x06;
inline constexpr uint16_t kDspReadData = 0x0A;
inline constexpr uint16_t kDspWrite = 0x0C;       // write: command or data; read: bit 7 busy
inline constexpr uint16_t kDspReadStatus = 0x0E;  // bit 7: a byte is waiting

// DSP commands.
inline constexpr uint8_t DSP_TIME_CONSTANT = 0x40;
inline constexpr uint8_t DSP_BLOCK_LENGTH = 0x48;
inline constexpr uint8_t DSP_PLAY_HIGH_SPEED = 0x91;
inline constexpr uint8_t DSP_RECORD_HIGH_SPEED = 0x99;
inline constexpr uint8_t DSP_SB16_RECORD_8BIT = 0xC9;
inline constexpr uint8_t DSP_HALT_DMA = 0xD0;
inline constexpr uint8_t DSP_CONTINUE_DMA = 0xD4;
inline constexpr uint8_t DSP_VERSION = 0xE1;
inline constexpr uint8_t DSP_RESET_ANSWER = 0xAA;

extern int16_t dsp_major;
extern int16_t dsp_minor;
extern int16_t is_sb16;
extern int16_t sb_ready;
// 1 once sb_init has found a DSP answering at sb_port. Until then sb_port
// may be 0, where a "DSP reset" would write to the DMA controller.
extern int16_t card_port_known;

extern const char* const sb_error_text[8];
extern const uint16_t base_port_candidates[8];
extern const int16_t irq_candidates[5];
extern const int16_t dma_candidates[3];
extern int16_t probe_fired;

// Both wait for the card a bounded number of polls: a device that never
// answers cannot hang the program. A read that times out returns 0xFF, as
// an empty port does.
void dsp_write(uint8_t value);
uint8_t dsp_read();
int16_t dsp_reset();
void sb_read_version();
int16_t sb_scan_port();
void set_sample_rate(uint16_t rate);
void pause_capture();
void resume_capture();
// The handler hooked on each candidate line during a test transfer.
void probe_isr();
int16_t sb_detect_irq(int16_t with_dma);
// Called by capture_shutdown: puts back the vector and mask of a line that
// a test transfer still has hooked (Ctrl-Break during detection).
void remove_probe_irq();
SbError sb_init(int16_t detect_port, int16_t detect_irq, int16_t detect_dma);
void sb_print_error(int16_t code);

}  // namespace korval
