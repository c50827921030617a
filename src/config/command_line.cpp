#include "config/command_line.h"

#include <cstring>

#include "common/cp437.h"
#include "config/ini.h"
#include "config/settings.h"
#include "program/console.h"

namespace korval {
namespace {

// "%d" / "%u" in the manner of formatted input: leading white space, an
// optional sign, decimal digits. Null when no digit follows; the low 16
// bits of the number are kept.
const char* scan_number(const char* text, uint16_t* out) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (*text < '0' || *text > '9') return nullptr;
  uint16_t n = 0;
  for (; *text >= '0' && *text <= '9'; ++text) n = static_cast<uint16_t>(n * 10 + (*text - '0'));
  *out = static_cast<uint16_t>(negative ? -n : n);
  return text;
}

// "%s": the rest of the argument, at least one character, cut to a path.
void take_text(const char* rest, char* field) {
  if (rest[0] != 0) copy_text(field, kPathSize, rest);
}

void take_signed(const char* rest, int16_t* field) {
  uint16_t n;
  if (scan_number(rest, &n)) *field = static_cast<int16_t>(n);
}

void take_unsigned(const char* rest, uint16_t* field) {
  uint16_t n;
  if (scan_number(rest, &n)) *field = n;
}

// "RGB=%d,%d,%d": fields are stored as far as they can be read.
void take_rgb(const char* rest) {
  int16_t* colour[] = {&settings.trace_red, &settings.trace_green, &settings.trace_blue};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (*rest != ',') return;
      ++rest;
    }
    uint16_t n;
    rest = scan_number(rest, &n);
    if (!rest) return;
    *colour[i] = static_cast<int16_t>(n);
  }
}

struct Option {
  const char* prefix;
  void (*take)(const char* rest);
};

// In the order they are tried; no two can match the same argument.
constexpr Option kOptions[] = {
    {"INI=", [](const char* r) { take_text(r, settings.ini_file); }},
    {"FONT=", [](const char* r) { take_text(r, settings.font_file); }},
    {"F=", [](const char* r) { take_text(r, settings.bitmap_file); }},
    {"C=", [](const char* r) { take_signed(r, &settings.bar_colour); }},
    {"RGB=", take_rgb},
    {"SHIFT=", [](const char* r) { take_signed(r, &settings.palette_shift); }},
    {"RATE=", [](const char* r) { take_unsigned(r, &settings.sample_rate); }},
    {"IRQ=", [](const char* r) { take_signed(r, &settings.sb_irq); }},
    // Decimal, not hexadecimal: PORT=544 is 220h.
    {"PORT=", [](const char* r) {
       uint16_t n;
       if (scan_number(r, &n)) settings.sb_port = n;
     }},
    {"DMA=", [](const char* r) { take_signed(r, &settings.sb_dma); }},
};

}  // namespace

void parse_command_line(int16_t count, char** args) {
  for (int16_t i = 0; i < count; ++i) {
    char* arg = args[i];
    upper_case(arg);
    for (const Option& option : kOptions) {
      std::size_t length = std::strlen(option.prefix);
      if (std::strncmp(arg, option.prefix, length) == 0) option.take(arg + length);
    }
    if (same_text_ignoring_case(arg, "?") || same_text_ignoring_case(arg, "/?")) print_usage();
  }
}

void print_usage() {
  static constexpr auto kLines = cp437::text(
      "Kommandozeilenparameter:\n"
      "  INI=Datei.Ext ...... INI Datei für KORVAL. (zB: INI=KORVAL.INI)\n"
      "  FONT=Datei.Ext ..... Schriftdatei für KORVAL. (zB: FONT=KORVAL.FNT)\n"
      "  F=Datei.GIF ........ Hintergrundbild im GIF-Format. (zB: F=BACKGRND.GIF)\n"
      "  C=Farbnr ........... Farbnummer der Anzeige. (zB: C=255)\n"
      "  RGB=R,G,B .......... (R)ot,(G)rün,(B)lau -anteile der Anzeigefarbe. (zB: RGB=0,63,0 -> Grün)\n"
      "  SHIFT=Wert ......... Um diesen Wert wird die Palette des GIF's rotiert. (zB: SHIFT=-20)\n"
      "  RATE=Samplerate .... Die Samplerate der Aufnahme. (zB: RATE=44100)\n"
      "  PORT=Basisadresse .. Die Basisadresse (in HEX) des SB's. (zB: PORT=220)\n"
      "  IRQ=Interrupt ...... Interrupt des Soundblasters. (zB: IRQ=5)\n"
      "  DMA=Kanal .......... DMA-Kanal des Soundblasters. (zB: DMA=1)\n"
      "\n"
      "Bitte Taste drücken...");
  out_printf("%s", kLines.c_str());
  wait_for_key();
}

}  // namespace korval
