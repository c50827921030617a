#include "hw/vga.h"
namespace hw {
void video_store8(uint16_t, uint8_t) {}
void video_store16(uint16_t, uint16_t) {}
namespace vga {
namespace { uint16_t g_cell = 0; }
void reset(const TextFont*) {}
bool claims(uint16_t port) { return port >= 0x3B0 && port <= 0x3DF; }
uint8_t read(uint16_t) { return 0xFF; }
void write(uint16_t, uint8_t) {}
bool in_vertical_retrace(Nanos) { return false; }
void render(Picture& out) { out = Picture{}; }
void set_mode(uint8_t) {}
uint8_t mode() { return 3; }
void set_text_rows(int) {}
int text_rows() { return 25; }
uint16_t& text_cell(int) { return g_cell; }
uint8_t plane(int, uint16_t) { return 0; }
uint8_t dac(int, int) { return 0; }
uint8_t seq_reg(uint8_t) { return 0; }
uint8_t crtc_reg(uint8_t) { return 0; }
}  // namespace vga
}  // namespace hw
