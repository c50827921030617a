// The program's own pseudo-random generator, so that runs are the same on
// every host: 0..32767, seeded from the time of day at start-up.
#pragma once

#include <cstdint>

namespace korval {

void random_seed(uint16_t seed);
int16_t random_next();
// A random DAC component: r x 64 / 32768 puts 0..32767 into 0..63.
int16_t random_dac_value();

}  // namespace korval
