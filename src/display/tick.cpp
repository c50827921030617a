// on_tick: the trace colour's cycle and random pick, and the automatic
// switch between the oscilloscope, the spectrum analyser and the 3D
// spectrum. Periods at 50 ticks a second; ticks lost while a long handler
// runs lengthen them.
#include "display/tick.h"

#include <cstdint>
#include <limits>

#include "background/background.h"
#include "config/settings.h"
#include "display/screens.h"
#include "gfx/screen.h"
#include "program/random.h"
#include "sb/dsp.h"

namespace korval {

int16_t cycle_ticks = 0;
int16_t cycle_step_red = 1;
int16_t cycle_step_green = 1;
int16_t cycle_step_blue = 1;
int32_t random_ticks = 0;
int32_t switch_ticks = 0;
ColourStepHook panel_colour_step = nullptr;

namespace {

constexpr int16_t TICKS_PER_SECOND = 50;
constexpr int16_t COLOUR_STEP_TICKS = 25;
constexpr int16_t RANDOM_COLOUR_SECONDS = 30;

// From 63 a component turns down, from 0 up; one outside 0..63 first moves
// back towards the range.
void step_component(int16_t& value, int16_t& step) {
  if (value >= 63) step = -1;
  if (value <= 0) step = 1;
  value = static_cast<int16_t>(value + step);
}

void colour_step() {
  step_component(settings.trace_red, cycle_step_red);
  step_component(settings.trace_green, cycle_step_green);
  step_component(settings.trace_blue, cycle_step_blue);
  set_trace_colour();
  if (settings.display_mode == MODE_PANEL && panel_colour_step) panel_colour_step();
  cycle_ticks = 0;
}

// The new colour reaches the palette with the next colour step.
void random_colour() {
  settings.trace_red = random_dac_value();
  settings.trace_green = random_dac_value();
  settings.trace_blue = random_dac_value();
}

void switch_mode() {
  switch (settings.display_mode) {
    case MODE_OSZILOSKOP:
      settings.display_mode = MODE_SPECTRUMANALYSER;
      update_block_size();
      setup_spectrum_screen();
      break;
    case MODE_SPECTRUMANALYSER:
      settings.display_mode = MODE_3DSPECT;
      update_block_size();
      setup_3d_screen();
      break;
    case MODE_3DSPECT:
      settings.display_mode = MODE_OSZILOSKOP;
      update_block_size();
      setup_scope_screen();
      break;
    default:
      break;
  }
}

}  // namespace

void on_tick() {
  if (cycle_ticks >= COLOUR_STEP_TICKS && settings.colour_cycle == 1) colour_step();
  if (random_ticks / TICKS_PER_SECOND >= RANDOM_COLOUR_SECONDS) {
    if (settings.colour_cycle == 1) random_colour();
    random_ticks = 0;
  }
  if (settings.switch_seconds > 0 && switch_ticks / TICKS_PER_SECOND >= settings.switch_seconds) {
    switch_mode();
    switch_ticks = 0;
  }
  switch_ticks += 1;
  random_ticks += 1;
  if (cycle_ticks < std::numeric_limits<int16_t>::max()) cycle_ticks += 1;
}

}  // namespace korval
