// Standard output, standard error and the keyboard, through DOS.
#pragma once

#include <cstdint>

namespace korval {

// printf to standard output / standard error (code page 437 texts).
void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void err_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Key codes: the byte of a normal key, or 256 times the scan code of an
// extended key (which DOS hands over as 0, then the scan code).
inline constexpr uint16_t KEY_TAB = 9;
inline constexpr uint16_t KEY_ENTER = 13;
inline constexpr uint16_t KEY_ESC = 27;
inline constexpr uint16_t KEY_ALT_ENTER = 0x1C00;
inline constexpr uint16_t KEY_F3 = 0x3D00;
inline constexpr uint16_t KEY_F4 = 0x3E00;
inline constexpr uint16_t KEY_F5 = 0x3F00;
inline constexpr uint16_t KEY_F6 = 0x4000;
inline constexpr uint16_t KEY_UP = 0x4800;
inline constexpr uint16_t KEY_PGUP = 0x4900;
inline constexpr uint16_t KEY_LEFT = 0x4B00;
inline constexpr uint16_t KEY_RIGHT = 0x4D00;
inline constexpr uint16_t KEY_DOWN = 0x5000;
inline constexpr uint16_t KEY_PGDN = 0x5100;
inline constexpr uint16_t KEY_ALT_1 = 0x7800;

// One key without echo (extended keys: 0, then the scan code).
uint8_t read_key_byte();
// One whole key as a key code, letters in upper case: the key loops of the
// main loop, the panel and the chooser.
uint16_t read_key();
// Is a key waiting?
bool key_waiting();
// The key waits of the usage text and the load report: one key, read
// without echo; an extended key's second byte is taken with it, so that it
// cannot answer the next wait.
void wait_for_key();

}  // namespace korval
