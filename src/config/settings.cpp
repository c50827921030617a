/*
 * Keeps the global settings record, fills it with defaults and overlays the values found in the
 * INI file. read_ini_settings opens the file named in the record itself, finds the section, then
 * walks kIniKeys and hands the text of each key it finds to that entry's rule, which converts and
 * stores it. A key that is not found leaves its fields alone, so settings_defaults has to run
 * before it. The two check functions work on the finished record, whichever source a value came
 * from, and replace what the program cannot use.
 */
#include "config/settings.h"

#include "common/cp437.h"
#include "config/ini.h"
#include "program/console.h"
#include "program/state.h"

namespace korval {

Settings settings{};

namespace {

constexpr const char* kSection = "[KORVAL]";
constexpr uint16_t kStandardPort = 0x220;
constexpr int16_t kStandardIrq = 5;
constexpr int16_t kStandardDma = 1;
constexpr int16_t kStandardPoints = 64;

// An optional sign, then decimal digits up to the first other character;
// only the low 16 bits count.
int16_t decimal_value(const char* text) {
  // "-20" gives n = 20 and returns -20. "70000" wraps to 70000 - 65536 = 4464. Text without
  // leading digits, such as "DETECT" or an empty value, gives 0, which several rules below take to
  // mean that no number was given.
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  uint16_t n = 0;
  for (; *text >= '0' && *text <= '9'; ++text) n = static_cast<uint16_t>(n * 10 + (*text - '0'));
  return static_cast<int16_t>(negative ? -n : n);
}

// Stops at the first character that is no hexadecimal digit, so "220" and "220h" both give 2, then
// 2 * 16 + 2 = 34, then 34 * 16 + 0 = 544, which is 220h. Only the low 16 bits are kept.
uint16_t hex_value(const char* text) {
  uint16_t n = 0;
  for (;; ++text) {
    char c = *text;
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
    if (digit < 0) return n;
    n = static_cast<uint16_t>(n * 16 + digit);
  }
}

void set_upper_path(char* field, const char* value) {
  // A key with nothing behind its separator keeps the path set earlier instead of clearing it.
  if (value[0] == 0) return;
  copy_text(field, kPathSize, value);
  upper_case(field);
}

int16_t true_word(const char* value) { return is_true_word(value) ? 1 : 0; }

// The mode names; a leading digit has been taken before.
void apply_mode(const char* value) {
  static constexpr struct {
    const char* name;
    DisplayMode mode;
  } kNames[] = {{"OSZILOSKOP", MODE_OSZILOSKOP}, {"SPECTRUMANALYSER", MODE_SPECTRUMANALYSER},
                {"3DSPECT", MODE_3DSPECT},       {"3DSPECTOGRAPH", MODE_3DSPECTOGRAPH},
                {"HAUPT", MODE_HAUPT}};
  // Three steps, each overriding the one before: the oscilloscope as fallback, then a leading
  // digit, then a full name. The order matters for "3DSPECT": its digit first selects mode 3, and
  // only the name match afterwards turns that into MODE_3DSPECT, which is 4.
  settings.display_mode = MODE_OSZILOSKOP;
  if (value[0] >= '0' && value[0] <= '9') settings.display_mode = static_cast<DisplayMode>(value[0] - '0');
  for (const auto& n : kNames)
    if (same_text_ignoring_case(value, n.name)) settings.display_mode = n.mode;
}

using Rule = void (*)(const KeyValues& v, int16_t count);

// One INI key with the separators that end the key and divide its values. The rule runs only when
// the key was found, so count is at least 1 and v.value[0] is valid, though it may be empty.
struct IniKey {
  const char* name;
  const char* separators;
  Rule rule;
};

// In the order they are read. `v.value[0]` is "the value" of the rules.
constexpr IniKey kIniKeys[] = {
    {"SBBASE", "=:", [](const KeyValues& v, int16_t) {
       // The standard port goes in first and stays for "DETECT", whose decimal value is 0. "220"
       // passes the decimal test and is then read again as hexadecimal, giving 220h. The detect
       // flag is cleared by any word other than "DETECT".
       settings.sb_port = kStandardPort;
       settings.detect_port = same_text_ignoring_case(v.value[0], "DETECT") ? 1 : 0;
       if (decimal_value(v.value[0]) != 0) settings.sb_port = hex_value(v.value[0]);
     }},
    {"SBIRQ", "=:", [](const KeyValues& v, int16_t) {
       settings.sb_irq = kStandardIrq;
       settings.detect_irq = same_text_ignoring_case(v.value[0], "DETECT") ? 1 : 0;
       // Hexadecimal like the port: "10" stores 16. SBDMA below is read as decimal.
       if (decimal_value(v.value[0]) != 0) settings.sb_irq = static_cast<int16_t>(hex_value(v.value[0]));
     }},
    {"SBDMA", "=:", [](const KeyValues& v, int16_t) {
       settings.sb_dma = kStandardDma;
       settings.detect_dma = same_text_ignoring_case(v.value[0], "DETECT") ? 1 : 0;
       if (decimal_value(v.value[0]) != 0) settings.sb_dma = decimal_value(v.value[0]);
     }},
    {"STEREO", "=:", [](const KeyValues& v, int16_t) { settings.stereo = true_word(v.value[0]); }},
    {"FONTFILE", "=:", [](const KeyValues& v, int16_t) { set_upper_path(settings.font_file, v.value[0]); }},
    {"BITMAP", "=:", [](const KeyValues& v, int16_t) { set_upper_path(settings.bitmap_file, v.value[0]); }},
    {"FARBE", "=:", [](const KeyValues& v, int16_t) { settings.bar_colour = decimal_value(v.value[0]); }},
    {"FARBMODUS", "=:", [](const KeyValues& v, int16_t) {
       settings.colour_cycle = same_text_ignoring_case(v.value[0], "CYCLE") ? 1 : 0;
     }},
    {"UMSCHALT", "=:", [](const KeyValues& v, int16_t) {
       int16_t seconds = decimal_value(v.value[0]);
       // Negative times become 0, the same as the default.
       settings.switch_seconds = seconds > 0 ? seconds : 0;
     }},
    {"RGB", "=:,", [](const KeyValues& v, int16_t count) {
       // A colour without a value keeps its setting; values after the third are ignored.
       int16_t* colour[] = {&settings.trace_red, &settings.trace_green, &settings.trace_blue};
       // Entries from count on may still hold text from a key read earlier, because the caller
       // uses one buffer for all keys; the loop must not go past count.
       for (int16_t i = 0; i < count && i < 3; ++i) *colour[i] = decimal_value(v.value[i]);
     }},
    {"MODE", "=:", [](const KeyValues& v, int16_t) { apply_mode(v.value[0]); }},
    {"POINTS", "=:", [](const KeyValues& v, int16_t) {
       // Zero or text without a number gives 64 points. Any other number is stored as it is, even
       // 100, and is left for check_fft_points to judge.
       settings.fft_points = kStandardPoints;
       if (decimal_value(v.value[0]) != 0) settings.fft_points = decimal_value(v.value[0]);
     }},
    {"SHIFT", "=:", [](const KeyValues& v, int16_t) { settings.palette_shift = decimal_value(v.value[0]); }},
    {"SAMPLERATE", "=:", [](const KeyValues& v, int16_t) {
       // Rates above 32767 survive the signed helper: "44100" comes back as -21436, and the cast
       // to unsigned makes it 44100 again.
       settings.sample_rate = static_cast<uint16_t>(decimal_value(v.value[0]));
     }},
    {"OSZIMODE", "=:", [](const KeyValues& v, int16_t) { settings.scope_lines = decimal_value(v.value[0]); }},
    {"SOFTSCROLL", "=:", [](const KeyValues& v, int16_t) { settings.scroll_pixels = decimal_value(v.value[0]); }},
    {"HOLDERROR", "=:", [](const KeyValues& v, int16_t) { settings.hold_on_error = true_word(v.value[0]); }},
    {"SCANGIF", "=:", [](const KeyValues& v, int16_t) { settings.scan_gif = true_word(v.value[0]); }},
    {"FINDCOL", "=:", [](const KeyValues& v, int16_t) { settings.find_colour = true_word(v.value[0]); }},
};

}  // namespace

void settings_defaults() {
  // Clears the whole record first; bitmap_file gets no name below and so starts out empty.
  settings = {};
  copy_text(settings.ini_file, kPathSize, "KORVAL.INI");
  copy_text(settings.font_file, kPathSize, "KORVAL.FNT");
  // No port is assumed at this point; 220h comes in only with an SBBASE key that gives no number
  // of its own.
  settings.sb_port = 0;
  settings.sb_irq = kStandardIrq;
  settings.sb_dma = kStandardDma;
  settings.detect_port = 1;
  settings.detect_irq = 1;
  settings.detect_dma = 1;
  settings.stereo = 0;
  settings.sample_rate = kDefaultSampleRate;
  settings.fft_points = kStandardPoints;
  settings.display_mode = MODE_OSZILOSKOP;
  settings.scope_lines = 0;
  settings.switch_seconds = 0;
  settings.scroll_pixels = 7;
  settings.bar_colour = 255;
  settings.trace_red = 63;
  settings.trace_green = 63;
  settings.trace_blue = 63;
  settings.colour_cycle = 0;
  settings.palette_shift = 0;
  settings.hold_on_error = 1;
  settings.scan_gif = 1;
  settings.find_colour = 1;
}

int16_t read_ini_settings() {
  // Binary mode, since the line reader looks for the CR byte itself.
  hw::DosFile* file = hw::dos_fopen(settings.ini_file, "rb");
  if (!file) return 1;
  if (!find_section(kSection, file)) {
    hw::dos_fclose(file);
    return 2;
  }
  // find_section leaves the stream just behind the header line, so this is where every key search
  // begins.
  int32_t section_start = hw::dos_ftell(file);
  // Each key is searched from the section header to the end of the file;
  // a key missing here but standing in a later section is taken from there.
  static KeyValues values;
  // Going back for each key lets the file list its keys in any order; without the seek, a key
  // standing above the previous match would be missed. When a key occurs twice, the first one
  // counts. A result of 0 or -1 skips the rule and leaves the fields as they were.
  for (const IniKey& key : kIniKeys) {
    hw::dos_fseek(file, section_start, 0);
    int16_t count = find_key(values, key.name, key.separators, file);
    if (count > 0) key.rule(values, count);
  }
  hw::dos_fclose(file);
  return 0;
}

// Accepts just the five listed sizes. A value such as 100 is reported, counted and replaced by
// 128.
void check_fft_points() {
  switch (settings.fft_points) {
    case 32: case 64: case 128: case 256: case 512: return;
    default: break;
  }
  // Text with an umlaut is converted to code page 437 for the console; the plain ASCII line after
  // it needs no conversion.
  static constexpr auto kLine1 = cp437::text("* INI: Undefinierter Wert für POINTS= (Standard: 128)\n");
  out_printf("%s", kLine1.c_str());
  out_printf("       erlaubte Werte: 32,64,128,256 oder 512\n");
  ++load_errors;
  settings.fft_points = 128;
}

// Both limits are themselves allowed. The field is unsigned, so a negative entry arrives as a
// large number, -1 as 65535, and is caught by the upper limit.
void check_sample_rate() {
  if (settings.sample_rate >= kLowestSampleRate && settings.sample_rate <= kHighestSampleRate) return;
  static constexpr auto kLine1 =
      cp437::text("* INI: Undefinierter Wert für SAMPLERATE= (Standard: 22000)\n");
  out_printf("%s", kLine1.c_str());
  out_printf("       erlaubte Werte: 4000 bis 44100\n");
  ++load_errors;
  settings.sample_rate = kDefaultSampleRate;
}

}  // namespace korval
