// Band-limited reading of sampled sound at any rate: a Kaiser-windowed
// sinc filter (16 zero crossings a side, about 100 dB of stop band) in a
// table of phases, so that a source at the browser's rate feeds the card
// at the rate its time constant sets, as libsamplerate does for the
// window's front end. The cut-off follows the lower of the two rates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace web {

class Resampler {
 public:
  // Taps reach this far either side of a position, in input frames, at
  // the ratio last set; callers keep that much history around.
  int reach() const { return half_; }

  // `in` holds `frames` interleaved frames of `channels` (1 or 2), -1..1;
  // frames outside it are silent. Output frame i is the signal at input
  // position `first + i * step` (step = input rate / output rate), as
  // 16-bit samples of `out_channels` (stereo mixed down for mono).
  void read(const float* in, size_t frames, int channels, double first, double step,
            int out_channels, std::span<int16_t> out);

 private:
  void build(double step);

  double step_ = 0;
  int half_ = 0;                 // taps either side
  std::vector<float> table_;     // (kPhases + 1) x 2 * half_
};

}  // namespace web
