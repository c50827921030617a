// A small reader for sectioned INI files, working directly on an open
// stream read as raw bytes.
//
// Called by read_ini_settings: find_section once, then for every key the
// caller seeks back to the section's start and calls find_key. Lines end
// with CR LF; ';' starts a comment; spaces are ignored everywhere in key
// lines, inside keys and values too. A key line is KEY, one separator, and
// values divided by separators the caller chooses ("=:" or "=:,").
#pragma once

#include <cstdint>

#include "hw/dos.h"

namespace korval {

inline constexpr char comment_char = ';';

inline constexpr int kIniLineSize = 256;   // read_line gives at most 254 characters
inline constexpr int kIniKeySize = 256;    // a key is collected in 255 characters
inline constexpr int kIniValueSize = 80;   // a value keeps 79 characters, like a path
inline constexpr int kIniMaxValues = 40;   // the room read_ini_settings gives

// The values of one key line, in order, without separators and spaces.
// Values beyond kIniMaxValues are dropped, characters beyond 79 cut.
struct KeyValues {
  char value[kIniMaxValues][kIniValueSize];
};

// The next line: up to the CR, at most 254 characters; the byte after the
// CR is skipped unseen.
void read_line(hw::DosFile* file, char (&line)[kIniLineSize]);

// Searches the header line of `name` (brackets included). 1 found, the
// stream just behind the header line; 0 not found.
int16_t find_section(const char* name, hw::DosFile* file);

// Reads key lines from the stream position on. n >= 1: the key was found
// with n values (at most kIniMaxValues); 0 or -1: not found before the end.
int16_t find_key(KeyValues& values, const char* key, const char* separators, hw::DosFile* file);

// One key line: -1 the end of the file, 0 not this key, n >= 1 the key with
// n values. A line whose key does not match is left at its first separator.
int16_t parse_key_line(KeyValues& values, const char* key, const char* separators,
                       hw::DosFile* file);

// 1 when a occurs in b or b occurs in a (equal lengths: equality).
int16_t either_contains(const char* a, const char* b);

// 1 for "TRUE", "ON" or "1", case ignored.
int16_t is_true_word(const char* text);

// Text helpers shared with the settings and the command line (ASCII case,
// as the C runtime's strupr and stricmp work).
void upper_case(char* text);
bool same_text_ignoring_case(const char* a, const char* b);
// Copies at most size - 1 characters and always terminates.
void copy_text(char* to, int size, const char* from);

}  // namespace korval
