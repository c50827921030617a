// Program state kept by start-up, and its helpers.
#pragma once

#include <cstdint>

#include "hw/cpu.h"

namespace korval {

extern int16_t hardware_errors;
extern char start_dir[80];
extern hw::Isr saved_critical_vector;
extern hw::Isr saved_break_vector;

// The text screen's top 25 lines and the cursor (column and row counted
// from 1) as they were after the banner; shutdown puts them back.
struct TextCursor {
  int16_t column;
  int16_t row;
};
extern uint16_t saved_screen[80 * 25];
extern TextCursor saved_cursor;

inline constexpr int16_t kVersionMajor = 3;
inline constexpr int16_t kVersionMinor = 4;
inline constexpr uint8_t kCriticalErrorVector = 0x24;
inline constexpr uint8_t kBreakVector = 0x1B;
inline constexpr int kExitCardFailed = 1;
inline constexpr int kExitBreak = 254;

// Steps 1 to 32 of start-up, and the shutdown after ESC; called by main.
// start_up returns 0 when the main loop may run, else the exit code.
int start_up(int argc, char** argv);
int shut_down();

int16_t file_exists(const char* path);
// Puts the interrupt 24h and 1Bh vectors back, with interrupts disabled.
void restore_break_vectors();
void save_start_dir();
void restore_start_dir();

}  // namespace korval
