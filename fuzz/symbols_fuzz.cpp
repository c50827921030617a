// The symbol loader on any file: a result of its set, the size it kept
// within 24 x 24 when it read pixels, and a slot copy of the buffer.
#include <cstdlib>
#include <cstring>

#include "fuzz_machine.h"
#include "gfx/symbols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::put_input("VOL.DAT", data, size);
  int16_t result = korval::load_symbol("VOL.DAT");
  if (result < 0 || result > 3) std::abort();
  if (result == 0 && (korval::symbol_width > 24 || korval::symbol_height > 24)) std::abort();
  int16_t all = korval::load_symbols();  // VOL.DAT, then LINE.DAT is missing
  if (all != 1) std::abort();
  if (result == 0 && std::memcmp(korval::symbol_slots[0], korval::symbol_buffer, 100) != 0) std::abort();
  return 0;
}
