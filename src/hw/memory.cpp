#include "hw/memory.h"

#include <algorithm>
#include <array>
#include <map>

namespace hw {
namespace memory {
namespace {

// DOS, the drivers and the program itself occupy the memory below the heap;
// the heap ends where video memory begins.
constexpr uint32_t kHeapTop = 0xA0000;
constexpr uint32_t kParagraph = 16;

struct State {
  uint32_t heap_base = 0;            // linear, paragraph aligned
  std::map<uint32_t, uint32_t> used; // start -> size (rounded to paragraphs)
};
State g;

// Zero-initialised and apart from the heap's map, which needs a
// constructor: the kernel hands its pages out as they are first touched,
// so the first power-on of a process finds it clear without writing (and
// faulting in) the whole megabyte.
std::array<uint8_t, kSize> bytes;
bool touched = false;  // handed out since the process began

}  // namespace

void reset(uint32_t free_bytes) {
  if (touched) bytes.fill(0);
  touched = true;
  g.used.clear();
  uint32_t size = std::min(free_bytes, kHeapTop - 0x10000) & ~(kParagraph - 1);
  g.heap_base = kHeapTop - size;
}

uint8_t* raw() {
  touched = true;
  return bytes.data();
}

}  // namespace memory

using memory::g;
using memory::kParagraph;

// First fit over the gaps between used blocks.
FarPtr far_alloc(uint32_t bytes) {
  if (bytes == 0) return {};
  uint32_t size = (bytes + kParagraph - 1) & ~(kParagraph - 1);
  uint32_t at = g.heap_base;
  for (auto [start, length] : g.used) {
    if (start - at >= size) break;
    at = start + length;
  }
  if (at + size > memory::kHeapTop || at + size < at) return {};
  g.used[at] = size;
  return FarPtr{static_cast<uint16_t>(at / kParagraph), 0};
}

void far_free(FarPtr p) { g.used.erase(linear(p)); }

uint32_t far_core_left() {
  uint32_t free = 0, at = g.heap_base;
  for (auto [start, length] : g.used) {
    free += start - at;
    at = start + length;
  }
  return free + (memory::kHeapTop - at);
}

}  // namespace hw
