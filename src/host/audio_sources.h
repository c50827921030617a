// The audio sources behind make_audio_source (audio.h), one class each.
#pragma once

#include <SDL.h>
#include <samplerate.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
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

// A decoded audio stream: stereo frames (L R) at the stream's own rate,
// read forward from a position. FileSource reads every kind of file
// through it, so that seeking, --loop and the end behave alike for all.
class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual int rate() const = 0;
  // Frames in the stream, or -1 when it cannot tell before its end.
  virtual int64_t length() const = 0;
  // Up to `frames` frames from the position on, fewer only at the end.
  virtual size_t read(int16_t* stereo, size_t frames) = 0;
  // False when the stream cannot go to `frame` (past its end, or behind
  // what a pipe still holds).
  virtual bool seek(int64_t frame) = 0;
};

// The decoders of audio files: libsndfile's formats (WAV, FLAC, OGG ...),
// and FFmpeg's for the rest (AAC, Opus, WMA, the sound of a video file),
// through its module (media_module.h). Null with a message in `error` when
// the file is not one of theirs or the module cannot be loaded.
std::unique_ptr<Decoder> open_sndfile(const std::string& path, std::string& error);
std::unique_ptr<Decoder> open_ffmpeg(const std::string& path, std::string& error);

class FileSource : public hw::InputJack {
 public:
  // Null with a message in `error` when the file cannot be read as audio.
  static std::unique_ptr<FileSource> open(const std::string& path, bool loop, std::string& error);
  FileSource(std::unique_ptr<Decoder> decoder, bool loop);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  void sample(hw::Nanos start, uint32_t frames_per_second, int channels,
              std::span<int16_t> out) override;
  bool ended() const override;
  // Machine time the file takes to play once; none with --loop.
  std::optional<hw::Nanos> length() const;

 private:
  void restart_stream(uint32_t rate);
  void seek(int64_t frame);
  void skip(int64_t frames);
  void pull(std::span<int16_t> stereo);
  bool feed();

  std::unique_ptr<Decoder> decoder_;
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
  // SDL's id of the open device (tests close it under the source, as
  // unplugging it would).
  SDL_AudioDeviceID device_id() const { return device_; }

 private:
  CaptureSource() = default;
  static void SDLCALL on_audio(void* self, Uint8* data, int bytes);
  void notice_a_lost_device();

  bool audio_up_ = false;
  bool lost_ = false;
  std::string name_;
  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec spec_{};
  std::unique_ptr<LiveQueue> queue_;
};

// ---- raw PCM from a FIFO or standard input ---------------------------------

enum class PcmFormat { s16le, s32le, f32le, u8 };

// What the samples of a raw stream are: MPD's FIFO output by default.
struct PcmLayout {
  int rate = 44'100;
  int channels = 2;
  PcmFormat format = PcmFormat::s16le;
};

// RATE:CHANNELS:FORMAT into `layout`; false with a message in `error`.
bool parse_pcm_layout(const std::string& text, PcmLayout& layout, std::string& error);
size_t pcm_frame_bytes(const PcmLayout& layout);
// Whole frames of raw bytes as stereo (L R); mono feeds both, of more
// channels the first two.
void pcm_to_stereo(const uint8_t* bytes, size_t frames, const PcmLayout& layout, int16_t* stereo);

// The stream being read: a FIFO (or a plain file) by its path, or standard
// input (empty path, never closed).
struct PcmInput {
  int fd = -1;
  std::string path;
  PcmLayout layout;
  bool is_regular_file = false;
};

// On the virtual clock a raw stream is read like a file: as fast as the
// card asks, waiting for the writer, the end being the end of the file.
// A pipe cannot seek, so the decoder keeps the last second it read for the
// short steps back that a new card rate makes.
std::unique_ptr<Decoder> open_pcm_decoder(PcmInput input);

using Notice = std::function<void(const std::string&)>;

// On the real clock a raw stream is live: a reader thread pushes what the
// writer sends into a LiveQueue, whose backlog stays within a chunk of the
// reader and a margin; the card hears silence while the writer is slow, is
// gone or has not opened the FIFO yet, and never waits for it. A FIFO whose
// writer leaves is opened again for the next one, with a notice each time;
// standard input ends once. A plain file is read at its own pace.
class PcmLiveSource : public hw::InputJack {
 public:
  PcmLiveSource(PcmInput input, Notice notice);
  ~PcmLiveSource() override;
  PcmLiveSource(const PcmLiveSource&) = delete;
  PcmLiveSource& operator=(const PcmLiveSource&) = delete;
  void sample(hw::Nanos start, uint32_t frames_per_second, int channels,
              std::span<int16_t> out) override;
  const LiveQueue& queue() const { return queue_; }
  // Frames the reader reads at most at once, at the stream's rate.
  size_t chunk_frames() const { return chunk_frames_; }

 private:
  void run();
  bool reopen();
  void wait_until(hw::Nanos due);

  PcmInput input_;
  Notice notice_;
  size_t chunk_frames_;
  LiveQueue queue_;
  int wake_[2] = {-1, -1};  // a pipe whose byte ends the reader
  std::thread reader_;
};

// --audio=fifo:PATH and --audio=-: the live reader on the real clock, the
// file reader on the virtual one, chosen by the machine's clock when the
// card first asks (the source is made before the machine is powered on).
class PcmSource : public hw::InputJack {
 public:
  // `path` empty: standard input. Null with a message in `error` when it
  // cannot be read.
  static std::unique_ptr<PcmSource> open(const std::string& path, const PcmLayout& layout, std::string& error);
  ~PcmSource() override;
  void sample(hw::Nanos start, uint32_t frames_per_second, int channels,
              std::span<int16_t> out) override;
  bool ended() const override { return inner_ && inner_->ended(); }

 private:
  explicit PcmSource(PcmInput input) : input_(std::move(input)) {}
  PcmInput input_;
  std::unique_ptr<hw::InputJack> inner_;
};

}  // namespace host
