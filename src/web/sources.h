// The page's audio sources for the card's LINE jack: a sound file the
// browser decoded, and the microphone's ring in shared memory. Both are
// read by machine time through the band-limited resampler.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/audio.h"
#include "common/resample.h"

namespace web {

// A decoded file as the page writes it into the module's file system: the
// eight bytes "KVPCM1\0\0", the rate and the channel count as 32-bit little
// endian numbers, then interleaved 32-bit float frames.
class DecodedFile : public host::AudioSource {
 public:
  // Null with `error` when the file is missing or not of that form. With
  // `loop` the file starts again at its end, without a seam, and never ends.
  static std::unique_ptr<DecodedFile> open(const std::string& path, bool loop, std::string& error);
  void sample(hw::Nanos start, uint32_t frames_per_second, int channels,
              std::span<int16_t> out) override;
  bool ended() const override { return ended_; }
  // Machine time the file takes to play.
  std::optional<hw::Nanos> length() const override;
  int own_rate() const override { return rate_; }

 private:
  int rate_ = 0;
  int channels_ = 0;
  std::vector<float> frames_;
  bool loop_ = false;
  bool ended_ = false;
  std::vector<float> window_;  // with loop_: the frames a request reaches, wrapped
  common::Resampler resampler_;
};

// The microphone as the page's capture worklet writes it. A request reads
// the ring at positions that follow machine time at the ring's rate,
// anchored so that the request's last frame lies a little behind the
// newest frame written; the anchor moves only when that lag leaves its
// bounds (the clocks drifted, the machine stalled, or the virtual clock
// ran ahead), so that the signal is read without gaps or repeats between.
class Microphone : public host::AudioSource {
 public:
  void sample(hw::Nanos start, uint32_t frames_per_second, int channels,
              std::span<int16_t> out) override;

 private:
  bool anchored_ = false;
  double offset_ = 0;         // ring position = machine seconds x rate + offset
  int64_t written_ = 0;       // frames written, unwrapped
  uint32_t last_count_ = 0;
  std::vector<float> window_;
  common::Resampler resampler_;
};

}  // namespace web
