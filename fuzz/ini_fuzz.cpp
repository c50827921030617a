// The INI reader on any file: every key of the section looked up, the value
// checks run after it, and the settings within what the checks promise.
#include <cstdlib>
#include <cstring>

#include "config/settings.h"
#include "fuzz_machine.h"

namespace {

bool terminated(const char (&text)[korval::kPathSize]) {
  return std::memchr(text, 0, sizeof text) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::put_input("F.INI", data, size);
  korval::settings_defaults();
  std::strcpy(korval::settings.ini_file, "F.INI");
  int16_t result = korval::read_ini_settings();
  if (result != 0 && result != 2) std::abort();
  korval::check_fft_points();
  korval::check_sample_rate();
  const korval::Settings& s = korval::settings;
  switch (s.fft_points) {
    case 32: case 64: case 128: case 256: case 512: break;
    default: std::abort();
  }
  if (s.sample_rate < korval::kLowestSampleRate || s.sample_rate > korval::kHighestSampleRate)
    std::abort();
  if (!terminated(s.ini_file) || !terminated(s.font_file) || !terminated(s.bitmap_file))
    std::abort();
  return 0;
}
