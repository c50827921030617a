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

// The host's monotonic clock (std::chrono::steady_clock) in nanoseconds:
// the queue's own clock, and the one the live sources time their
// deliveries and the machine's host waits by.
hw::Nanos steady_nanos();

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
// the longer ago it came) and a margin for the device thread's jitter,
// takes the oldest frames before those, and drops what is older still.
// The margin is twice the latest a delivery came behind its frames' pace
// in the last few seconds, at least half a millisecond and at most an
// eighth of a buffer (also until a few seconds have shown the pace), so
// that a steady device costs the picture no more than its buffer. The
// backlog never exceeds a buffer and an eighth, however fast the device
// runs or however long a transfer was halted. When too little has come,
// the request starts with silence and ends with the newest.
class LiveQueue : public hw::InputJack {
 public:
  // The host's monotonic clock in nanoseconds; tests put their own.
  using HostClock = hw::Nanos (*)();

  // The converter's filter, shorter than the page's: what would alias is
  // still 60 dB down and 8 kHz passes whole at a card's 22 kHz, for 30%
  // less work on every live frame.
  static constexpr int kFilterZeroCrossings = 11;
  static constexpr double kFilterBeta = 7.0;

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
  // The jitter margin the last request kept back, in host nanoseconds.
  hw::Nanos margin() const { return taken_margin_; }
  // The card's side: the device's rate and buffer of the frames it took last.
  int device_rate() const { return taken_.rate; }
  size_t ring_frames() const;

 private:
  struct Device {
    int rate;
    size_t buffer_frames;
  };
  // How far behind its frames' pace each delivery came: a delivery's
  // offset is its time less the time its frames span since the first; the
  // earliest offset of the last two periods is the pace.
  struct Pace {
    // Host time of the newest push (-1: none yet); a push within
    // kSameDelivery of it is the same delivery.
    hw::Nanos last_push = -1;
    hw::Nanos open = 0;        // the offset of the delivery still open
    uint64_t frames = 0;       // all frames delivered
    hw::Nanos period_start = -1;
    hw::Nanos earliest[2] = {0, 0};  // the earliest offset of the last period and of this one
    hw::Nanos latest[2] = {0, 0};    // the largest lateness of each
    bool judged = false;             // a whole period seen
  };
  void note_delivery(hw::Nanos when, hw::Nanos offset);
  hw::Nanos jitter_margin() const;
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
  Pace pace_;
  // The card's side: the device as it was when its frames were taken, and
  // frames at the card's rate not yet taken, oldest first.
  Device taken_;
  hw::Nanos taken_margin_ = 0;
  common::Resampler converter_{kFilterZeroCrossings, kFilterBeta};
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
