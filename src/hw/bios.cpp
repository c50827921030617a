#include "hw/bios.h"
namespace hw {
void bios_set_mode(uint8_t) {}
void bios_load_8x8_font() {}
void bios_get_cursor(uint8_t* c, uint8_t* r) { *c = 0; *r = 0; }
void bios_set_cursor(uint8_t, uint8_t) {}
void bios_teletype(uint8_t) {}
void bios_save_text(uint16_t*) {}
void bios_restore_text(const uint16_t*) {}
uint32_t bios_ticks() { return 0; }
namespace bios {
const uint8_t kMode13Palette[256 * 3] = {};
void reset() {}
}  // namespace bios
}  // namespace hw
