// The DOS command line on any words: the input is cut into arguments at
// spaces (a DOS command tail has no other quoting), each parsed as the
// program parses its own; the paths stay terminated within their fields.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/command_line.h"
#include "config/ini.h"
#include "config/settings.h"
#include "fuzz_machine.h"

namespace {

bool terminated(const char (&text)[korval::kPathSize]) {
  return std::memchr(text, 0, sizeof text) != nullptr;
}

// "?" prints the usage and waits for a key, which no input here gives.
bool asks_for_usage(const std::string& word) {
  return korval::same_text_ignoring_case(word.c_str(), "?") ||
         korval::same_text_ignoring_case(word.c_str(), "/?");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A DOS command tail holds at most 127 characters.
  if (size > 127) return 0;
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i <= size; ++i) {
    char c = i < size ? static_cast<char>(data[i]) : ' ';
    if (c == ' ' || c == 0) {
      if (!word.empty() && !asks_for_usage(word)) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  korval::settings_defaults();
  korval::parse_command_line(static_cast<int16_t>(args.size()), args.data());
  const korval::Settings& s = korval::settings;
  if (!terminated(s.ini_file) || !terminated(s.font_file) || !terminated(s.bitmap_file))
    std::abort();
  for (const std::string& w : words)
    for (char c : w)
      if (c >= 'a' && c <= 'z') std::abort();  // every argument was turned to upper case
  return 0;
}
