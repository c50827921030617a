// The keyboard controller (8042) and the BIOS keyboard handler.
//
// Ref: IBM PC/AT technical reference. Port 0x60 holds the scan code of the
// key in the controller's output buffer (the last one once taken); port
// 0x64 status: bit 0 output buffer full, bit 2 system flag (POST passed),
// bit 4 keyboard not inhibited. Port 0x61 is system control port B; its
// speaker and parity bits are not modelled and it reads 0. Commands to the
// controller and the keyboard are accepted and ignored.
#include "hw/keyboard.h"

#include <array>
#include <deque>

#include "hw/cpu.h"
#include "hw/pic.h"
#include "hw/ports.h"

namespace hw::keyboard {
namespace {

constexpr uint16_t kData = 0x60;
constexpr uint16_t kStatus = 0x64;
constexpr uint8_t kStatusOutputFull = 0x01;
constexpr uint8_t kStatusIdle = 0x14;   // system flag, not inhibited
constexpr uint8_t kBreakScanCode = 0x46;  // Ctrl with the Pause/Break key
constexpr int kLine = 1;
constexpr int kBufferKeys = 16;

struct Press {
  uint16_t code = 0;
  bool ctrl_break = false;
};

struct State {
  std::deque<Press> controller;       // front: the key in the output buffer
  uint8_t last_scan_code = 0;
  std::array<uint16_t, kBufferKeys> buffer{};  // BIOS ring buffer
  int head = 0;
  int count = 0;
};
State g;

uint8_t scan_code(const Press& p) {
  return p.ctrl_break ? kBreakScanCode : static_cast<uint8_t>(p.code >> 8);
}

void empty_buffer() {
  g.head = 0;
  g.count = 0;
}

// A full buffer drops the key, as the BIOS does (it would beep).
void store(uint16_t code) {
  if (g.count == kBufferKeys) return;
  g.buffer[(g.head + g.count) % kBufferKeys] = code;
  ++g.count;
}

}  // namespace

void reset() { g = {}; }

void press(uint16_t bios_code, bool ctrl_break) {
  g.controller.push_back({ctrl_break ? kCtrlBreak : bios_code, ctrl_break});
  // Only the key in the output buffer has its interrupt outstanding; the
  // rest follow one by one as the handler takes them.
  if (g.controller.size() == 1) {
    g.last_scan_code = scan_code(g.controller.front());
    pic::raise(kLine);
  }
}

int waiting() { return static_cast<int>(g.controller.size()) + g.count; }

uint8_t read(uint16_t port) {
  switch (port) {
    case kData: return g.last_scan_code;
    case kStatus: return kStatusIdle | (g.controller.empty() ? 0 : kStatusOutputFull);
    default: return 0;
  }
}

void write(uint16_t, uint8_t) {}

std::optional<uint16_t> peek() {
  if (g.count == 0) return std::nullopt;
  return g.buffer[g.head];
}

std::optional<uint16_t> take() {
  auto key = peek();
  if (key) {
    g.head = (g.head + 1) % kBufferKeys;
    --g.count;
  }
  return key;
}

// Vector 9. Ctrl-Break calls 1Bh before the EOI: a break handler that ends
// the program leaves the line in service, as on the real machine.
void bios_isr() {
  inb(kData);
  if (g.controller.empty()) {
    outb(0x20, 0x20);
    return;
  }
  Press key = g.controller.front();
  g.controller.pop_front();
  if (key.ctrl_break) {
    empty_buffer();
    cpu::software_interrupt(0x1B);
    store(kCtrlBreak);
  } else {
    store(key.code);
  }
  // The controller moves its next key into the output buffer; that request
  // waits in the PIC until the EOI below.
  if (!g.controller.empty()) {
    g.last_scan_code = scan_code(g.controller.front());
    pic::raise(kLine);
  }
  outb(0x20, 0x20);
}

}  // namespace hw::keyboard
