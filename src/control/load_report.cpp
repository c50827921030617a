/*
 * Prints the start-up messages and keeps count of what went wrong. Most functions turn a loader's
 * result code or the shared state into lines of text; a failure line begins with an asterisk and,
 * except for hardware errors, adds one to load_errors. report_load_errors sums up that counter, so
 * it has to come after the reports it is meant to cover. Two functions do more than print:
 * report_background sets background_loaded, and report_load_errors may wait for a key.
 */
#include "control/load_report.h"

#include "background/background.h"
#include "common/cp437.h"
#include "config/settings.h"
#include "control/startup.h"
#include "hw/memory.h"
#include "program/console.h"
#include "program/state.h"
#include "sb/dsp.h"

namespace korval {
namespace {

// "wurde 1 Fehler", "wurden 3 Fehler".
const char* number_suffix(int16_t count) { return count == 1 ? "" : "n"; }
// Shows whether detection is asked for, not whether a card was found.
const char* detect_word(int16_t flag) { return flag ? "DETECT" : "NOT DETECT"; }

// 79 stars and the terminator fill the buffer exactly; a longer line needs a larger buffer.
void print_stars_line() {
  char stars[80];
  for (int i = 0; i < 79; ++i) stars[i] = '*';
  stars[79] = 0;
  out_printf("%s\n", stars);
}

}  // namespace

// Counts as one load error although it prints three lines; only the first carries the asterisk.
void report_missing_environment() {
  out_printf("* INIT: Kann Environment Eintrag MVX nicht finden.\n");
  out_printf("        Benutzen Sie den DOS-Befehl SET (In Ihrer AUTOEXEC.BAT)\n");
  out_printf("        Bsp.: SET MVX=C:\\MVX\\VEZEROVU.INI\n");
  ++load_errors;
}

// Takes the codes of read_ini_settings: 1 for a file that cannot be opened, 2 for a missing
// section. 0 prints nothing and counts nothing.
void report_ini_result(int16_t r) {
  if (r == 1) {
    out_printf("* INI: Kann INI-Datei %s nicht laden.\n", settings.ini_file);
    ++load_errors;
  } else if (r == 2) {
    out_printf("* INI: Kann Index [KORVAL] nicht lokalisieren.\n");
    ++load_errors;
  }
}

// Shows the record as it stands at the call, so values from the defaults or the command line also
// appear under "INI:". It changes nothing and counts no errors.
void print_settings_report() {
  static constexpr auto kRgb = cp437::text("INI: Rot-,Grün-,Blauanteile: %d,%d,%d\n");
  const Settings& s = settings;
  out_printf("INI: FONTFILE=%s\n", s.font_file);
  out_printf("INI: BITMAP=%s, FINDCOL=%s\n", s.bitmap_file, s.find_colour ? "TRUE" : "FALSE");
  out_printf("INI: Soundblaster IO=%s\n", detect_word(s.detect_port));
  out_printf("INI: Soundblaster IRQ=%s\n", detect_word(s.detect_irq));
  out_printf("INI: Soundblaster DMA=%s\n", detect_word(s.detect_dma));
  out_printf("INI: Balkenfarbe=%d\n", s.bar_colour);
  out_printf("INI: Farben CycleMode=%sAKTIV\n", s.colour_cycle ? "" : "NICHT ");
  // The converted text is itself the format, so its three %d must stay in step with the three
  // arguments.
  out_printf(kRgb, s.trace_red, s.trace_green, s.trace_blue);
  out_printf("INI: FFT Berechnungen=%d\n", s.fft_points);
  out_printf("INI: Osziloskop Anzeigemodus: %s\n", s.scope_lines ? "LINIEN" : "PUNKT");
  out_printf("INI: automatische Umschaltzeit: %d Sekunden\n", s.switch_seconds);
  out_printf("INI: Scrollpixel: %d\n", s.scroll_pixels);
  out_printf("INI: Shiftlevel des Bildes: %d\n", s.palette_shift);
}

void report_card() {
  static constexpr auto kSb16 = cp437::text("SB: Soundblaster 16/AWE 32 oder höher, ");
  // Without a ready card there is nothing to describe; this function stays silent and counts no
  // error.
  if (sb_ready != 1) return;
  out_printf("%s", is_sb16 ? kSb16.c_str() : "SB: Soundblaster Pro, ");
  // The minor version is padded to two digits: 4 and 5 print as "V4.05".
  out_printf("DSP V%d.%02d\n", dsp_major, dsp_minor);
  // Port and interrupt are printed in hexadecimal, the DMA channel in decimal: a port of 544 shows
  // as 220h, an interrupt of 10 as Ah. Going through uint16_t keeps a negative interrupt to four
  // digits, FFFF for -1, instead of a sign-extended eight.
  out_printf("SB: Adresse: %Xh  DMA: %d  Interrupt: %Xh\n", settings.sb_port, settings.sb_dma,
             static_cast<unsigned>(static_cast<uint16_t>(settings.sb_irq)));
  out_printf("SB: Samplerate: %u\n", settings.sample_rate);
}

// 1 means the file could not be opened, 2 that it is no font file; any other code passes silently.
void report_font(int16_t r) {
  static constexpr auto kCannotOpen = cp437::text("* FONT: Kann %s nicht öffnen.\n");
  if (r == 1) {
    out_printf(kCannotOpen, settings.font_file);
    ++load_errors;
  } else if (r == 2) {
    out_printf("* FONT: Keine Schriftendatei.\n");
    ++load_errors;
  }
}

void report_symbols(int16_t r) {
  if (r == 0) return;
  out_printf("* PIC: Kann nicht alle Symbole laden.\n");
  ++load_errors;
}

// Only codes that break out of the switch reach the counter at the end. 0 (loaded) and -1 (no
// picture named) return early, so running without a picture is no error, while an unknown code
// counts as one.
void report_background(int16_t r) {
  static constexpr auto kColours = cp437::text("* GIF: Farbanzahl nicht unterstützt.\n");
  static constexpr auto kStack = cp437::text("* GIF: Nicht genug Speicher für Stack.\n");
  static constexpr auto kResolution =
      cp437::text("* GIF: Bild hat zu hohe Auflösung. Maximale Auflösung: %dx%d\n");
  static constexpr auto kMemory = cp437::text("* GIF: Zuwenig Speicher für Bild.\n");
  static constexpr auto kCannotOpen = cp437::text("* GIF: Kann %s nicht öffnen.\n");
  switch (r) {
    case 0:
      out_printf("GIF: Bild %s geladen.\n", settings.bitmap_file);
      // The flag is set here and not by the loader's result alone, so leaving out this report
      // would leave background_loaded unset.
      background_loaded = 1;
      return;
    case -1: out_printf("GIF: Es wurde kein Bild angegeben.\n"); return;
    case 1: out_printf("* GIF: Keine GIF Datei.\n"); break;
    case 2: out_printf("%s", kColours.c_str()); break;
    case 3: out_printf("%s", kStack.c_str()); break;
    case 76: out_printf(kResolution, 320, 200); break;
    case 88: out_printf("%s", kMemory.c_str()); break;
    case 99: out_printf(kCannotOpen, settings.bitmap_file); break;
    default: out_printf("* GIF: Unbekannter Fehler.\n"); break;
  }
  ++load_errors;
}

void report_hardware_errors() {
  // Not a load error: hardware errors alone never stop start-up.
  if (hardware_errors > 0)
    out_printf("* INIT: Es wurde%s %d Hardwarefehler gefunden.\n", number_suffix(hardware_errors),
               hardware_errors);
}

void report_free_memory() {
  // The cast makes the argument match %ld whatever integer type the memory call returns.
  out_printf("INIT: Freier Speicher: %ld Bytes.\n", static_cast<long>(hw::far_core_left()));
}

void report_load_errors() {
  static constexpr auto kPrompt = cp437::text("Bitte Taste drücken, um fortzusetzen...\n");
  // With no errors there is neither a summary nor a wait.
  if (load_errors == 0) return;
  out_printf("\n");
  print_stars_line();
  out_printf("* INIT: Beim Laden wurde%s %d Fehler gefunden.\n", number_suffix(load_errors), load_errors);
  out_printf("        Diese Fehler sind durch einen Stern (*) vor\n");
  out_printf("        der Prozedur, in der sie gefunden wurden, gekennzeichnet.\n\n");
  // HOLDERROR decides only about the pause; the summary above is printed either way.
  if (settings.hold_on_error == 0) return;
  // The prompt goes to standard error, so it still shows on the screen when standard output is
  // redirected to a file.
  err_printf("%s", kPrompt.c_str());
  wait_for_key();
}

}  // namespace korval
