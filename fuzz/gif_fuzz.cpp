// The GIF decoder and the background loader on any file: no write outside
// the picture, no endless loop, the heap as it was, and one of the
// decoder's own results.
#include <cstdlib>
#include <cstring>

#include "background/background.h"
#include "background/gif.h"
#include "fuzz_machine.h"
#include "hw/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::put_input("F.GIF", data, size);
  constexpr uint16_t kBlock = 65534;
  hw::FarPtr block = hw::far_alloc(kBlock);
  hw::FarPtr guard = hw::far_alloc(256);  // lies right behind the block
  std::memset(&hw::far_byte(block, 0), 0xEE, kBlock);  // far_alloc blocks start at offset 0
  std::memset(&hw::far_byte(guard, 0), 0xEE, 256);
  uint32_t free_before = hw::far_core_left();

  uint8_t palette[768];
  int16_t width = 0, height = 0;
  int16_t result = korval::gif_decode("F.GIF", block, palette, &width, &height);
  if (result != 0 && result != 1 && result != 2 && result != 3) std::abort();
  if (hw::far_core_left() != free_before) std::abort();
  uint32_t area = static_cast<uint32_t>(static_cast<uint16_t>(width)) * static_cast<uint16_t>(height);
  for (uint32_t i = area; i < kBlock; ++i)
    if (hw::far_byte(block, static_cast<uint16_t>(i)) != 0xEE) std::abort();
  for (uint16_t i = 0; i < 256; ++i)
    if (hw::far_byte(guard, i) != 0xEE) std::abort();

  hw::far_free(guard);
  hw::far_free(block);
  int16_t loaded = korval::load_background("F.GIF");
  if ((loaded == 0) != !korval::background.pixels.null()) std::abort();
  korval::free_background();
  korval::background = {-1, -1, 100, {}, {}};
  return 0;
}
