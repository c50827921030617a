// DMA double-buffered capture and the card's interrupt service.
//
// Every block is one single-cycle 8-bit DMA transfer into the buffer that
// current_buffer names; the card's handler calls block_handler and only
// then starts the next block in the other buffer, so the display always
// reads a buffer no transfer is writing, one block behind the input.
#pragma once

#include <cstdint>

#include "hw/memory.h"

namespace korval {

struct CaptureBuffer {
  hw::FarPtr data;
  uint32_t linear;
  uint16_t page;
  uint16_t offset;
  uint16_t size;
};

using TransferMode = int16_t;
inline constexpr TransferMode TRANSFER_PLAY = 1;
inline constexpr TransferMode TRANSFER_RECORD = 2;

using Handler = void (*)();

inline constexpr uint16_t kCaptureBufferBytes = 65534;

extern CaptureBuffer capture_buffers[2];
extern int16_t current_buffer;
extern TransferMode transfer_mode;
extern int16_t capture_stop;
extern Handler block_handler;

int16_t start_transfer(TransferMode mode);
int16_t dma_program(uint16_t page, uint16_t offset, uint16_t count, TransferMode mode);
void dma_mask();
void dma_unmask();
uint32_t linear_address(hw::FarPtr p);
// Called by sb_init for each buffer: 65534 bytes from the far heap, placed
// so that the buffer lies within one 64 KB physical page (the DMA page
// register does not advance), with linear, page and offset worked out.
// False when the heap has no such place.
bool allocate_capture_buffer(CaptureBuffer& buffer);
void install_card_irq();
void remove_card_irq();
// The card's interrupt handler, hooked on sb_irq by install_card_irq.
void card_isr();
void set_block_handler(Handler handler);
void capture_shutdown();
// The panel's opening: returns once the next block has been started, or
// when ESC is read; at once while no recording runs.
void wait_for_block();

// Byte i of the block being displayed: the buffer current_buffer names.
inline uint8_t sample_at(uint16_t i) { return hw::far_byte(capture_buffers[current_buffer].data, i); }

}  // namespace korval
