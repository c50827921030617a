// The program's own pseudo-random generator, so that runs are the same on
// every host: 0..32767, seeded from the time of day at start-up.
#pragma once

#include <cstdint>

namespace korval {

void random_seed(uint16_t seed);
int16_t random_next();

}  // namespace korval
