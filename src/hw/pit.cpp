#include "hw/pit.h"
namespace hw::pit {
void reset() {}
uint8_t read(uint16_t) { return 0xFF; }
void write(uint16_t, uint8_t) {}
uint32_t divisor() { return 65536; }
Nanos period() { return 0; }
}  // namespace hw::pit
