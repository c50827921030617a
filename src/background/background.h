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
int16_t least_used_colour();

}  // namespace korval
