/*
 * Converts between machine time and frames, and plays a request through the seeks made so far.
 * sample_through fills the output with silence, then split cuts the request where a shift begins
 * and hands each part to the caller's function with the source's time.
 */
#include "host/seek.h"

#include <algorithm>

namespace host {

using machine_time::frame_at;
using machine_time::time_of;

namespace {

// The first frame at `rate` whose first machine time is at or after t.
int64_t first_frame_from(hw::Nanos t, uint32_t rate) {
  int64_t frame = frame_at(t, rate);
  return time_of(frame, rate) < t ? frame + 1 : frame;
}

}  // namespace

int64_t machine_time::frame_at(hw::Nanos t, uint32_t rate) {
  // Whole seconds and the remainder are multiplied apart, so that a long run's time in nanoseconds
  // times the rate does not overflow.
  return t / hw::kNanosPerSecond * rate + t % hw::kNanosPerSecond * rate / hw::kNanosPerSecond;
}

hw::Nanos machine_time::time_of(int64_t frame, uint32_t rate) {
  // Rounds up so that frame_at gives the same frame back: frame 1 at 48000 Hz starts at 20834 ns,
  // as 20833 still falls in frame 0.
  return frame / rate * hw::kNanosPerSecond + (frame % rate * hw::kNanosPerSecond + rate - 1) / rate;
}

hw::Nanos SeekPlan::shift_at(hw::Nanos t) const {
  std::lock_guard lock(mutex_);
  hw::Nanos shift = 0;
  for (const Step& step : steps_)
    if (step.from <= t) shift = step.shift;
  return shift;
}

void SeekPlan::shift_from(hw::Nanos from, hw::Nanos shift) {
  std::lock_guard lock(mutex_);
  // Overwriting the last step keeps the starts strictly rising, which both readers' scans rely on.
  if (!steps_.empty() && steps_.back().from >= from) {
    steps_.back().shift = shift;
    return;
  }
  steps_.push_back({from, shift});
}

void SeekPlan::split(hw::Nanos start, uint32_t rate, size_t frames, const Play& play) const {
  std::vector<Step> steps;
  {
    std::lock_guard lock(mutex_);
    // A copy, so that the lock is not held while `play` runs.
    steps = steps_;
  }
  int64_t first = frame_at(start, rate);
  auto request_frame = [&](hw::Nanos t) {
    return static_cast<size_t>(std::clamp<int64_t>(first_frame_from(t, rate) - first, 0, static_cast<int64_t>(frames)));
  };
  size_t done = 0;
  // With a shift of 10 s from 1 s on, 200 frames at 1000 Hz from 0.9 s become frames 0 to 99 from
  // 0.9 s and 100 to 199 from 11 s.
  while (done < frames) {
    hw::Nanos t = done == 0 ? start : time_of(first + static_cast<int64_t>(done), rate);
    hw::Nanos shift = 0;
    size_t end = frames;
    for (const Step& step : steps) {
      if (step.from <= t) shift = step.shift;
      else if (size_t at = request_frame(step.from); at > done) {
        end = at;
        break;
      }
    }
    // Before the source's start (a plug that reads behind the card's, after
    // a seek back to the start): silence.
    if (t + shift < 0) {
      // Skips to where the shifted time reaches 0, or to the next step if that comes first, and by
      // at least one frame so that the loop ends.
      done = std::max(done + 1, std::min(end, request_frame(-shift)));
      continue;
    }
    play(t + shift, done, end - done);
    done = end;
  }
}

void sample_through(const SeekPlan* plan, hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out,
                    hw::Nanos& handed, const std::function<void(hw::Nanos, std::span<int16_t>)>& play) {
  size_t frames = channels > 0 ? out.size() / static_cast<size_t>(channels) : 0;
  if (rate == 0 || frames == 0) return std::fill(out.begin(), out.end(), int16_t{0});
  // The end of the request's last frame, set even when no part of it is played; an empty request
  // leaves it alone.
  handed = time_of(frame_at(start, rate) + static_cast<int64_t>(frames), rate);
  if (!plan) return play(start, out);
  std::fill(out.begin(), out.end(), int16_t{0});
  auto ch = static_cast<size_t>(channels);
  plan->split(start, rate, frames, [&](hw::Nanos time, size_t first, size_t count) {
    play(time, out.subspan(first * ch, count * ch));
  });
}

}  // namespace host
