// The program's entry: start-up with the load report, the main loop, and
// the shutdown after ESC, each an ordered list of named steps.
#include "control/main.h"

#include <cstdio>

#include "background/background.h"
#include "common/cp437.h"
#include "config/command_line.h"
#include "config/ini.h"
#include "config/settings.h"
#include "control/breaks.h"
#include "control/load_report.h"
#include "control/main_loop.h"
#include "control/startup.h"
#include "display/block.h"
#include "display/screens.h"
#include "display/tick.h"
#include "gfx/font.h"
#include "gfx/screen.h"
#include "gfx/symbols.h"
#include "hw/bios.h"
#include "hw/dos.h"
#include "panel/panel.h"
#include "program/console.h"
#include "program/random.h"
#include "program/state.h"
#include "sb/capture.h"
#include "sb/dsp.h"
#include "sb/timer.h"

namespace korval {
namespace {

// The minor version is padded to two digits, so versions 3 and 4 give KORVAL V3.04.
void fill_banner() {
  copy_text(banner_line[0], sizeof banner_line[0], "Morvenhaltrix Software, Stand 8.02.1998");
  std::snprintf(banner_line[1], sizeof banner_line[1], "KORVAL V%d.%02d", kVersionMajor, kVersionMinor);
}

// Must run after the banner is printed and before set_50_line_text clears the screen. The BIOS
// counts cursor positions from 0, so its column 0, row 5 is kept as 1, 6.
void save_text_screen() {
  uint8_t column, row;
  hw::bios_get_cursor(&column, &row);
  saved_cursor = {static_cast<int16_t>(column + 1), static_cast<int16_t>(row + 1)};
  hw::bios_save_text(saved_screen);
}

// The subtraction undoes the shift to positions counted from 1 made by save_text_screen, which
// must have run first.
void restore_text_screen() {
  hw::bios_restore_text(saved_screen);
  hw::bios_set_cursor(static_cast<uint8_t>(saved_cursor.column - 1),
                      static_cast<uint8_t>(saved_cursor.row - 1));
}

// Interrupts stay off across both exchanges, so no interrupt finds only one vector replaced. Each
// old vector is read before it is overwritten, because restore_break_vectors later writes these
// two back.
void install_break_handlers() {
  bool flags = hw::save_flags_cli();
  saved_critical_vector = hw::dos_get_vector(kCriticalErrorVector);
  hw::dos_set_vector(kCriticalErrorVector, critical_error_handler);
  saved_break_vector = hw::dos_get_vector(kBreakVector);
  hw::dos_set_vector(kBreakVector, break_handler);
  hw::restore_flags(flags);
}

// The text screen of 80 columns by 50 lines (the VGA's 8 x 8 font) clears it.
void set_50_line_text() {
  hw::bios_set_mode(3);
  hw::bios_load_8x8_font();
}

// MVX names the INI file; without it, KORVAL.INI must be in the current
// directory.
void take_environment() {
  if (const char* mvx = hw::dos_getenv("MVX")) {
    copy_text(settings.ini_file, kPathSize, mvx);
    upper_case(settings.ini_file);
  } else if (file_exists(settings.ini_file) == 0) {
    report_missing_environment();
  }
}

void read_settings(int16_t count, char** args) {
  out_printf("INIT: Durchsuche Befehlszeile....\n");
  parse_command_line(count, args);
  out_printf("INIT: Interpretiere INI-Datei %s\n", settings.ini_file);
  report_ini_result(read_ini_settings());
  out_printf("INIT: Interpretiere Befehlszeile....\n");
  // Parsed a second time so that an option given on the command line wins over the same setting
  // from the INI file just read.
  parse_command_line(count, args);
  print_settings_report();
  check_fft_points();
  check_sample_rate();
}

// 0 when the card is ready; otherwise the card's error is reported and
// everything undone that start-up did to the machine so far.
int16_t start_card() {
  out_printf("INIT: Initialisiere Soundblaster....\n");
  SbError r = sb_init(settings.detect_port, settings.detect_irq, settings.detect_dma);
  if (r == SB_OK) return 0;
  out_printf("* SB: ");
  sb_print_error(r);
  capture_shutdown();
  ++load_errors;
  restore_break_vectors();
  return r;
}

void load_files() {
  report_font(load_font(settings.font_file));
  out_printf("INIT: Lade Symbole...\n");
  report_symbols(load_symbols());
  background_loaded = 0;
  int16_t r = -1;
  if (settings.bitmap_file[0] != 0) {
    out_printf("INIT: Lade Hintergrundbild...\n");
    r = load_background(settings.bitmap_file);
  }
  report_background(r);
  // Follows the picture's load and overwrites the configured bar_colour, which the scope, bars and
  // curve all draw with.
  if (settings.find_colour == 1) {
    out_printf("GIF: Suche nach der am wenigsten benutzten Farbe...");
    settings.bar_colour = least_used_colour();
    out_printf("%d\n", settings.bar_colour);
  }
}

void start_graphics() {
  set_unchained_mode();
  set_400_lines();
  // Seeds from the low 16 bits of the DOS time, before random_dac_value is first used below.
  random_seed(static_cast<uint16_t>(hw::dos_time()));
  if (settings.colour_cycle == 1) {
    settings.trace_red = random_dac_value();
    settings.trace_green = random_dac_value();
    settings.trace_blue = random_dac_value();
  }
  draw_text("Initialisiere. Bitte warten...", 0, 0, 15);
  update_block_size();
  // Builds the first screen before recording starts, so on_block has a finished view to draw into.
  // If the start mode is the panel, this returns only after a key has led to a live mode.
  dispatch_mode();
}

// The transfer starts last: once it runs, blocks arrive and on_block draws, so the screen, the
// handlers and a cleared capture_stop must already be in place.
void start_recording() {
  timer_install();
  set_tick_handler(on_tick);
  panel_colour_step = redraw_level_bars;
  capture_stop = 0;
  transfer_mode = TRANSFER_RECORD;
  start_transfer(transfer_mode);
}

}  // namespace

int start_up(int argc, char** argv) {
  auto count = static_cast<int16_t>(argc - 1);
  load_errors = 0;
  settings_defaults();
  fill_banner();
  // Placed between the defaults and read_settings, so a value read there still wins.
  settings.fft_points = 64;
  out_printf("\n%s\n%s\n", banner_line[0], banner_line[1]);
  save_text_screen();
  copy_text(settings.ini_file, kPathSize, "KORVAL.INI");
  copy_text(settings.font_file, kPathSize, "KORVAL.FNT");
  settings.bitmap_file[0] = 0;
  save_start_dir();
  install_break_handlers();
  set_50_line_text();
  out_printf("\n");
  take_environment();
  read_settings(count, argv + 1);
  // Any error from the card becomes exit code 1; start_card has by then put both vectors back, and
  // main skips shut_down.
  if (start_card() != 0) return kExitCardFailed;
  set_block_handler(on_block);
  report_card();
  load_files();
  report_hardware_errors();
  report_free_memory();
  report_load_errors();
  start_graphics();
  start_recording();
  return 0;
}

// Interrupt sources go first, so that no handler draws into the text
// screen; the screen and the cursor come back last, the vectors after them.
int shut_down() {
  set_block_handler(nullptr);
  capture_stop = 1;
  restore_start_dir();
  set_text_mode();
  timer_remove();
  capture_shutdown();
  free_background();
  set_text_mode();
  // A mode change clears the text memory, so the saved picture is written only after the last one.
  restore_text_screen();
  restore_break_vectors();
  return 0;
}

int main(int argc, char** argv) {
  if (int code = start_up(argc, argv); code != 0) return code;
  main_loop();
  return shut_down();
}

}  // namespace korval
