// The one record of user settings, its defaults and its INI keys.
//
// Filled by start-up in a fixed order: defaults, MVX, the command line, the
// "[KORVAL]" section of the INI file, the command line again, then the check
// of fft_points. Read by everything; the main loop, the panel, the chooser
// and on_tick change some fields while the program runs, each a 16-bit word
// written whole.
#pragma once

#include <cstdint>

namespace korval {

// The 16-bit values of `display_mode`.
using DisplayMode = int16_t;
inline constexpr DisplayMode MODE_HAUPT = 0;
inline constexpr DisplayMode MODE_OSZILOSKOP = 1;
inline constexpr DisplayMode MODE_SPECTRUMANALYSER = 2;
inline constexpr DisplayMode MODE_PANEL = 3;
inline constexpr DisplayMode MODE_3DSPECT = 4;
inline constexpr DisplayMode MODE_3DSPECTOGRAPH = 5;
inline constexpr DisplayMode MODE_CHOOSER = 100;

inline constexpr int kPathSize = 80;  // 79 characters and the terminator

struct Settings {
  char ini_file[kPathSize];
  char font_file[kPathSize];
  char bitmap_file[kPathSize];
  uint16_t sb_port;
  int16_t sb_irq;
  int16_t sb_dma;
  int16_t detect_port;
  int16_t detect_irq;
  int16_t detect_dma;
  int16_t stereo;
  uint16_t sample_rate;
  int16_t fft_points;
  DisplayMode display_mode;
  int16_t scope_lines;
  int16_t switch_seconds;
  int16_t scroll_pixels;
  int16_t bar_colour;
  int16_t trace_red;
  int16_t trace_green;
  int16_t trace_blue;
  int16_t colour_cycle;
  int16_t palette_shift;
  int16_t hold_on_error;
  int16_t scan_gif;
  int16_t find_colour;
};

extern Settings settings;

// Puts every field to its default.
void settings_defaults();

// 0 the section was read, 1 the INI file cannot be opened, 2 no "[KORVAL]".
int16_t read_ini_settings();

// Corrects a fft_points outside 32..512 powers of two, with its two lines
// and one counted load error.
void check_fft_points();

// The card's time constant needs 4000..44100 Hz (0 has none, below 3907 Hz
// it overflows 16 bits): anything else is corrected to 22000 with two lines
// and one counted load error. Run by start-up after check_fft_points.
inline constexpr uint16_t kLowestSampleRate = 4000;
inline constexpr uint16_t kHighestSampleRate = 44100;
inline constexpr uint16_t kDefaultSampleRate = 22000;
void check_sample_rate();

}  // namespace korval
