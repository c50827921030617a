#include "config/ini.h"

#include <cstring>

namespace korval {
namespace {

constexpr int kCr = 13;
constexpr int kLf = 10;
constexpr int kSpace = 32;

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_separator(int c, const char* separators) {
  return c > 0 && std::strchr(separators, c) != nullptr;
}

// Skips bytes up to and including the next CR, then one more byte.
// False when the end of the file came first.
bool skip_rest_of_line(hw::DosFile* file) {
  for (;;) {
    if (hw::dos_feof(file)) return false;
    if (hw::dos_getc(file) == kCr) break;
  }
  hw::dos_getc(file);
  return true;
}

// Collects characters into a fixed buffer; what does not fit is cut.
struct Collector {
  char* text;
  int size;
  int length = 0;
  void add(int c) {
    if (length < size - 1) text[length++] = static_cast<char>(c);
    text[length] = 0;
  }
};

int16_t parse_values(KeyValues& values, const char* separators, hw::DosFile* file) {
  int16_t count = 0;
  bool keeping = true;
  Collector value{values.value[0], kIniValueSize};
  value.text[0] = 0;
  for (;;) {
    if (hw::dos_feof(file)) return -1;
    int c = hw::dos_getc(file);
    if (c == comment_char) return skip_rest_of_line(file) ? static_cast<int16_t>(count + 1) : -1;
    if (c == kSpace) continue;
    if (c == kCr || c == kLf) return static_cast<int16_t>(count + 1);
    if (is_separator(c, separators)) {
      // A line with more values than the list has room for keeps the first.
      if (count + 1 < kIniMaxValues) {
        ++count;
        value = Collector{values.value[count], kIniValueSize};
        value.text[0] = 0;
      } else {
        keeping = false;
      }
      continue;
    }
    if (keeping) value.add(c);
  }
}

}  // namespace

void upper_case(char* text) {
  for (; *text; ++text) *text = ascii_upper(*text);
}

bool same_text_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (ascii_upper(*a) != ascii_upper(*b)) return false;
  return *a == *b;
}

void copy_text(char* to, int size, const char* from) {
  int n = 0;
  for (; n < size - 1 && from[n]; ++n) to[n] = from[n];
  to[n] = 0;
}

void read_line(hw::DosFile* file, char (&line)[kIniLineSize]) {
  std::memset(line, 0, sizeof line);
  int n = 0;
  int last = 0;
  while (last != kCr && n < kIniLineSize - 1 && !hw::dos_feof(file)) {
    last = hw::dos_getc(file);
    line[n++] = static_cast<char>(last);
  }
  // Drops the CR, the 255th character or the end-of-file value read last.
  if (n > 0) line[n - 1] = 0;
  hw::dos_getc(file);
}

int16_t either_contains(const char* a, const char* b) {
  std::size_t la = std::strlen(a), lb = std::strlen(b);
  const char* longer = lb > la ? b : a;
  const char* shorter = lb > la ? a : b;
  std::size_t ls = lb > la ? la : lb, ll = lb > la ? lb : la;
  for (std::size_t at = 0; at + ls <= ll; ++at)
    if (std::strncmp(longer + at, shorter, ls) == 0) return 1;
  return 0;
}

int16_t find_section(const char* name, hw::DosFile* file) {
  char wanted[kIniLineSize];
  copy_text(wanted, sizeof wanted, name);
  upper_case(wanted);
  char line[kIniLineSize];
  while (!hw::dos_feof(file)) {
    read_line(file, line);
    upper_case(line);
    if (char* comment = std::strchr(line, comment_char)) *comment = 0;
    if (line[0] != 0 && either_contains(wanted, line)) return 1;
  }
  return 0;
}

int16_t parse_key_line(KeyValues& values, const char* key, const char* separators,
                       hw::DosFile* file) {
  char text[kIniKeySize];
  Collector found{text, kIniKeySize};
  text[0] = 0;
  for (;;) {
    if (hw::dos_feof(file)) return -1;
    int c = hw::dos_getc(file);
    if (c == comment_char) return skip_rest_of_line(file) ? 0 : -1;
    if (c == kCr) {
      hw::dos_getc(file);
      return 0;
    }
    if (c == kSpace) continue;
    if (is_separator(c, separators)) {
      // The rest of a line that is not the key stays unread: the next call
      // reads it as a line of its own.
      if (!same_text_ignoring_case(text, key)) return 0;
      return parse_values(values, separators, file);
    }
    found.add(c);
  }
}

int16_t find_key(KeyValues& values, const char* key, const char* separators, hw::DosFile* file) {
  int16_t r = 0;
  while (r == 0 && !hw::dos_feof(file)) r = parse_key_line(values, key, separators, file);
  return r;
}

int16_t is_true_word(const char* text) {
  return same_text_ignoring_case(text, "TRUE") || same_text_ignoring_case(text, "ON") ||
         same_text_ignoring_case(text, "1");
}

}  // namespace korval
