// The card's input jacks: what the host plugs into LINE, CD and MIC.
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
  // LINE and CD for stereo and MIC for mono, and mixes down itself.
  virtual void sample(Nanos start, uint32_t frames_per_second, int channels,
                      std::span<int16_t> out) = 0;
  // True once every sample of a finite source has been handed out (a file
  // without --loop); endless sources never end.
  virtual bool ended() const { return false; }
};

// The card's three input jacks: LINE and CD are stereo, MIC is mono. A null
// jack is unplugged and silent.
struct Jacks {
  InputJack* line = nullptr;
  InputJack* cd = nullptr;
  InputJack* mic = nullptr;
};

}  // namespace hw
