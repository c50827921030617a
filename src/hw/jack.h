// The card's input jack: what the host plugs into LINE.
#pragma once

#include <cstdint>
#include <span>

#include "hw/clock.h"

namespace hw {

struct InputJack {
  virtual ~InputJack() = default;
  // Fills `out` with out.size() / channels frames of signed 16-bit samples
  // (interleaved when channels is 2), the first taken at machine time
  // `start`, the following ones 1 / frames_per_second apart. Whatever lies
  // between two calls is lost, as it is on the real card. The card asks
  // for stereo (LINE is a stereo jack) and mixes down itself.
  virtual void sample(Nanos start, uint32_t frames_per_second, int channels,
                      std::span<int16_t> out) = 0;
  // True once every sample of a finite source has been handed out (a file
  // without --loop); endless sources never end.
  virtual bool ended() const { return false; }
};

}  // namespace hw
