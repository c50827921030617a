// Conventional memory: 1 MB, far pointers and the far heap.
//
// A far pointer is segment:offset; its linear (physical) address is
// segment x 16 + offset. Indexing a far pointer wraps inside its 64 KB
// segment, as a 16-bit offset does. The far heap is the C runtime's
// farmalloc over the memory DOS left free; its size is a machine setting.
#pragma once

#include <cstdint>

namespace hw {

struct FarPtr {
  uint16_t segment = 0;
  uint16_t offset = 0;
  constexpr bool null() const { return segment == 0 && offset == 0; }
  friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

constexpr uint32_t linear(FarPtr p) { return p.segment * 16u + p.offset; }

namespace memory {

inline constexpr uint32_t kSize = 1u << 20;

// Called by power-on: memory cleared, heap with `free_bytes` available.
void reset(uint32_t free_bytes);

// The whole of memory, for DMA, the BIOS and tests.
uint8_t* raw();

}  // namespace memory

// Byte i of the block at p (p.offset + i wraps at 64 KB, as in real mode).
inline uint8_t& far_byte(FarPtr p, uint16_t i) {
  return memory::raw()[(p.segment * 16u + static_cast<uint16_t>(p.offset + i)) & (memory::kSize - 1)];
}

// farmalloc / farfree / farcoreleft. far_alloc returns a null pointer when
// the heap has no block of that size. Blocks are paragraph aligned.
FarPtr far_alloc(uint32_t bytes);
void far_free(FarPtr p);
uint32_t far_core_left();

}  // namespace hw
