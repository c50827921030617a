// The audio sources behind make_audio_source (audio.h), one class each.
#pragma once

#include <SDL.h>
#include <samplerate.h>
#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hw/jack.h"

namespace host {

class SilenceSource : public hw::InputJack {
 public:
  void sample(hw::Nanos start, uint32_t frames_per_second, int channels,
              std::span<int16_t> out) override;
};

class ToneSource : public hw::InputJack {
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
// The loop is synthesised once at 48 kHz, a segment at a time as requests
// first reach it; requests read it with linear interpolation, so each
// sample is a function of its machine time alone, at any rate.
class DemoSource : public hw::InputJack {
 public:
  static constexpr int kLoopRate = 48'000;
  static constexpr int kLoopSeconds = 8;
  static constexpr size_t kLoopFrames = size_t{kLoopRate} * kLoopSeconds;
  static constexpr size_t kSegmentFrames = kLoopRate / 16;

  void sample(hw::Nanos start, uint32_t frames_per_second, int channels,
              std::span<int16_t> out) override;
  // One stereo frame at `seconds` since power-on, each channel -1..1.
  static void frame(double seconds, float& left, float& right);

 private:
  void fill_segment(size_t segment);
  const int16_t* loop_frame(size_t index);

  std::vector<int16_t> loop_;  // kLoopFrames stereo frames, L R
  std::vector<bool> filled_;   // per segment of kSegmentFrames
};

class FileSource : public hw::InputJack {
 public:
  // Null with a message in `error` when the file cannot be read as audio.
  static std::unique_ptr<FileSource> open(const std::string& path, bool loop, std::string& error);
  ~FileSource() override;
  void sample(hw::Nanos start, uint32_t frames_per_second, int channels,
              std::span<int16_t> out) override;
  bool ended() const override;
  // Machine time the file takes to play once; none with --loop.
  std::optional<hw::Nanos> length() const;

 private:
  FileSource() = default;
  void restart_stream(uint32_t rate);
  void seek(int64_t frame);
  void skip(int64_t frames);
  void pull(std::span<int16_t> stereo);
  bool feed();

  SNDFILE* file_ = nullptr;
  SF_INFO info_{};
  bool loop_ = false;
  SDL_AudioStream* stream_ = nullptr;
  uint32_t rate_ = 0;         // the card's frame rate the stream converts to
  int64_t next_frame_ = -1;   // frame (at rate_) the stream gives next; -1: none
  bool drained_ = false;      // past the end without --loop: silence
  std::vector<int16_t> chunk_;
};

// What a live device delivered, on its way to the card: a queue the card
// reads at its own rate, every frame once and in order, converted to the
// card's rate with libsamplerate (its short filter adds about 2 ms).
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
  // The card's thread.
  void sample(hw::Nanos start, uint32_t frames_per_second, int channels,
              std::span<int16_t> out) override;

  // Frames at the card's rate left after the last request, and the most a
  // request leaves behind at that rate.
  size_t held_frames() const { return pending_.size() / 2; }
  size_t backlog_limit(uint32_t rate) const;
  // Frames of silence requests began with because too little had come.
  uint64_t short_frames() const { return short_frames_; }
  int device_rate() const { return device_rate_; }
  size_t ring_frames() const { return ring_.size() / 2; }

 private:
  hw::Nanos take_ring(std::vector<int16_t>& into);
  void convert(uint32_t rate, const std::vector<int16_t>& device_frames);
  size_t at_card_rate(hw::Nanos span, uint32_t rate) const;

  int device_rate_;
  size_t device_buffer_frames_;
  HostClock host_clock_;
  // Written by the device's thread: the newest device frames, stereo.
  std::mutex lock_;
  std::vector<int16_t> ring_;
  size_t ring_start_ = 0;      // oldest sample
  size_t ring_count_ = 0;      // samples held
  hw::Nanos delivered_ = -1;   // host time of the newest push; -1: none yet
  // The card's side: frames at the card's rate not yet taken, oldest first.
  SRC_STATE* converter_ = nullptr;
  uint32_t rate_ = 0;
  std::vector<int16_t> pending_;
  uint64_t short_frames_ = 0;
  std::vector<int16_t> fresh_;
  std::vector<float> in_, out_;
};

class CaptureSource : public hw::InputJack {
 public:
  // `device` empty: the default recording device. Null with a message in
  // `error` when no such device can be opened.
  static std::unique_ptr<CaptureSource> open(const std::string& device, std::string& error);
  ~CaptureSource() override;
  void sample(hw::Nanos start, uint32_t frames_per_second, int channels,
              std::span<int16_t> out) override;

  // The device's own rate and buffer, and the bound of the ring in device
  // frames.
  int device_rate() const { return spec_.freq; }
  size_t device_buffer_frames() const { return spec_.samples; }
  size_t ring_frames() const { return queue_ ? queue_->ring_frames() : 0; }

 private:
  CaptureSource() = default;
  static void SDLCALL on_audio(void* self, Uint8* data, int bytes);

  bool audio_up_ = false;
  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec spec_{};
  std::unique_ptr<LiveQueue> queue_;
};

}  // namespace host
