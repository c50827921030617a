// The keyboard controller and the BIOS keyboard buffer.
//
// Host keys arrive as BIOS key codes (scan code << 8 | ASCII, ASCII 0 for
// extended keys such as F1..F12 and Alt+digit). Each key raises line 1; the
// BIOS keyboard handler (vector 9) moves it into the 16-entry BIOS buffer,
// or, for Ctrl-Break, empties the buffer and calls vector 1Bh with the flag
// clear.
#pragma once

#include <cstdint>
#include <optional>

namespace hw::keyboard {

inline constexpr uint16_t kCtrlBreak = 0x0000;  // the code the BIOS stores for Ctrl-Break

void reset();

// Host: a key was pressed. `ctrl_break` for Ctrl-Break (code is ignored).
void press(uint16_t bios_code, bool ctrl_break = false);
// Host: how many presses wait in the controller and the BIOS buffer.
int waiting();

uint8_t read(uint16_t port);   // 0x60 data, 0x64 status
void write(uint16_t port, uint8_t value);

// The BIOS (int 16h): the buffer's next key, without or with taking it.
std::optional<uint16_t> peek();
std::optional<uint16_t> take();

// The BIOS's vector 9 handler.
void bios_isr();

}  // namespace hw::keyboard
