#include "hw/mixer.h"
namespace hw::mixer {
void reset(CardKind) {}
void write_index(uint8_t) {}
uint8_t read_data() { return 0xFF; }
void write_data(uint8_t) {}
void record(std::span<const int16_t>, int, std::span<uint8_t> out) {
  for (auto& b : out) b = 128;
}
uint8_t reg(uint8_t) { return 0; }
}  // namespace hw::mixer
