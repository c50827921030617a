/*
 * Holds what start-up saves of the machine's state, namely two interrupt vectors, the text screen
 * with its cursor and the start directory, and puts the vectors and directory back.
 */
#include "control/startup.h"

#include <cstdio>

#include "config/ini.h"
#include "hw/dos.h"

namespace korval {

int16_t hardware_errors;
char start_dir[80];
hw::Isr saved_critical_vector;
hw::Isr saved_break_vector;
uint16_t saved_screen[80 * 25];
TextCursor saved_cursor;

int16_t file_exists(const char* path) {
  hw::DosFile* file = hw::dos_fopen(path, "rb");
  if (!file) return 0;
  hw::dos_fclose(file);
  return 1;
}

void save_start_dir() {
  char directory[64] = {};
  hw::dos_get_cwd(0, directory);
  // DOS returns the path without drive or leading backslash; drive 2 with GAMES gives C:\GAMES.
  std::snprintf(start_dir, sizeof start_dir, "%c:\\%s", 'A' + hw::dos_current_drive(), directory);
}

void restore_break_vectors() {
  bool flags = hw::save_flags_cli();
  hw::dos_set_vector(kCriticalErrorVector, saved_critical_vector);
  hw::dos_set_vector(kBreakVector, saved_break_vector);
  hw::restore_flags(flags);
}

void restore_start_dir() {
  // The drive is selected separately because a DOS directory change leaves the current drive
  // alone.
  hw::dos_select_drive(static_cast<uint8_t>(start_dir[0] - 'A'));
  hw::dos_chdir(start_dir);
}

}  // namespace korval
