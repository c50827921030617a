// The ten mixer symbols of the control panel.
#pragma once

#include <cstdint>

namespace korval {

extern uint8_t symbol_buffer[625];
extern int16_t symbol_width;
extern int16_t symbol_height;
extern uint8_t symbol_slots[10][100];

int16_t load_symbol(const char* path);
int16_t load_symbols();
void draw_symbol(const uint8_t* pixels, int16_t x, int16_t y, int16_t width, int16_t height);

}  // namespace korval
