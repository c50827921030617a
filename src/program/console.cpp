/*
 * Formats text into a stack buffer and hands it to DOS by handle, and folds the one or two bytes
 * DOS returns per key into one code.
 */
#include "program/console.h"

#include <cstdarg>
#include <cstdio>

#include "hw/dos.h"

namespace korval {
namespace {

constexpr int16_t kStandardOutput = 1;
constexpr int16_t kStandardError = 2;

// Longer than any text of the program (the usage text is the longest);
// anything beyond is cut.
constexpr int kBufferSize = 2048;

void write_formatted(int16_t handle, const char* format, va_list args) {
  char buffer[kBufferSize];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n <= 0) return;
  // vsnprintf returns the uncut length: a 3000-character text gives n = 3000, though the buffer
  // holds only 2047 characters and the terminator.
  if (n >= kBufferSize) n = kBufferSize - 1;
  hw::dos_write(handle, buffer, static_cast<uint16_t>(n));
}

}  // namespace

void out_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_formatted(kStandardOutput, format, args);
  va_end(args);
}

void err_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_formatted(kStandardError, format, args);
  va_end(args);
}

uint8_t read_key_byte() { return hw::dos_getch(); }

uint16_t read_key() {
  uint8_t byte = read_key_byte();
  // The scan code fills the high byte, so F3's 0x3D becomes 0x3D00, distinct from '=' (0x3D).
  if (byte == 0) return static_cast<uint16_t>(read_key_byte() * 256);
  if (byte >= 'a' && byte <= 'z') byte = static_cast<uint8_t>(byte - 'a' + 'A');
  return byte;
}

bool key_waiting() { return hw::dos_kbhit(); }

void wait_for_key() {
  if (read_key_byte() == 0) read_key_byte();
}

}  // namespace korval
