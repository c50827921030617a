// Reading the host's sound sources as the card's DSP does: a source made
// from its name in the options, and frames asked for at a machine time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/audio.h"
#include "hw/clock.h"
#include "hw/machine.h"

namespace source_reading {

inline std::unique_ptr<hw::InputJack> make(const std::string& name, bool loop = false) {
  std::string message;
  auto source = host::make_audio_source(name, loop, message);
  EXPECT_TRUE(source) << name << ": " << message;
  return source;
}

inline std::vector<int16_t> take(hw::InputJack& jack, hw::Nanos start, uint32_t rate, size_t frames,
                                 int channels = 2) {
  std::vector<int16_t> out(frames * channels);
  jack.sample(start, rate, channels, out);
  return out;
}

}  // namespace source_reading
