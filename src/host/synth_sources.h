// The sources that are pure functions of machine time: silence, a tone and
// the demo signal. Each gives the same samples for the same request, at
// any rate, on any clock.
#pragma once

#include <cstdint>
#include <span>

#include "host/audio.h"

namespace host {

class SilenceSource : public AudioSource {
 public:
  void sample(hw::Nanos start, uint32_t frames_per_second, int channels,
              std::span<int16_t> out) override;
};

class ToneSource : public AudioSource {
 public:
  ToneSource(double hz, double amplitude) : hz_(hz), amplitude_(amplitude) {}
  void sample(hw::Nanos start, uint32_t frames_per_second, int channels,
              std::span<int16_t> out) override;

 private:
  double hz_;
  double amplitude_;
};

// An eight-second loop in A minor at 120 beats a minute: bass line in the
// middle, chords to the left, arpeggio to the right, kick, snare and hi-hat.
// The loop is synthesised once per process at 48 kHz, a segment at a time,
// by a few threads of its own ahead of the requests (a request that reaches
// a segment first makes it itself); requests read it with linear
// interpolation, so each sample is a function of its machine time alone, at
// any rate, whichever thread made its segment.
class DemoSource : public AudioSource {
 public:
  static constexpr int kLoopRate = 48'000;
  static constexpr int kLoopSeconds = 8;
  static constexpr size_t kLoopFrames = size_t{kLoopRate} * kLoopSeconds;
  static constexpr size_t kSegmentFrames = kLoopRate / 16;

  void sample(hw::Nanos start, uint32_t frames_per_second, int channels,
              std::span<int16_t> out) override;
  // One stereo frame at `seconds` since power-on, each channel -1..1.
  static void frame(double seconds, float& left, float& right);
};

}  // namespace host
