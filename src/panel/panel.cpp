// run_panel: the panel screen's opening and its key loop, and the colour
// section's keys. While the key loop waits, recording runs and on_block
// draws the panel scope; every widget that the loop redraws with the
// capture halted resumes it at once, so a key costs the recording no more
// than the widget's own drawing.
#include "panel/panel.h"

#include "background/background.h"
#include "config/settings.h"
#include "display/block.h"
#include "display/screens.h"
#include "gfx/font.h"
#include "gfx/screen.h"
#include "gfx/symbols.h"
#include "hw/clock.h"
#include "panel/mixer.h"
#include "program/console.h"
#include "program/random.h"
#include "program/state.h"
#include "sb/capture.h"
#include "sb/dsp.h"

namespace korval {

int16_t panel_focus = 0;
int16_t colour_item = 0;
int16_t mixer_item = 0;

namespace {

constexpr uint8_t kBlack = 0;
constexpr uint8_t kBlue = 1;
constexpr uint8_t kPanelGrey = 7;
constexpr uint8_t kWhite = 15;

// The monitor needs a moment to settle on the new mode's timing.
constexpr hw::Nanos kModeSettleNs = 100'000'000;

constexpr int16_t kSliderY = 55;
constexpr int16_t kSymbolY = 40;
constexpr int16_t kBarX = 185;
constexpr int16_t kBarY = 55;
constexpr int16_t kColourItems = 4;
constexpr int16_t kCycleItem = 3;
constexpr int16_t kLevelSlots = 8;  // slots 0..7 hold levels, 8 and 9 gains
constexpr int16_t kLastSlot = kMixerSlots - 1;

// The scope window's corners, from where the panel scope draws.
constexpr int16_t kScopeLeft = panel_scope_x;
constexpr int16_t kScopeTop = panel_scope_y;
constexpr int16_t kScopeRight = 320 - panel_scope_x + 4;
constexpr int16_t kScopeBottom = panel_scope_y + 132;
constexpr int16_t kScopeDivider = 320 - panel_scope_x - panel_scope_width + 2;

struct Section {
  int16_t x1, y1, x2, y2;
};
constexpr Section kMixerSection{10, 35, 165, 150};
constexpr Section kColourSection{180, 35, 245, 150};

int16_t toggled(int16_t flag) { return flag == 0 ? 1 : 0; }
uint8_t toggled(uint8_t flag) { return flag == 0 ? 1 : 0; }

// The black lines just inside the top and left edges give the section its
// sunken look; the frame around them shows the focus.
void draw_section(const Section& s, uint8_t colour) {
  draw_line(static_cast<int16_t>(s.x1 + 1), static_cast<int16_t>(s.y1 + 1), s.x2, static_cast<int16_t>(s.y1 + 1),
            kBlack);
  draw_line(static_cast<int16_t>(s.x1 + 1), static_cast<int16_t>(s.y1 + 1), static_cast<int16_t>(s.x1 + 1), s.y2,
            kBlack);
  draw_frame(s.x1, s.y1, s.x2, s.y2, colour);
}

// The section that has the focus first, in white; the other in blue.
void draw_focus_frames() {
  const Section& focused = panel_focus == 1 ? kColourSection : kMixerSection;
  const Section& other = panel_focus == 1 ? kMixerSection : kColourSection;
  draw_frame(focused.x1, focused.y1, focused.x2, focused.y2, kWhite);
  draw_frame(other.x1, other.y1, other.x2, other.y2, kBlue);
}

// The Sound Blaster Pro has no VOICE, BASS, HIGH or gain registers.
bool slot_shown(int16_t k) {
  return is_sb16 == 1 || k == SLOT_VOL || k == SLOT_LINE || k == SLOT_CD || k == SLOT_FM || k == SLOT_MIC;
}

int16_t slot_x(int16_t k) { return static_cast<int16_t>(15 + 15 * k); }

// A gain slider shows x1, x2 and x4 at the bottom, the middle and the top;
// a gain the panel does not know has no slider (-1).
int16_t slider_value(int16_t k) {
  uint8_t v = mixer_state.mixer_level[k];
  if (k < kLevelSlots) return v;
  if (v == 1) return 0;
  if (v == 2) return 7;
  if (v == 4) return 15;
  return -1;
}

void show_slot(int16_t k, int16_t focused) {
  int16_t v = slider_value(k);
  if (v >= 0) draw_slider(slot_x(k), kSliderY, v, focused);
}

int16_t& colour_value(int16_t item) {
  if (item == 0) return settings.trace_red;
  if (item == 1) return settings.trace_green;
  return settings.trace_blue;
}

void show_colour_item(int16_t item, int16_t focused) {
  if (item == kCycleItem)
    draw_cycle_column(focused);
  else
    draw_level_bar(static_cast<int16_t>(kBarX + 15 * item), kBarY, static_cast<int16_t>(colour_value(item) / 4),
                   focused);
}

bool ends_panel(uint16_t key) {
  return (key >= '0' && key <= '9' && key != '3') || key == KEY_ESC || key == KEY_F3;
}

// On the Sound Blaster Pro the focus passes over the slots it does not
// show: forward it wraps after MIC to VOL, backward from VOL to MIC.
void skip_hidden_forward() {
  while (!slot_shown(mixer_item)) mixer_item = mixer_item >= SLOT_MIC ? 0 : static_cast<int16_t>(mixer_item + 1);
}

void skip_hidden_backward() {
  while (!slot_shown(mixer_item)) mixer_item = mixer_item > 0 ? static_cast<int16_t>(mixer_item - 1) : static_cast<int16_t>(SLOT_MIC);
}

void next_slot() {
  mixer_item = mixer_item >= kLastSlot ? 0 : static_cast<int16_t>(mixer_item + 1);
  skip_hidden_forward();
}

void previous_slot() {
  if (mixer_item > 0)
    mixer_item = static_cast<int16_t>(mixer_item - 1);
  else
    mixer_item = is_sb16 == 1 ? kLastSlot : static_cast<int16_t>(SLOT_MIC);
  skip_hidden_backward();
}

void lower_slot(int16_t k) {
  uint8_t& v = mixer_state.mixer_level[k];
  if (k < kLevelSlots) {
    if (v > 0) --v;
  } else {
    v = v > 1 ? static_cast<uint8_t>(v / 2) : 1;
  }
}

void raise_slot(int16_t k) {
  uint8_t& v = mixer_state.mixer_level[k];
  if (k < kLevelSlots) {
    if (v < 15) ++v;
  } else {
    v = v < 4 ? static_cast<uint8_t>(v * 2) : 4;
  }
}

// The recording-input switch (Enter) and the output switch (Alt+Enter) of
// a slot, or null where the slot has none.
uint8_t* input_switch(int16_t k) {
  switch (k) {
    case SLOT_LINE: return &mixer_state.in_line;
    case SLOT_CD: return &mixer_state.in_cd;
    case SLOT_FM: return &mixer_state.in_midi;
    case SLOT_MIC: return &mixer_state.in_mic;
    default: return nullptr;
  }
}

uint8_t* output_switch(int16_t k) {
  switch (k) {
    case SLOT_LINE: return &mixer_state.out_line;
    case SLOT_CD: return &mixer_state.out_cd;
    case SLOT_MIC: return &mixer_state.out_mic;
    default: return nullptr;
  }
}

void flip_switch(uint8_t* flag) {
  if (is_sb16 != 1) return;
  if (flag != nullptr) *flag = toggled(*flag);
  draw_switch_marks(15, kSymbolY);
}

void redraw_info_lines() {
  fill_box(10, 160, 310, 190, kPanelGrey);
  draw_info_lines(10, 160);
}

void set_panel_mode() {
  set_text_mode();
  set_unchained_mode();
  clear_screen(kPanelGrey);
  set_400_lines();
  hw::clock::delay(kModeSettleNs);
  clear_screen(kPanelGrey);
}

void draw_scope_window() {
  fill_box(kScopeLeft, kScopeTop, kScopeRight, kScopeBottom, kBlack);
  draw_frame(kScopeLeft, kScopeTop, kScopeRight, kScopeBottom, kWhite);
  draw_line(kScopeDivider, kScopeTop, kScopeDivider, kScopeBottom, kWhite);
}

// Opening step 5: everything but the mixer, in its order.
void draw_panel_screen() {
  draw_frame(1, 1, 319, 399, kBlack);
  draw_frame(0, 0, 319, 399, kWhite);
  draw_scope_window();
  update_block_size();
  draw_section(kMixerSection, kWhite);
  draw_section(kColourSection, kBlue);
  draw_cycle_column(0);
  draw_info_lines(10, 160);
  draw_text("R  G  B", kBarX, 40, kBlack);
  for (int16_t item = 0; item < kCycleItem; ++item) show_colour_item(item, 0);
  draw_focus_frames();
  colour_key(KEY_LEFT);
  colour_key(KEY_RIGHT);
  draw_text("MIXER", 10, 10, kBlack);
  draw_text(banner_line[1], 10, 20, kBlack);
  draw_text(banner_line[0], 10, 380, kBlack);
}

void open_panel() {
  settings.display_mode = MODE_PANEL;
  font.space_colour = kPanelGrey;
  resume_capture();
  wait_for_block();
  pause_capture();
  set_panel_mode();
  set_trace_colour();
  draw_panel_screen();
  mixer_load();
  for (int16_t k = 0; k < kMixerSlots; ++k)
    if (slot_shown(k)) draw_symbol(symbol_slots[k], slot_x(k), kSymbolY, 10, 10);
  draw_switch_marks(15, kSymbolY);
  resume_capture();
  skip_hidden_forward();
  for (int16_t k = 0; k < kMixerSlots; ++k)
    if (slot_shown(k)) show_slot(k, k == mixer_item ? 1 : 0);
}

// F6 as in the main loop, and then the colour section takes the focus;
// the key goes on as Right, onto the cycle-mode item.
void panel_f6() {
  if (settings.colour_cycle == 1) {
    settings.colour_cycle = 0;
  } else {
    settings.trace_red = random_dac_value();
    settings.trace_green = random_dac_value();
    settings.trace_blue = random_dac_value();
    set_trace_colour();
    settings.colour_cycle = 1;
  }
  colour_item = 2;
  panel_focus = 1;
  draw_focus_frames();
}

// Steps 7 to 12 of the key loop: the mixer section's keys.
void mixer_key(uint16_t key) {
  if (key == KEY_RIGHT || key == KEY_LEFT) {
    show_slot(mixer_item, 0);
    if (key == KEY_RIGHT)
      next_slot();
    else
      previous_slot();
    show_slot(mixer_item, 1);
  } else if (key == KEY_DOWN) {
    lower_slot(mixer_item);
    show_slot(mixer_item, 1);
  } else if (key == KEY_UP) {
    raise_slot(mixer_item);
    show_slot(mixer_item, 1);
  } else if (key == KEY_ENTER) {
    flip_switch(input_switch(mixer_item));
  } else if (key == KEY_ALT_ENTER) {
    flip_switch(output_switch(mixer_item));
  }
}

}  // namespace

void colour_key(uint16_t key) {
  pause_capture();
  if (key == KEY_RIGHT || key == KEY_LEFT) {
    show_colour_item(colour_item, 0);
    if (key == KEY_RIGHT)
      colour_item = colour_item == kColourItems - 1 ? 0 : static_cast<int16_t>(colour_item + 1);
    else
      colour_item = colour_item == 0 ? static_cast<int16_t>(kColourItems - 1) : static_cast<int16_t>(colour_item - 1);
    show_colour_item(colour_item, 1);
  } else if (key == KEY_UP || key == KEY_DOWN) {
    if (colour_item == kCycleItem) {
      settings.colour_cycle = toggled(settings.colour_cycle);
      draw_cycle_column(1);
    } else {
      int16_t& v = colour_value(colour_item);
      if (key == KEY_UP && v < 63) ++v;
      if (key == KEY_DOWN && v > 0) --v;
      show_colour_item(colour_item, 1);
      set_trace_colour();
    }
  }
  resume_capture();
}

uint16_t run_panel() {
  open_panel();
  for (;;) {
    uint16_t key = read_key();
    if (ends_panel(key)) {
      clear_screen(kBlack);
      return key;
    }
    if (key == KEY_PGUP && settings.fft_points < 512) {
      settings.fft_points = static_cast<int16_t>(settings.fft_points * 2);
      redraw_info_lines();
    }
    if (key == KEY_PGDN && settings.fft_points > 32) {
      settings.fft_points = static_cast<int16_t>(settings.fft_points / 2);
      redraw_info_lines();
    }
    if (key == KEY_F6) {
      panel_f6();
      key = KEY_RIGHT;
    }
    if (key == KEY_TAB) {
      panel_focus = toggled(panel_focus);
      pause_capture();
      draw_focus_frames();
      resume_capture();
    }
    if (panel_focus == 1) {
      colour_key(key);
      key = 0;
    }
    mixer_key(key);
    mixer_apply();
  }
}

}  // namespace korval
