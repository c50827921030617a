// The background chooser: a full-screen browser over the drives and
// directories that DOS shows, in which the user picks another GIF picture
// or removes the current one while recording is paused.
#pragma once

#include <cstdint>

namespace korval {

inline constexpr int kNameSize = 13;     // an 8.3 name and its terminator
inline constexpr int kListEntries = 255;
inline constexpr int kDriveLetters = 26;
inline constexpr int16_t kChooserRows = 20;

// The names of one directory search, replaced by each list_ call.
extern char name_table[kListEntries][kNameSize];
extern int16_t name_count;
extern char drive_letters[kDriveLetters];
extern int16_t drive_count;

// The chooser's list: directories [0, directory_count), picture files
// [directory_count, file_end), drives [file_end, total).
struct ChooserList {
  char entries[kListEntries][kNameSize];
  int16_t directory_count;
  int16_t file_end;
  int16_t total;
};
extern ChooserList chooser_list;

// The highlighted entry, the first visible one and the rows shown.
struct ChooserView {
  int16_t cursor;
  int16_t top;
  int16_t visible;
};
extern ChooserView chooser_view;

// What a key of the chooser's table asks for.
enum class ChooserAction { ignore, redraw, leave, enter, remove, start_over };

// F3 in a live view and F3 on the panel (through the main loop). Returns
// with display_mode back at previous_mode and recording resumed.
void run_chooser();

// The searches of one chooser run; each fills name_table.
void list_directories();
void list_files();
// list_files for the picture-file group of `directory` (the header's text):
// with SCANGIF 1 only the files gif_probe finds to be GIF pictures.
void list_picture_files(const char* directory);
int16_t list_drives();

// 0 the file begins with "GIF", 1 it cannot be opened, 2 it does not.
int16_t gif_probe(const char* path);
// The byte-wise order of the list's names.
int compare_names(const char* a, const char* b);
// A text in a framed box sized to it; the chooser's fixed screen.
void text_box(const char* text, int16_t x, int16_t y, uint8_t colour);

// Does list_directories keep an entry with this attribute byte? Only a
// directory with no other bit set.
bool is_listed_directory(uint8_t attrib);
// The full path of a listed name: the directory text, a backslash unless
// it ends with one, the name. 79 characters at most ("C:\", 63, "\", 12).
void chooser_picture_path(const char* directory, const char* name, char* path);
// Fills chooser_list for the current directory, whose text (as the header
// shows it) `directory` is: directories, picture files (probed when
// SCANGIF is 1) and drives, each group sorted, 255 entries at most.
void build_chooser_list(const char* directory);
// The key table on chooser_list and chooser_view: moves the cursor and
// says what the key loop does next (nothing, redraw, leave, act on the
// cursor entry, remove the picture).
ChooserAction chooser_key(uint16_t key);

}  // namespace korval
