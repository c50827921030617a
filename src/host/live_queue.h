// The way from a live input (a recording device, a raw stream on the real
// clock) to the card: every frame once, in order, with a bounded backlog.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "common/resample.h"
#include "hw/jack.h"

namespace host {

// What a live device delivered, on its way to the card: a queue the card
// reads at its own rate, every frame once and in order, converted to the
// card's rate by a band-limited resampler (common/resample.h; its filter
// holds back under a millisecond).
//
// The device hands over a buffer when it is full, so a frame captured at
// the start of a buffer comes a buffer's time later; for every frame a
// block needs to have come, the block must lag the input by that much,
// and need not lag more. A request therefore keeps back what was captured
// less than a buffer's time ago (the frames of the newest delivery, fewer
// the longer ago it came) and an eighth of a buffer for the device
// thread's jitter, takes the oldest frames before those, and drops what is
// older still. The backlog never exceeds a buffer and the margin, however
// fast the device runs or however long a transfer was halted. When too
// little has come, the request starts with silence and ends with the
// newest.
class LiveQueue : public hw::InputJack {
 public:
  // The host's monotonic clock in nanoseconds; tests put their own.
  using HostClock = hw::Nanos (*)();

  LiveQueue(int device_rate, size_t device_buffer_frames, HostClock host_clock = nullptr);
  ~LiveQueue() override;
  LiveQueue(const LiveQueue&) = delete;
  LiveQueue& operator=(const LiveQueue&) = delete;

  // Any thread: `frames` stereo frames (L R) at the device's rate, the
  // newest captured just now.
  void push(const int16_t* stereo, size_t frames);
  // Any thread: the device delivers at another rate or in other buffers
  // from now on (a stream opened at the rate of its device); what came
  // before is dropped, as it is no longer in step.
  void restart(int device_rate, size_t device_buffer_frames);
  // The card's thread.
  void sample(hw::Nanos start, uint32_t frames_per_second, int channels,
              std::span<int16_t> out) override;

  // Frames at the card's rate left after the last request, and the most a
  // request leaves behind at that rate.
  size_t held_frames() const { return pending_.size() / 2; }
  size_t backlog_limit(uint32_t rate) const;
  // Frames of silence requests began with because too little had come.
  uint64_t short_frames() const { return short_frames_; }
  // The card's side: the device's rate and buffer of the frames it took last.
  int device_rate() const { return taken_.rate; }
  size_t ring_frames() const;

 private:
  struct Device {
    int rate;
    size_t buffer_frames;
  };
  hw::Nanos take_ring(std::vector<int16_t>& into);
  void convert(uint32_t rate, int channels, const std::vector<int16_t>& device_frames);
  size_t at_card_rate(hw::Nanos span, uint32_t rate) const;

  HostClock host_clock_;
  // Written by the device's thread: the newest device frames, stereo.
  mutable std::mutex lock_;
  Device device_;
  std::vector<int16_t> ring_;
  size_t ring_start_ = 0;      // oldest sample
  size_t ring_count_ = 0;      // samples held
  hw::Nanos delivered_ = -1;   // host time of the newest push; -1: none yet
  // The card's side: the device as it was when its frames were taken, and
  // frames at the card's rate not yet taken, oldest first.
  Device taken_;
  common::Resampler converter_;
  uint32_t rate_ = 0;
  int converted_from_ = 0;
  int converter_channels_ = 0;  // 0: nothing converted yet at this rate
  // Device frames, -1..1, of converter_channels_ each, from the oldest the
  // filter still reaches; the position of the next frame at the card's
  // rate among them.
  std::vector<float> history_;
  double position_ = 0;
  std::vector<int16_t> pending_;
  uint64_t short_frames_ = 0;
  std::vector<int16_t> fresh_;
  std::vector<int16_t> out_;
};

}  // namespace host
