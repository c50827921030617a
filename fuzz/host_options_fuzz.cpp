// The host's command line on any words: the input's lines are the
// arguments of korval, each also read as a --keys script and as a raw
// layout (RATE:CHANNELS:FORMAT). Whatever the words, parsing ends with
// options or a message, and what it returns keeps its promises.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/keys.h"
#include "host/options.h"
#include "host/pcm_source.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

bool in_time_order(const std::vector<host::TimedKey>& keys) {
  for (size_t i = 1; i < keys.size(); ++i)
    if (keys[i - 1].time > keys[i].time) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') args.emplace_back();
    else args.back() += static_cast<char>(data[i]);
  }
  std::string error;
  auto options = host::parse_options(args, error);
  check(options.has_value() == error.empty());
  if (options) {
    check(in_time_order(options->keys));
    check(options->video.width > 0 && options->video.height > 0 && options->video.fps > 0);
    host::help_text();
    host::window_title(*options);
  }
  for (const std::string& arg : args) {
    std::string why;
    auto keys = host::parse_key_script(arg, why);
    check(keys.has_value() == why.empty());
    if (keys) check(in_time_order(*keys));
    host::PcmLayout layout;
    if (host::parse_pcm_layout(arg, layout, why))
      check(layout.rate >= 1 && layout.rate <= 768'000 && layout.channels >= 1 && layout.channels <= 32 &&
            host::pcm_frame_bytes(layout) > 0);
  }
  return 0;
}
