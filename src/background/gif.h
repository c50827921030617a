// The GIF decoder.
#pragma once

#include <cstdint>

#include "hw/memory.h"

namespace korval {

// pixels: a far block for the picture, or null; palette: 768 bytes or null;
// width_out / height_out may be null. 0, 1, 2, 3 or 99.
int16_t gif_decode(const char* path, hw::FarPtr pixels, uint8_t* palette, int16_t* width_out,
                   int16_t* height_out);
int16_t gif_read_code();

}  // namespace korval
