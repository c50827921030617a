// The panel's widgets: sliders, level bars, switch marks, the cycle-mode
// column and the information lines. Colours are the BIOS palette's of mode
// 0x13: 0 black, 1 blue, 7 light grey, 8 dark grey, 10 light green, 11
// light cyan, 12 light red, 15 white.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "background/background.h"
#include "config/settings.h"
#include "gfx/font.h"
#include "gfx/screen.h"
#include "hw/dos.h"
#include "hw/memory.h"
#include "panel/mixer.h"
#include "panel/panel.h"
#include "sb/dsp.h"

namespace korval {
namespace {

constexpr uint8_t kBlack = 0;
constexpr uint8_t kBlue = 1;
constexpr uint8_t kLightGrey = 7;
constexpr uint8_t kDarkGrey = 8;
constexpr uint8_t kLightGreen = 10;
constexpr uint8_t kLightCyan = 11;
constexpr uint8_t kLightRed = 12;
constexpr uint8_t kWhite = 15;

uint8_t frame_colour(int16_t focused) { return focused != 0 ? kWhite : kBlue; }

// One 3 x 3 mark per switch, under its slot's slider: output left, input
// right.
struct SwitchMark {
  int16_t a;
  const uint8_t* flag;
  uint8_t on_colour;
};
const SwitchMark kSwitchMarks[] = {
    {16, &mixer_state.out_line, kLightRed}, {22, &mixer_state.in_line, kLightGreen},
    {31, &mixer_state.out_cd, kLightRed},   {37, &mixer_state.in_cd, kLightGreen},
    {67, &mixer_state.in_midi, kLightGreen}, {76, &mixer_state.out_mic, kLightRed},
    {82, &mixer_state.in_mic, kLightGreen},
};

// The parts of a DOS path as the information line shows them: "C:", the
// file name and its extension with the dot, each cut to the 8.3 form's
// length as DOS splits a path; a path without a drive shows the current
// one.
struct PathParts {
  char drive[3];
  char name[9];
  char ext[5];
};

PathParts split_path(const char* path) {
  PathParts parts{};
  const char* rest = path;
  if (path[0] != 0 && path[1] == ':') {
    parts.drive[0] = path[0];
    rest = path + 2;
  } else {
    parts.drive[0] = static_cast<char>('A' + hw::dos_current_drive());
  }
  parts.drive[1] = ':';
  const char* name = rest;
  for (const char* p = rest; *p != 0; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  const char* dot = std::strrchr(name, '.');
  size_t name_length = dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
  std::memcpy(parts.name, name, std::min(name_length, sizeof parts.name - 1));
  if (dot != nullptr) std::memcpy(parts.ext, dot, std::min(std::strlen(dot), sizeof parts.ext - 1));
  return parts;
}

void draw_line_text(const char* text, int16_t x, int16_t y) { draw_text(text, x, y, kBlack); }

}  // namespace

// Value 15 puts the knob at the top, 0 at the bottom; a value outside
// 0..15 leaves only ticks.
void draw_slider(int16_t x, int16_t y, int16_t value, int16_t focused) {
  pause_capture();
  fill_box(x, y, static_cast<int16_t>(x + 10), static_cast<int16_t>(y + 85), kDarkGrey);
  draw_frame(static_cast<int16_t>(x + 1), static_cast<int16_t>(y + 1), static_cast<int16_t>(x + 10),
             static_cast<int16_t>(y + 85), kBlack);
  draw_frame(x, y, static_cast<int16_t>(x + 10), static_cast<int16_t>(y + 85), frame_colour(focused));
  int16_t knob = static_cast<int16_t>((15 - value) * 5);
  for (int16_t i = 0; i <= 75; i = static_cast<int16_t>(i + 5)) {
    if (i == knob)
      fill_box(static_cast<int16_t>(x + 1), static_cast<int16_t>(y + i + 4), static_cast<int16_t>(x + 9),
               static_cast<int16_t>(y + i + 6), focused != 0 ? kLightCyan : kLightGrey);
    else
      draw_line(static_cast<int16_t>(x + 2), static_cast<int16_t>(y + i + 5), static_cast<int16_t>(x + 9),
                static_cast<int16_t>(y + i + 5), kLightGrey);
  }
  resume_capture();
}

// Runs inside on_tick as well, so it never touches the capture: value 0
// still leaves a one-pixel line at the bottom.
void draw_level_bar(int16_t x, int16_t y, int16_t value, int16_t focused) {
  draw_frame(x, y, static_cast<int16_t>(x + 9), static_cast<int16_t>(y + 85), frame_colour(focused));
  auto top = static_cast<int16_t>(y + 80 - 5 * value);
  fill_box(static_cast<int16_t>(x + 2), static_cast<int16_t>(y + 5), static_cast<int16_t>(x + 7), top, kBlack);
  fill_box(static_cast<int16_t>(x + 2), top, static_cast<int16_t>(x + 7), static_cast<int16_t>(y + 80), kLightCyan);
}

void draw_switch_marks(int16_t x, int16_t y) {
  if (is_sb16 != 1) return;
  pause_capture();
  for (const SwitchMark& mark : kSwitchMarks) {
    auto left = static_cast<int16_t>(x + mark.a);
    fill_box(left, static_cast<int16_t>(y + 104), static_cast<int16_t>(left + 2), static_cast<int16_t>(y + 106),
             *mark.flag == 1 ? mark.on_colour : kDarkGrey);
  }
  resume_capture();
}

// The space column erases the longer state word in space_colour (7 on the
// panel) before the new one is drawn.
void draw_cycle_column(int16_t focused) {
  draw_text("C\nY\nC\nL\nE\nM\nO\nD\nE", 230, 50, focused != 0 ? kWhite : kBlack);
  draw_text(" \n \n \n \n \n \n \n \n \n ", 237, 50, kLightCyan);
  if (settings.colour_cycle == 1)
    draw_text("A\nC\nT\nI\nV\nA\nT\nE", 237, 50, kLightCyan);
  else
    draw_text("D\nE\nA\nC\nT\nI\nV\nA\nT\nE", 237, 50, kBlack);
}

void draw_info_lines(int16_t x, int16_t y) {
  char line[100];
  std::snprintf(line, sizeof line, "Freier Speicher: %ld Kb", static_cast<long>(hw::far_core_left() >> 10));
  draw_line_text(line, x, y);
  if (background_loaded == 1) {
    PathParts parts = split_path(settings.bitmap_file);
    std::snprintf(line, sizeof line, "Hintergrundbild: %s...%s%s  [%dx%d]", parts.drive, parts.name, parts.ext,
                  background.width, background.height);
  } else {
    std::snprintf(line, sizeof line, "Hintergrundbild: NICHT VORHANDEN");
  }
  draw_line_text(line, x, static_cast<int16_t>(y + 10));
  std::snprintf(line, sizeof line, "Balkenfarbe: %d, FFT: %d, SAMPLERATE: %u", settings.bar_colour,
                settings.fft_points, settings.sample_rate);
  draw_line_text(line, x, static_cast<int16_t>(y + 20));
  std::snprintf(line, sizeof line, "SB %s, DSP V%d.%02d, BASE=%Xh IRQ=%d DMA=%d", is_sb16 == 1 ? "16/AWE 32" : "Pro",
                dsp_major, dsp_minor, settings.sb_port, settings.sb_irq, settings.sb_dma);
  draw_line_text(line, x, 370);
}

// The resume also ends a pause the main flow may have begun before the tick.
void redraw_level_bars() {
  pause_capture();
  draw_level_bar(185, 55, static_cast<int16_t>(settings.trace_red / 4), colour_item == 0 ? 1 : 0);
  draw_level_bar(200, 55, static_cast<int16_t>(settings.trace_green / 4), colour_item == 1 ? 1 : 0);
  draw_level_bar(215, 55, static_cast<int16_t>(settings.trace_blue / 4), colour_item == 2 ? 1 : 0);
  resume_capture();
}

}  // namespace korval
