// Raw PCM from a FIFO or standard input: the layout of its bytes, and the
// sources that read it (a file on the virtual clock, live on the real one).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "host/audio.h"
#include "host/file_source.h"
#include "host/live_queue.h"

namespace host {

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
class PcmLiveSource : public AudioSource {
 public:
  // `readers`: queues filled alike, the first for this source's own
  // requests, the others for further readers of the stream.
  PcmLiveSource(PcmInput input, Notice notice, size_t readers = 1);
  ~PcmLiveSource() override;
  PcmLiveSource(const PcmLiveSource&) = delete;
  PcmLiveSource& operator=(const PcmLiveSource&) = delete;
  void sample(hw::Nanos start, uint32_t frames_per_second, int channels,
              std::span<int16_t> out) override;
  const LiveQueue& queue(size_t reader = 0) const { return *queues_[reader]; }
  LiveQueue& queue(size_t reader = 0) { return *queues_[reader]; }
  // Frames the reader reads at most at once, at the stream's rate.
  size_t chunk_frames() const { return chunk_frames_; }

 private:
  void run();
  bool reopen();
  void wait_until(hw::Nanos due);

  PcmInput input_;
  Notice notice_;
  size_t chunk_frames_;
  std::vector<std::unique_ptr<LiveQueue>> queues_;
  int wake_[2] = {-1, -1};  // a pipe whose byte ends the reader
  std::thread reader_;
};

// --audio=fifo:PATH and --audio=-: the live reader on the real clock, the
// file reader on the virtual one, chosen by the machine's clock when the
// card first asks (the source is made before the machine is powered on).
// The stream is read once: a second reader (the video's sound track) gets
// the same frames, and a second input on the same pipe or FIFO is refused.
class PcmSource : public AudioSource {
 public:
  // `path` empty: standard input. Null with a message in `error` when it
  // cannot be read, or when another input reads it already.
  static std::unique_ptr<PcmSource> open(const std::string& path, const PcmLayout& layout, std::string& error);
  ~PcmSource() override;
  void sample(hw::Nanos start, uint32_t frames_per_second, int channels,
              std::span<int16_t> out) override;
  bool ended() const override { return inner_ && inner_->ended(); }
  // On the virtual clock, at the writer's end; live, never.
  bool ends_by_itself() const override;
  int own_rate() const override;
  std::unique_ptr<AudioSource> second_reader() override;

 private:
  struct Shared;
  PcmSource(std::shared_ptr<Shared> shared, size_t reader);
  std::shared_ptr<Shared> shared_;
  size_t reader_;
  std::unique_ptr<hw::InputJack> inner_;
};

}  // namespace host
