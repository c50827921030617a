// Seeking in a file source: the window's Ctrl+Left and Ctrl+Right (and
// CTRL+LEFT, CTRL+RIGHT in --keys) move what a file, or the current file
// of a list, plays by 10 s.
//
// A file is read with machine time (file_source.h): its time t plays at
// machine time t. A seek shifts that from a machine time on: where the
// card's plug had been handed its samples when the key came. Every plug
// of the source (the card's, the output's, the video's sound track) reads
// through the same plan, so each hears the jump at that same machine time,
// as a jump in the signal: the card records it as it would on the real
// machine. The shifts are whole seconds, so that a plug's requests, which
// follow one another frame by frame at any rate, still do so shifted.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "hw/clock.h"

namespace host {

// The frame at `rate` that machine time t falls in, and the first machine
// time of a frame.
namespace machine_time {
int64_t frame_at(hw::Nanos t, uint32_t rate);
hw::Nanos time_of(int64_t frame, uint32_t rate);
}  // namespace machine_time

class SeekPlan {
 public:
  // The shift in force at machine time t: the source plays its time t + shift.
  hw::Nanos shift_at(hw::Nanos t) const;
  // From machine time `from` on (no earlier than an earlier call's), the
  // source plays shifted by `shift`, whole seconds.
  void shift_from(hw::Nanos from, hw::Nanos shift);

  // A request of `frames` frames at `rate` from machine time `start`, in
  // the parts that one shift covers: `play(time, first, count)` for each,
  // `time` the source's time of the part's first frame, `first` its frame
  // in the request. Parts that would fall before the source's start are
  // left out (the caller's silence). Called on the plugs' threads.
  using Play = std::function<void(hw::Nanos time, size_t first, size_t count)>;
  void split(hw::Nanos start, uint32_t rate, size_t frames, const Play& play) const;

 private:
  struct Step {
    hw::Nanos from;
    hw::Nanos shift;
  };
  mutable std::mutex mutex_;  // the video's sound track reads on a thread of its own
  std::vector<Step> steps_;   // by `from`
};

// A request to a source that can seek, `plan` its plan or null: notes the
// machine time it reads up to in `handed`, and plays each part that one
// shift covers with `play(time, samples)`, the rest silence.
void sample_through(const SeekPlan* plan, hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out,
                    hw::Nanos& handed, const std::function<void(hw::Nanos, std::span<int16_t>)>& play);

}  // namespace host
