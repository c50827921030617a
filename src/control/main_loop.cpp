// The main flow: poll the keyboard, act on each key, rebuild screens with
// recording paused. Drawing happens in on_block and on_tick.
#include "control/main_loop.h"

#include "background/background.h"
#include "background/chooser.h"
#include "display/screens.h"
#include "gfx/screen.h"
#include "panel/panel.h"
#include "program/console.h"
#include "program/random.h"
#include "program/state.h"
#include "sb/dsp.h"

namespace korval {


namespace {

using Setup = void (*)();

// The live modes by key and by mode: each builds its screen with its own
// set-up.
struct ModeKey {
  uint16_t key;
  DisplayMode mode;
  Setup setup;
};
constexpr ModeKey MODE_KEYS[] = {
    {'0', MODE_HAUPT, setup_main_screen},
    {'1', MODE_OSZILOSKOP, setup_scope_screen},
    {'2', MODE_SPECTRUMANALYSER, setup_spectrum_screen},
    {'4', MODE_3DSPECT, setup_3d_screen},
    {'5', MODE_3DSPECTOGRAPH, setup_spectrograph_screen},
};

const ModeKey* mode_key(uint16_t key) {
  for (const ModeKey& entry : MODE_KEYS)
    if (entry.key == key) return &entry;
  return nullptr;
}

const ModeKey* live_mode(DisplayMode mode) {
  for (const ModeKey& entry : MODE_KEYS)
    if (entry.mode == mode) return &entry;
  return nullptr;
}

int16_t toggled(int16_t flag) { return flag == 0 ? 1 : 0; }

// Where the panel's key leads: a digit to that mode (6 to 9 end in the
// oscilloscope through the dispatcher), ESC back, F3 through the chooser.
// The panel's own key loop never sets previous_mode, so both ESC and the
// chooser return to the view that was shown before the panel opened.
void leave_panel(uint16_t key) {
  if (key >= '0' && key <= '9')
    settings.display_mode = static_cast<DisplayMode>(key - '0');
  else if (key == KEY_ESC)
    settings.display_mode = previous_mode;
  else if (key == KEY_F3)
    run_chooser();
}

void rebuild_twice(Setup setup) {
  setup();
  setup();
}

void new_mode(const ModeKey& entry) {
  pause_capture();
  settings.display_mode = entry.mode;
  update_block_size();
  entry.setup();
  resume_capture();
}

// A fresh random trace colour, written at once, and cycling on.
void start_colour_cycle() {
  settings.trace_red = random_dac_value();
  settings.trace_green = random_dac_value();
  settings.trace_blue = random_dac_value();
  set_trace_colour();
  settings.colour_cycle = 1;
}

}  // namespace

void dispatch_mode() {
  for (;;) {
    update_block_size();
    if (settings.display_mode == MODE_PANEL) {
      leave_panel(run_panel());
      continue;
    }
    const ModeKey* entry = live_mode(settings.display_mode);
    if (entry == nullptr) {
      settings.display_mode = MODE_OSZILOSKOP;
      entry = live_mode(MODE_OSZILOSKOP);
    }
    rebuild_twice(entry->setup);
    break;
  }
  update_block_size();
}

// Steps 1 to 4 are separate tests on the key; step 5 is one choice among
// its rows, on the key as step 4 left it.
void handle_key(uint16_t key) {
  if (key == KEY_F4) {
    pause_capture();
    dispatch_mode();
    settings.stereo = toggled(settings.stereo);
    update_block_size();
    resume_capture();
  }
  if (key == KEY_ALT_1) {
    pause_capture();
    if (settings.display_mode == MODE_OSZILOSKOP) setup_scope_screen();
    settings.scope_lines = toggled(settings.scope_lines);
    resume_capture();
  }
  if (key == KEY_F3) {
    run_chooser();
    pause_capture();
    dispatch_mode();
    resume_capture();
  }
  if (key == KEY_F5) key = '3';

  if (const ModeKey* entry = mode_key(key)) {
    new_mode(*entry);
  } else if (key == '3') {
    pause_capture();
    settings.display_mode = MODE_PANEL;
    dispatch_mode();
    resume_capture();
  } else if (key == 'S') {
    pause_capture();
    is_sb16 = toggled(is_sb16);
    resume_capture();
  } else if (key == KEY_F6) {
    if (settings.colour_cycle == 1)
      settings.colour_cycle = 0;
    else
      start_colour_cycle();
  }
}

void main_loop() {
  for (;;) {
    while (!key_waiting()) {
    }
    previous_mode = settings.display_mode;
    uint16_t key = read_key();
    handle_key(key);
    if (key == KEY_ESC) return;
  }
}

}  // namespace korval
