#include "sb/capture.h"

#include "config/settings.h"
#include "hw/cpu.h"
#include "hw/dos.h"
#include "hw/ports.h"
#include "program/console.h"
#include "sb/dsp.h"
#include "sb/irq.h"
#include "sb/timer.h"

namespace korval {

CaptureBuffer capture_buffers[2];
int16_t current_buffer;
TransferMode transfer_mode;
int16_t capture_stop;
Handler block_handler;

namespace {

// The first 8237: each channel's address, count and page register.
struct DmaChannelPorts {
  uint16_t address;
  uint16_t count;
  uint16_t page;
};
constexpr DmaChannelPorts kDmaChannels[4] = {
    {0x00, 0x01, 0x87}, {0x02, 0x03, 0x83}, {0x04, 0x05, 0x81}, {0x06, 0x07, 0x82}};
constexpr uint16_t kDmaSingleMask = 0x0A;
constexpr uint16_t kDmaModePort = 0x0B;
constexpr uint16_t kDmaFlipFlop = 0x0C;
constexpr uint8_t kDmaMaskOn = 0x04;
// Single transfer, address increment, no auto-initialisation; bits 3-2
// give the direction: 10 memory to card (play), 01 card to memory.
constexpr uint8_t kDmaModePlay = 0x48;
constexpr uint8_t kDmaModeRecord = 0x44;

constexpr uint8_t kSb16Stereo = 0x20;
constexpr uint8_t kSb16Mono = 0x00;

constexpr uint32_t kPageBytes = 0x10000;
constexpr int kMaxPlacementTries = 16;

IrqHook g_card_irq;

uint8_t low(uint16_t v) { return static_cast<uint8_t>(v); }
uint8_t high(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

bool within_one_page(hw::FarPtr p) { return (hw::linear(p) % kPageBytes) + kCaptureBufferBytes <= kPageBytes; }

void send_dsp_sequence(uint16_t count) {
  if (is_sb16 == 0) {
    dsp_write(DSP_BLOCK_LENGTH);
    dsp_write(low(count));
    dsp_write(high(count));
    dsp_write(transfer_mode == TRANSFER_PLAY ? DSP_PLAY_HIGH_SPEED : DSP_RECORD_HIGH_SPEED);
  } else {
    dsp_write(DSP_SB16_RECORD_8BIT);
    dsp_write(settings.stereo == 1 ? kSb16Stereo : kSb16Mono);
    dsp_write(low(count));
    dsp_write(high(count));
  }
}

void end_of_interrupt() {
  hw::outb(kMasterPic, kEndOfInterrupt);
  hw::outb(kSlavePic, kEndOfInterrupt);
}

}  // namespace

uint32_t linear_address(hw::FarPtr p) { return p.segment * 16u + p.offset; }

void dma_mask() { hw::outb(kDmaSingleMask, static_cast<uint8_t>(settings.sb_dma + kDmaMaskOn)); }

void dma_unmask() { hw::outb(kDmaSingleMask, static_cast<uint8_t>(settings.sb_dma)); }

int16_t dma_program(uint16_t page, uint16_t offset, uint16_t count, TransferMode mode) {
  int16_t ch = settings.sb_dma;
  if (ch < 0 || ch > 3) return 1;  // sb_init refuses such a channel; never index past the table
  dma_mask();
  hw::outb(kDmaFlipFlop, 0);
  uint8_t mode_byte;
  if (mode == TRANSFER_PLAY)
    mode_byte = kDmaModePlay;
  else if (mode == TRANSFER_RECORD)
    mode_byte = kDmaModeRecord;
  else
    return 1;
  const DmaChannelPorts& ports = kDmaChannels[ch];
  hw::outb(kDmaModePort, static_cast<uint8_t>(mode_byte + ch));
  hw::outb(ports.address, low(offset));
  hw::outb(ports.address, high(offset));
  hw::outb(ports.page, low(page));
  hw::outb(ports.count, low(count));
  hw::outb(ports.count, high(count));
  return 0;
}

// The channel stays masked until the DSP has been told to start.
int16_t start_transfer(TransferMode mode) {
  if (sb_ready == 0) return 1;
  const CaptureBuffer& b = capture_buffers[current_buffer];
  auto count = static_cast<uint16_t>(b.size - 1);
  if (dma_program(b.page, b.offset, count, mode) != 0) return 1;
  set_sample_rate(settings.sample_rate);
  send_dsp_sequence(count);
  current_buffer = current_buffer == 0 ? 1 : 0;
  dma_unmask();
  return 0;
}

// The heap gives 65534 bytes anywhere; the DMA's address counter wraps
// inside its 64 KB page. A buffer that would cross a page boundary is given
// back, the space up to the boundary taken by a filler, and the buffer
// taken again; the fillers are given back at the end.
bool allocate_capture_buffer(CaptureBuffer& buffer) {
  hw::FarPtr fillers[kMaxPlacementTries];
  int filler_count = 0;
  hw::FarPtr p = hw::far_alloc(kCaptureBufferBytes);
  while (!p.null() && !within_one_page(p) && filler_count < kMaxPlacementTries) {
    uint32_t to_boundary = kPageBytes - hw::linear(p) % kPageBytes;
    hw::far_free(p);
    p = {};
    hw::FarPtr filler = hw::far_alloc(to_boundary);
    if (filler.null()) break;
    fillers[filler_count++] = filler;
    p = hw::far_alloc(kCaptureBufferBytes);
  }
  if (!p.null() && !within_one_page(p)) {
    hw::far_free(p);
    p = {};
  }
  for (int i = 0; i < filler_count; ++i) hw::far_free(fillers[i]);
  if (p.null()) return false;
  buffer.data = p;
  buffer.linear = linear_address(p);
  buffer.page = static_cast<uint16_t>(buffer.linear >> 16);
  buffer.offset = static_cast<uint16_t>(buffer.linear & 0xFFFF);
  return true;
}

void install_card_irq() {
  hw::cli();
  hook_irq(g_card_irq, settings.sb_irq, card_isr);
  hw::sti();
}

void remove_card_irq() {
  hw::outb(kSlavePic, kEndOfInterrupt);
  hw::outb(kMasterPic, kEndOfInterrupt);
  hw::cli();
  unhook(g_card_irq);
  hw::sti();
}

// Entered with interrupts disabled, which stay disabled to the end. The
// reset pulse is the only acknowledgement the DSP gets; the next block
// starts only after block_handler, so its time is a gap in the recording.
void card_isr() {
  hw::outb(static_cast<uint16_t>(settings.sb_port + kDspReset), 1);
  hw::outb(static_cast<uint16_t>(settings.sb_port + kDspReset), 0);
  if (block_handler) block_handler();
  if (capture_stop != 1) start_transfer(transfer_mode);
  end_of_interrupt();
}

void set_block_handler(Handler handler) { block_handler = handler; }

// Also reached from Ctrl-Break before or during sb_init: a test transfer's
// line is put back, and the DSP is reset only at a port where one answered.
void capture_shutdown() {
  timer_remove();
  remove_card_irq();
  remove_probe_irq();
  if (card_port_known == 1) dsp_reset();
  for (CaptureBuffer& b : capture_buffers) {
    if (b.data.null()) continue;
    hw::far_free(b.data);
    b.data = {};
  }
}

// Before start-up has started recording (the panel as the first screen)
// no block will ever be started: waiting would hold the caller until ESC
// with nothing on the screen, so there is nothing to wait for.
void wait_for_block() {
  constexpr uint8_t kEsc = 27;
  if (transfer_mode != TRANSFER_RECORD || capture_stop == 1) return;
  int16_t remembered = current_buffer;
  while (current_buffer == remembered) {
    if (key_waiting() && read_key_byte() == kEsc) return;
  }
}

}  // namespace korval
