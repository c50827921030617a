// Standard output, standard error and the keyboard, through DOS.
#pragma once

#include <cstdint>

namespace korval {

// printf to standard output / standard error (code page 437 texts).
void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void err_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One key without echo (extended keys: 0, then the scan code).
uint8_t read_key_byte();
// Is a key waiting?
bool key_waiting();
// The key waits of the usage text and the load report: one key, read
// without echo; an extended key's second byte is taken with it, so that it
// cannot answer the next wait.
void wait_for_key();

}  // namespace korval
