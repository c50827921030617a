#include "hw/pic.h"
namespace hw::pic {
void reset() {}
uint8_t read(uint16_t) { return 0xFF; }
void write(uint16_t, uint8_t) {}
void raise(int) {}
void lower(int) {}
bool pending() { return false; }
uint8_t acknowledge() { return 0; }
uint8_t irr(int) { return 0; }
uint8_t isr(int) { return 0; }
uint8_t imr(int) { return 0xFF; }
}  // namespace hw::pic
