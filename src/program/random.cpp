#include "program/random.h"

namespace korval {
namespace {
uint32_t g_state = 1;
}

void random_seed(uint16_t seed) { g_state = seed; }

// A linear congruential generator; the top 15 of the low 31 bits are the
// result, so that the low bits' short periods never show.
int16_t random_next() {
  g_state = g_state * 1103515245u + 12345u;
  return static_cast<int16_t>((g_state >> 16) & 0x7FFF);
}

int16_t random_dac_value() { return static_cast<int16_t>(int32_t{random_next()} * 64 / 32768); }

}  // namespace korval
