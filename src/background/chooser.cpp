// The chooser's screen and key loop.
//
// Recording stays paused from the first step to the last, so neither the
// card's handler nor the automatic mode switch draws into this screen; only
// colour cycling may still change the trace colour's DAC entry. Every change
// of drive or directory, and removing the picture, runs the chooser again
// from its first step in the new place. Drive and directory stay changed
// when the chooser is left: shutdown puts the start directory back, and
// bitmap_file always holds a full path, so the picture loads from anywhere.
#include "background/chooser.h"

#include <cstdio>
#include <cstring>

#include "background/background.h"
#include "config/ini.h"
#include "config/settings.h"
#include "gfx/font.h"
#include "gfx/screen.h"
#include "hw/clock.h"
#include "hw/dos.h"
#include "hw/memory.h"
#include "program/console.h"
#include "program/state.h"
#include "sb/dsp.h"

namespace korval {

ChooserView chooser_view;

namespace {

constexpr uint8_t kGrey = 7;
constexpr uint8_t kBlack = 0;
constexpr uint8_t kRed = 4;
constexpr uint8_t kDarkGrey = 8;
constexpr uint8_t kLightCyan = 11;
constexpr uint8_t kWhite = 15;
constexpr hw::Nanos kModeSettle = 100'000'000;  // 100 ms after the mode change

constexpr const char* kInvalidDirectory = "UNGUELTIGES VERZEICHNIS";
constexpr const char* kWaiting = "BITTE WARTEN,\nSCANNE NACH\nGIF-DATEIEN";
// Spaces paint boxes in space_colour: these erase kWaiting line by line.
constexpr const char* kWaitingErased = "             \n           \n           ";
constexpr const char* kRowErased = "               ";

// "C:\PICS" as DOS names the current drive and directory.
void current_directory_text(char* text) {
  char directory[hw::kDosMaxDirPath + 1] = {};
  if (hw::dos_get_cwd(0, directory) != 0) {
    copy_text(text, kPathSize, kInvalidDirectory);
    return;
  }
  std::snprintf(text, kPathSize, "%c:\\%.63s", 'A' + hw::dos_current_drive(), directory);
}

// The 320 x 400 mode built afresh, as the panel builds it.
void rebuild_screen() {
  set_unchained_mode();
  clear_screen(kGrey);
  set_400_lines();
  hw::clock::delay(kModeSettle);
  clear_screen(kGrey);
}

void draw_fixed_screen(const char* directory) {
  char text[kPathSize + 32];
  text_box("ESC  Beenden", 230, 370, kRed);
  std::snprintf(text, sizeof text, "Freier Speicher:\n%ld Kbytes", static_cast<long>(hw::far_core_left() / 1024));
  text_box(text, 130, 56, kBlack);
  std::snprintf(text, sizeof text, "Aktuelles Hintergrundbild:\n%s",
                background_loaded == 1 ? settings.bitmap_file : "NICHT VORHANDEN");
  text_box(text, 10, 300, kBlack);
  draw_frame(1, 1, 319, 399, kBlack);
  draw_frame(0, 0, 319, 399, kWhite);
  draw_frame(26, 56, 121, 265, kBlack);
  draw_frame(25, 55, 121, 265, kWhite);
  draw_text("HINTERGRUNDBILD AUSWAEHLEN", 10, 10, kBlack);
  draw_text(directory, 10, 30, kBlack);
  draw_text(kWaiting, 30, 60, kRed);
}

uint8_t entry_colour(int16_t index) {
  if (index == chooser_view.cursor) return kLightCyan;
  if (index < chooser_list.directory_count) return kDarkGrey;
  if (index < chooser_list.file_end) return kBlack;
  return kWhite;
}

void draw_list() {
  for (int16_t i = 0; i < chooser_view.visible; ++i) {
    auto y = static_cast<int16_t>(60 + 10 * i);
    auto index = static_cast<int16_t>(chooser_view.top + i);
    draw_text(kRowErased, 30, y, kBlack);
    draw_text(chooser_list.entries[index], 30, y, entry_colour(index));
  }
}

// The picture shown stays loaded until the chosen one has loaded, so a
// failed load leaves the program as it was: with the same picture (even one
// whose start-up path was relative to a directory the chooser has since
// left), or with none after U. Only when memory holds no second picture is
// the shown one freed first and, on failure, loaded again by bitmap_file.
ChooserAction load_chosen_picture(const char* name) {
  char directory[kPathSize];
  char path[kPathSize];
  current_directory_text(directory);
  chooser_picture_path(directory, name, path);
  draw_text("Lade Bild:", 10, 370, kBlack);
  draw_text(path, 10, 380, kBlack);
  bool kept = true;
  if (replace_background(path, &kept) == 0) {
    background_loaded = 1;
    if (settings.find_colour == 1) settings.bar_colour = least_used_colour();
    copy_text(settings.bitmap_file, kPathSize, path);
    return ChooserAction::leave;
  }
  fill_box(10, 370, 310, 390, kGrey);
  draw_text("Erneutes laden von", 10, 370, kBlack);
  draw_text(settings.bitmap_file, 10, 380, kBlack);
  if (!kept) background_loaded = load_background(settings.bitmap_file) == 0 ? 1 : 0;
  fill_box(10, 370, 310, 390, kGrey);
  return ChooserAction::redraw;
}

// Enter: a directory (the root's backslash and ".." included) or a drive
// is entered and the chooser starts over; a picture file is loaded.
ChooserAction enter_cursor_entry() {
  int16_t index = chooser_view.cursor;
  if (index < 0 || index >= chooser_list.total) return ChooserAction::redraw;
  const char* name = chooser_list.entries[index];
  if (index >= chooser_list.file_end) {
    auto drive = static_cast<uint8_t>(name[0] - 'A');
    hw::dos_select_drive(drive);
    return hw::dos_current_drive() == drive ? ChooserAction::start_over : ChooserAction::redraw;
  }
  if (index < chooser_list.directory_count) {
    // A refused change (a directory past the 63 characters DOS holds, a
    // folder that is gone) leaves the directory as it was; the chooser
    // starts over anyway.
    hw::dos_chdir(name);
    return ChooserAction::start_over;
  }
  return load_chosen_picture(name);
}

// One run of the chooser, in the current drive and directory: screen,
// list, then keys until the user leaves or the place changes.
ChooserAction chooser_run() {
  pause_capture();
  settings.display_mode = MODE_CHOOSER;
  rebuild_screen();
  set_trace_colour();
  font.space_colour = kGrey;
  char directory[kPathSize];
  current_directory_text(directory);
  draw_fixed_screen(directory);
  build_chooser_list(directory);
  draw_text(kWaitingErased, 30, 60, kRed);
  chooser_view = {0, 0, chooser_list.total < kChooserRows ? chooser_list.total : kChooserRows};
  draw_list();
  for (;;) {
    ChooserAction action = chooser_key(read_key());
    if (action == ChooserAction::enter) action = enter_cursor_entry();
    if (action == ChooserAction::remove) {
      free_background();
      background_loaded = 0;
      return ChooserAction::start_over;
    }
    if (action == ChooserAction::leave || action == ChooserAction::start_over) return action;
    if (action == ChooserAction::redraw) draw_list();
  }
}

ChooserAction move_down() {
  ChooserView& v = chooser_view;
  if (v.cursor >= chooser_list.total - 1) return ChooserAction::ignore;
  ++v.cursor;
  if (v.cursor >= v.top + v.visible && v.top + v.visible < chooser_list.total) ++v.top;
  return ChooserAction::redraw;
}

ChooserAction move_up() {
  ChooserView& v = chooser_view;
  if (v.cursor <= 0) return ChooserAction::ignore;
  --v.cursor;
  if (v.cursor < v.top && v.top > 0) --v.top;
  return ChooserAction::redraw;
}

ChooserAction page_down() {
  ChooserView& v = chooser_view;
  int16_t last = static_cast<int16_t>(chooser_list.total - 1);
  if (v.cursor + v.visible - 1 < last)
    v.cursor = static_cast<int16_t>(v.cursor + v.visible - 1);
  else if (v.cursor == last)
    return ChooserAction::ignore;
  else
    v.cursor = last;
  if (v.top + 2 * v.visible - 1 < last)
    v.top = static_cast<int16_t>(v.top + v.visible - 1);
  else
    v.top = static_cast<int16_t>(chooser_list.total - v.visible);
  // From the top row with fewer than two pages left, the last page begins
  // below the cursor: it becomes the top row, so it stays on the screen.
  if (v.cursor < v.top) v.top = v.cursor;
  return ChooserAction::redraw;
}

ChooserAction page_up() {
  ChooserView& v = chooser_view;
  if (v.cursor - v.visible + 1 > 0)
    v.cursor = static_cast<int16_t>(v.cursor - (v.visible - 1));
  else if (v.cursor == 0)
    return ChooserAction::ignore;
  else
    v.cursor = 0;
  if (v.top - v.visible + 1 > 0)
    v.top = static_cast<int16_t>(v.top - (v.visible - 1));
  else
    v.top = 0;
  return ChooserAction::redraw;
}

}  // namespace

void text_box(const char* text, int16_t x, int16_t y, uint8_t colour) {
  int16_t width = 0;
  int16_t lines = 0;
  const char* newline = std::strchr(text, '\n');
  if (newline == nullptr) {
    width = static_cast<int16_t>(std::strlen(text));
  } else {
    width = static_cast<int16_t>(newline - text);
    const char* line = text;
    for (; (newline = std::strchr(line, '\n')) != nullptr; line = newline + 1, ++lines)
      if (line != text && newline - line + 1 > width) width = static_cast<int16_t>(newline - line + 1);
    if (*line != 0) {
      if (static_cast<int16_t>(std::strlen(line)) > width) width = static_cast<int16_t>(std::strlen(line));
      ++lines;
    }
  }
  auto x2 = static_cast<int16_t>(x + 6 * width + 5);
  auto y2 = static_cast<int16_t>(y + 8 * lines + 14);
  draw_frame(static_cast<int16_t>(x + 1), static_cast<int16_t>(y + 1), x2, y2, kBlack);
  draw_frame(x, y, x2, y2, kWhite);
  draw_text(text, static_cast<int16_t>(x + 3), static_cast<int16_t>(y + 4), colour);
}

ChooserAction chooser_key(uint16_t key) {
  switch (key) {
    case KEY_ESC: return ChooserAction::leave;
    case KEY_DOWN: return move_down();
    case KEY_UP: return move_up();
    case KEY_PGDN: return page_down();
    case KEY_PGUP: return page_up();
    case 'U': return ChooserAction::remove;
    case KEY_ENTER: return ChooserAction::enter;
    default: return ChooserAction::redraw;
  }
}

void run_chooser() {
  while (chooser_run() == ChooserAction::start_over) {
  }
  settings.display_mode = previous_mode;
  resume_capture();
}

}  // namespace korval
