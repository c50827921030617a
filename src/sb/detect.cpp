// Card detection: the base-port scan, the interrupt line (and DMA channel)
// found by test transfers, and sb_init.
#include "config/settings.h"
#include "hw/clock.h"
#include "hw/cpu.h"
#include "hw/dos.h"
#include "hw/ports.h"
#include "sb/capture.h"
#include "sb/dsp.h"
#include "sb/irq.h"

namespace korval {

const uint16_t base_port_candidates[8] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260, 0x270, 0x280};
const int16_t irq_candidates[5] = {2, 3, 5, 7, 11};
const int16_t dma_candidates[3] = {0, 1, 3};
int16_t probe_fired;

namespace {

constexpr uint16_t kTestBlockBytes = 1024;
constexpr uint16_t kTestRate = 22100;
constexpr hw::Nanos kTestWaitNs = 200'000'000;
constexpr uint16_t kFirstBlockSize = 65533;

// The line under test, kept here rather than in the test's own frame:
// Ctrl-Break can end the program during the 200 ms wait, and the break
// path must then put the vector and the mask register back.
IrqHook g_probe;

void hook_probe(int16_t n) {
  hw::cli();
  hook_irq(g_probe, n, probe_isr);
  hw::sti();
}

// Lets the DSP play a 1024-byte block; only the right line and channel
// ever raise probe_isr.
bool test_line(int16_t position, int16_t n) {
  hook_probe(n);
  current_buffer = 0;
  capture_buffers[0].size = kTestBlockBytes;
  settings.sample_rate = kTestRate;
  auto pattern = static_cast<uint8_t>((position % n) * 10);
  for (uint16_t i = 0; i < kTestBlockBytes; ++i) hw::far_byte(capture_buffers[0].data, i) = pattern;
  probe_fired = 0;
  dsp_reset();
  is_sb16 = 0;  // the test always uses the Pro's command sequence
  transfer_mode = TRANSFER_PLAY;
  start_transfer(TRANSFER_PLAY);
  hw::clock::delay(kTestWaitNs);
  remove_probe_irq();
  dsp_reset();
  return probe_fired == 1;
}

bool try_lines() {
  for (int16_t i = 0; i < 5; ++i) {
    if (test_line(i, irq_candidates[i])) {
      settings.sb_irq = irq_candidates[i];
      return true;
    }
  }
  return false;
}

bool irq_valid(int16_t n) { return n >= 0 && n <= 15; }
bool dma_valid(int16_t ch) { return ch >= 0 && ch <= 3; }

}  // namespace

void remove_probe_irq() {
  hw::cli();
  unhook(g_probe);
  hw::sti();
}

int16_t sb_scan_port() {
  for (uint16_t base : base_port_candidates) {
    settings.sb_port = base;
    if (dsp_reset()) {
      sb_read_version();
      return 0;
    }
  }
  return 1;
}

// A reset pulse is the DSP's acknowledgement; no wait for 0xAA here.
void probe_isr() {
  probe_fired = 1;
  hw::outb(static_cast<uint16_t>(settings.sb_port + kDspReset), 1);
  hw::outb(static_cast<uint16_t>(settings.sb_port + kDspReset), 0);
  hw::outb(kMasterPic, kEndOfInterrupt);
  hw::outb(kSlavePic, kEndOfInterrupt);
}

int16_t sb_detect_irq(int16_t with_dma) {
  sb_ready = 1;
  if (with_dma != 1) return try_lines() ? 0 : 1;
  for (int16_t channel : dma_candidates) {
    settings.sb_dma = channel;
    if (try_lines()) return 0;
  }
  settings.sb_dma = 0;
  return 2;
}

SbError sb_init(int16_t detect_port, int16_t detect_irq, int16_t detect_dma) {
  sb_ready = 0;
  card_port_known = 0;
  if (detect_port == 1) {
    if (sb_scan_port() != 0) return SB_NO_BASE;
  } else if (dsp_reset() == 0) {
    return SB_NOT_AT_PORT;
  }
  card_port_known = 1;
  if (!allocate_capture_buffer(capture_buffers[0])) return SB_NO_MEMORY;
  capture_buffers[0].size = kFirstBlockSize;
  if (!allocate_capture_buffer(capture_buffers[1])) return SB_NO_MEMORY_DOUBLE;
  capture_buffers[1].size = kFirstBlockSize;
  // A line or channel the PC does not have is refused before any vector,
  // mask register or DMA port is touched; detected values need no check.
  bool detects_dma = detect_irq == 1 && detect_dma == 1;
  if (detect_irq != 1 && !irq_valid(settings.sb_irq)) return SB_NO_IRQ;
  if (!detects_dma && !dma_valid(settings.sb_dma)) return SB_NO_DMA;
  if (detect_irq == 1) {
    int16_t r = sb_detect_irq(detect_dma);
    if (r == 1) return SB_NO_IRQ;
    if (r == 2) return SB_NO_DMA;
    if (r != 0) return SB_INTERNAL;
  }
  install_card_irq();
  sb_read_version();
  sb_ready = 1;
  return SB_OK;
}

}  // namespace korval
