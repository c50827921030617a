// The background picture and its least-used colour.
#pragma once

#include <cstdint>

#include "hw/memory.h"

namespace korval {

struct BackgroundImage {
  int16_t width;
  int16_t height;
  int16_t load_status;
  hw::FarPtr pixels;
  uint8_t palette[768];
};

extern BackgroundImage background;
extern int16_t background_loaded;

int16_t load_background(const char* path);
void free_background();
// Loads `path` in place of the current picture, which stays in memory until
// the new one has loaded: a failed load leaves it exactly as it was. When
// the heap has no room for the second block, the current picture is freed
// first and the load tried once more; kept_previous then says it is gone.
int16_t replace_background(const char* path, bool* kept_previous);
int16_t least_used_colour();
// The trace colour (trace_red, trace_green, trace_blue) into the DAC entry
// bar_colour, which least_used_colour may have chosen: every screen that
// draws traces, each colour step and each new random colour.
void set_trace_colour();

}  // namespace korval
