#include "hw/dma.h"
namespace hw::dma {
void reset() {}
uint8_t read(uint16_t) { return 0xFF; }
void write(uint16_t, uint8_t) {}
bool ready(int, Direction) { return false; }
uint32_t write_memory(int, std::span<const uint8_t>) { return 0; }
uint32_t read_memory(int, std::span<uint8_t>) { return 0; }
uint32_t remaining(int) { return 0; }
uint32_t current_address(int) { return 0; }
bool masked(int) { return true; }
}  // namespace hw::dma
