// The first 8237A: four 8-bit channels and their page registers.
//
// Ref: Intel 8237A data sheet; IBM PC/AT technical reference (page
// registers). Address and count registers are 16 bits wide, reached a byte
// at a time through one flip-flop shared by all channels. Writing them sets
// both the base and the current register; reading gives the current one.
// Mode register: bits 7-6 00 demand, 01 single, 10 block, 11 cascade; bit 5
// address decrement; bit 4 auto-initialise; bits 3-2 transfer type. Status
// register: bits 3-0 terminal count reached (cleared by reading it). Bit 2
// of the command register (0x08 write) disables the controller.
#include "hw/dma.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "hw/memory.h"

namespace hw::dma {
namespace {

constexpr int kChannels = 4;
constexpr uint16_t kStatusCommand = 0x08;
constexpr uint16_t kRequest = 0x09;
constexpr uint16_t kSingleMask = 0x0A;
constexpr uint16_t kMode = 0x0B;
constexpr uint16_t kClearFlipFlop = 0x0C;
constexpr uint16_t kMasterClear = 0x0D;  // reads the temporary register
constexpr uint16_t kClearMasks = 0x0E;
constexpr uint16_t kAllMasks = 0x0F;
constexpr uint8_t kCommandDisable = 0x04;
constexpr uint8_t kModeDecrement = 0x20;
constexpr uint8_t kModeAutoInit = 0x10;
constexpr uint8_t kModeCascade = 0xC0;

// Page register port of each channel (0x80-0x8F; the others only store).
constexpr std::array<uint16_t, kChannels> kPagePort{0x87, 0x83, 0x81, 0x82};

struct Channel {
  uint16_t base_address = 0;
  uint16_t base_count = 0;
  uint16_t address = 0;
  uint16_t count = 0;
  uint8_t mode = 0;
  bool masked = true;
  // The last byte has moved and the count has not been written since: the
  // count register has wrapped to 0xFFFF and must not be taken as a block.
  bool terminal = false;
  Nanos open_since = 0;
};

struct State {
  std::array<Channel, kChannels> channel{};
  std::array<uint8_t, 16> page{};  // ports 0x80 .. 0x8F
  uint8_t command = 0;
  uint8_t status = 0;
  bool high_byte = false;          // the flip-flop
};
State g;

bool valid(int ch) { return ch >= 0 && ch < kChannels; }

uint8_t page_of(int ch) { return g.page[kPagePort[ch] & 0x0F]; }

Direction direction(const Channel& c) {
  return static_cast<Direction>((c.mode >> 2) & 3);
}

// One byte of a 16-bit register through the flip-flop.
void write_half(uint16_t& reg, uint8_t value) {
  if (g.high_byte)
    reg = static_cast<uint16_t>((reg & 0x00FF) | value << 8);
  else
    reg = static_cast<uint16_t>((reg & 0xFF00) | value);
  g.high_byte = !g.high_byte;
}

uint8_t read_half(uint16_t reg) {
  uint8_t value = g.high_byte ? reg >> 8 : reg & 0xFF;
  g.high_byte = !g.high_byte;
  return value;
}

void write_register(uint16_t port, uint8_t value) {
  Channel& c = g.channel[port >> 1];
  if (port & 1) {
    write_half(c.base_count, value);
    c.count = c.base_count;
    c.terminal = false;
  } else {
    write_half(c.base_address, value);
    c.address = c.base_address;
  }
}

// Physical address of the channel's next byte: the page does not advance
// with the 16-bit address counter. Past the end of memory nothing answers.
uint8_t* memory_at(int ch) {
  uint32_t physical = uint32_t{page_of(ch)} << 16 | g.channel[ch].address;
  return physical < memory::kSize ? memory::raw() + physical : nullptr;
}

// Terminal count, once the count has wrapped past 0: a single-cycle
// channel masks itself, an auto-init one reloads.
void reach_terminal(int ch) {
  Channel& c = g.channel[ch];
  g.status |= 1u << ch;
  if (c.mode & kModeAutoInit) {
    c.address = c.base_address;
    c.count = c.base_count;
  } else {
    c.masked = true;
    c.terminal = true;
  }
}

// Moves up to `wanted` bytes through channel ch in runs: a run ends at
// terminal count or where the 16-bit address counter wraps, so inside it
// the bytes lie next to each other in memory. `copy(memory, k, n)` moves
// bytes k .. k + n - 1 of the device's side, memory[0] being byte k's
// place; memory is null past the end of memory. Returns the number moved.
template <typename Copy>
uint32_t transfer(int ch, Direction dir, size_t wanted, Copy copy) {
  uint32_t moved = 0;
  while (moved < wanted && ready(ch, dir)) {
    Channel& c = g.channel[ch];
    bool down = c.mode & kModeDecrement;
    uint32_t to_terminal = uint32_t{c.count} + 1;
    uint32_t to_wrap = down ? uint32_t{c.address} + 1 : 0x10000u - c.address;
    uint32_t n = std::min({static_cast<uint32_t>(wanted - moved), to_terminal, to_wrap});
    if (down) {
      // Rare: byte by byte, each at its own falling address.
      for (uint32_t k = 0; k < n; ++k) {
        copy(memory_at(ch), moved + k, 1);
        c.address = static_cast<uint16_t>(c.address - 1);
      }
    } else {
      uint32_t physical = uint32_t{page_of(ch)} << 16 | c.address;
      uint32_t inside = physical < memory::kSize ? std::min(n, memory::kSize - physical) : 0;
      if (inside) copy(memory::raw() + physical, moved, inside);
      for (uint32_t k = inside; k < n; ++k) copy(nullptr, moved + k, 1);
      c.address = static_cast<uint16_t>(c.address + n);
    }
    c.count = static_cast<uint16_t>(c.count - n);
    moved += n;
    if (n == to_terminal) reach_terminal(ch);
  }
  return moved;
}

void master_clear() {
  for (auto& c : g.channel) c.masked = true;
  g.command = 0;
  g.status = 0;
  g.high_byte = false;
}

bool open(const Channel& c) { return !c.masked && !c.terminal; }

void write_controller(uint16_t port, uint8_t value) {
  if (port >= 0x80) {
    g.page[port & 0x0F] = value;
    return;
  }
  if (port < kStatusCommand) return write_register(port, value);
  switch (port) {
    case kStatusCommand: g.command = value; return;
    case kRequest: return;  // software requests serve memory-to-memory only
    case kSingleMask: g.channel[value & 3].masked = value & 0x04; return;
    case kMode: g.channel[value & 3].mode = value; return;
    case kClearFlipFlop: g.high_byte = false; return;
    case kMasterClear: return master_clear();
    case kClearMasks:
      for (auto& c : g.channel) c.masked = false;
      return;
    case kAllMasks:
      for (int ch = 0; ch < kChannels; ++ch) g.channel[ch].masked = value & (1u << ch);
      return;
    default: return;
  }
}

}  // namespace

void reset() { g = {}; }

uint8_t read(uint16_t port) {
  if (port >= 0x80) return g.page[port & 0x0F];
  if (port < kStatusCommand) {
    const Channel& c = g.channel[port >> 1];
    return read_half(port & 1 ? c.count : c.address);
  }
  switch (port) {
    case kStatusCommand: {
      uint8_t status = g.status;
      g.status &= 0xF0;
      return status;
    }
    case kMasterClear: return 0;  // temporary register: memory-to-memory only
    case kAllMasks: {
      uint8_t masks = 0xF0;
      for (int ch = 0; ch < kChannels; ++ch) masks |= g.channel[ch].masked << ch;
      return masks;
    }
    default: return 0xFF;
  }
}

// Every write that may open a channel notes when it did.
void write(uint16_t port, uint8_t value) {
  std::array<bool, kChannels> was{};
  for (int ch = 0; ch < kChannels; ++ch) was[ch] = open(g.channel[ch]);
  write_controller(port, value);
  for (int ch = 0; ch < kChannels; ++ch)
    if (!was[ch] && open(g.channel[ch])) g.channel[ch].open_since = clock::now();
}

Nanos open_since(int ch) { return valid(ch) ? g.channel[ch].open_since : 0; }

bool ready(int ch, Direction dir) {
  if (!valid(ch) || (g.command & kCommandDisable)) return false;
  const Channel& c = g.channel[ch];
  return !c.masked && !c.terminal && (c.mode & kModeCascade) != kModeCascade &&
         direction(c) == dir;
}

uint32_t write_memory(int ch, std::span<const uint8_t> bytes) {
  return transfer(ch, Direction::to_memory, bytes.size(), [&](uint8_t* memory, uint32_t k, uint32_t n) {
    if (memory) std::memcpy(memory, bytes.data() + k, n);
  });
}

uint32_t read_memory(int ch, std::span<uint8_t> bytes) {
  return transfer(ch, Direction::from_memory, bytes.size(), [&](const uint8_t* memory, uint32_t k, uint32_t n) {
    if (memory)
      std::memcpy(bytes.data() + k, memory, n);
    else
      std::memset(bytes.data() + k, 0xFF, n);
  });
}

uint32_t remaining(int ch) {
  if (!valid(ch) || g.channel[ch].terminal) return 0;
  return uint32_t{g.channel[ch].count} + 1;
}

uint32_t current_address(int ch) {
  if (!valid(ch)) return 0;
  return uint32_t{page_of(ch)} << 16 | g.channel[ch].address;
}

bool masked(int ch) { return !valid(ch) || g.channel[ch].masked; }

}  // namespace hw::dma
