#include "hw/keyboard.h"
namespace hw::keyboard {
void reset() {}
void press(uint16_t, bool) {}
int waiting() { return 0; }
uint8_t read(uint16_t) { return 0xFF; }
void write(uint16_t, uint8_t) {}
std::optional<uint16_t> peek() { return std::nullopt; }
std::optional<uint16_t> take() { return std::nullopt; }
void bios_isr() {}
}  // namespace hw::keyboard
