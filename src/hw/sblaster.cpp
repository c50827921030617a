#include "hw/sblaster.h"
namespace hw::sblaster {
void reset(const CardConfig&, InputJack*) {}
bool claims(uint16_t) { return false; }
uint8_t read(uint16_t) { return 0xFF; }
void write(uint16_t, uint8_t) {}
bool transfer_running() { return false; }
uint32_t byte_rate() { return 0; }
}  // namespace hw::sblaster
