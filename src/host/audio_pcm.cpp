// Raw PCM on the LINE input, from a FIFO (MPD's FIFO output, for one) or
// from standard input (`ffmpeg ... -f s16le - | korval --audio=-`).
//
// The same bytes are two different sources depending on the clock. The
// real clock plays them live: what the writer sends now is what the card
// hears now, and a slow or missing writer is silence, never a wait. The
// virtual clock has no "now" to keep up with, so it reads them as a file,
// waiting for every byte the card needs; its runs are then exact, and the
// same samples as a WAV file give the same pictures.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/pcm_source.h"
#include "hw/clock.h"

namespace host {
namespace {

constexpr int kHighestRate = 768'000;
constexpr int kMostChannels = 32;
// The reader takes at most this part of a second at once: the live
// queue's buffer, so its backlog stays within some 28 ms.
constexpr int kChunksPerSecond = 40;
constexpr size_t kFewestChunkFrames = 64;
// A writer starting up is not worth a notice; one that keeps the machine
// waiting is.
constexpr int kWaitBeforeNotice_ms = 200;

struct FormatName {
  const char* name;
  PcmFormat format;
  size_t bytes;
};
constexpr FormatName kFormats[] = {
    {"s16le", PcmFormat::s16le, 2},
    {"s32le", PcmFormat::s32le, 4},
    {"f32le", PcmFormat::f32le, 4},
    {"u8", PcmFormat::u8, 1},
};

bool parse_count(const std::string& text, int lowest, int highest, int& value) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.empty() || text.size() > 7 || !std::all_of(text.begin(), text.end(), digit)) return false;
  value = std::stoi(text);
  return value >= lowest && value <= highest;
}

uint32_t little_endian(const uint8_t* b, size_t bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(b[i]) << (8 * i);
  return v;
}

int16_t to_16_bits(const uint8_t* b, PcmFormat format) {
  switch (format) {
    case PcmFormat::s16le: return static_cast<int16_t>(little_endian(b, 2));
    case PcmFormat::s32le: return static_cast<int16_t>(static_cast<int32_t>(little_endian(b, 4)) >> 16);
    case PcmFormat::f32le: {
      float x = std::bit_cast<float>(little_endian(b, 4));
      if (std::isnan(x)) return 0;
      return static_cast<int16_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
    }
    case PcmFormat::u8: return static_cast<int16_t>((b[0] - 128) * 256);
  }
  return 0;
}

size_t sample_bytes(PcmFormat format) {
  for (const auto& f : kFormats)
    if (f.format == format) return f.bytes;
  return 1;
}

void say_on_stderr(const std::string& text) {
  std::fprintf(stderr, "korval: %s\n", text.c_str());
  std::fflush(stderr);
}

std::string name_of(const PcmInput& input) {
  return input.path.empty() ? std::string("standard input") : "'" + input.path + "'";
}

void close_owned(PcmInput& input) {
  if (input.fd >= 0 && !input.path.empty()) ::close(input.fd);
  input.fd = -1;
}

// Some bytes of `fd`, waiting for them; 0 at the end, -1 on an error. A
// FIFO opened without waiting reads as ended while no writer has come
// yet, but poll waits for the first one.
ssize_t read_waiting(int fd, uint8_t* into, size_t bytes) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) return -1;
    ssize_t n = ::read(fd, into, bytes);
    if (n >= 0 || (errno != EAGAIN && errno != EINTR)) return n;
  }
}

// ---- on the virtual clock: a file --------------------------------------------

// The stream's frames as they were read, for every reader at its own
// position: the card's and the video's sound track, which must both hear
// each frame. What all readers have passed is dropped, but for the last
// second, which the short steps back of a new card rate may want again; a
// reader that does not read (a card that does not record) holds no more
// than a minute.
class PcmStream {
 public:
  PcmStream(PcmInput input, size_t readers)
      : input_(std::move(input)), frame_bytes_(pcm_frame_bytes(input_.layout)),
        keep_frames_(static_cast<int64_t>(input_.layout.rate)), positions_(readers, 0) {}
  ~PcmStream() { close_owned(input_); }
  PcmStream(const PcmStream&) = delete;
  PcmStream& operator=(const PcmStream&) = delete;
  int rate() const { return input_.layout.rate; }
  size_t read(size_t reader, int16_t* stereo, size_t frames);
  bool seek(size_t reader, int64_t frame);

 private:
  static constexpr int64_t kMostHeldSeconds = 60;
  int64_t end() const { return first_ + static_cast<int64_t>(history_.size() / 2); }
  bool fill(size_t frames);
  void drop_passed();

  std::mutex lock_;
  PcmInput input_;
  size_t frame_bytes_;
  int64_t keep_frames_;            // how far back a seek may go
  std::vector<int16_t> history_;   // stereo frames from first_ on
  int64_t first_ = 0;
  std::vector<int64_t> positions_; // each reader's next frame
  bool at_end_ = false;
  bool told_waiting_ = false;
  std::vector<uint8_t> bytes_;
  size_t bytes_held_ = 0;          // of a frame not yet whole
};

// Up to `frames` more frames into the history, at least one unless the
// stream has ended; false once it has.
bool PcmStream::fill(size_t frames) {
  if (at_end_) return false;
  if (!told_waiting_ && !input_.path.empty()) {
    pollfd p{input_.fd, POLLIN, 0};
    if (poll(&p, 1, kWaitBeforeNotice_ms) == 0)
      say_on_stderr("audio: waiting for samples on the FIFO " + name_of(input_));
    told_waiting_ = true;
  }
  bytes_.resize(std::max(frames * frame_bytes_, bytes_held_ + frame_bytes_));
  size_t whole = 0;
  while (whole == 0) {
    ssize_t n = read_waiting(input_.fd, bytes_.data() + bytes_held_, bytes_.size() - bytes_held_);
    if (n <= 0) return at_end_ = true, false;
    bytes_held_ += static_cast<size_t>(n);
    whole = bytes_held_ / frame_bytes_;
  }
  size_t old = history_.size();
  history_.resize(old + 2 * whole);
  pcm_to_stereo(bytes_.data(), whole, input_.layout, history_.data() + old);
  bytes_held_ -= whole * frame_bytes_;
  std::memmove(bytes_.data(), bytes_.data() + whole * frame_bytes_, bytes_held_);
  drop_passed();
  return true;
}

void PcmStream::drop_passed() {
  int64_t slowest = *std::min_element(positions_.begin(), positions_.end());
  int64_t needed = std::max(slowest, end() - kMostHeldSeconds * rate());
  int64_t drop = std::min(end() - keep_frames_, needed) - first_;
  if (drop <= keep_frames_) return;
  history_.erase(history_.begin(), history_.begin() + 2 * drop);
  first_ += drop;
  for (int64_t& p : positions_) p = std::max(p, first_);
}

size_t PcmStream::read(size_t reader, int16_t* stereo, size_t frames) {
  std::lock_guard hold(lock_);
  int64_t& position = positions_[reader];
  size_t given = 0;
  while (given < frames) {
    if (position == end() && !fill(frames - given)) break;
    size_t n = std::min(frames - given, static_cast<size_t>(end() - position));
    std::copy_n(history_.data() + 2 * (position - first_), 2 * n, stereo + 2 * given);
    position += static_cast<int64_t>(n);
    given += n;
  }
  return given;
}

bool PcmStream::seek(size_t reader, int64_t frame) {
  std::lock_guard hold(lock_);
  int64_t& position = positions_[reader];
  if (frame < first_) return false;
  while (end() < frame) {
    position = end();
    if (!fill(static_cast<size_t>(std::min<int64_t>(frame - end(), keep_frames_)))) return false;
  }
  position = frame;
  return true;
}

// One reader's view of the stream, as a file decoder.
class PcmCursor : public Decoder {
 public:
  PcmCursor(std::shared_ptr<PcmStream> stream, size_t reader) : stream_(std::move(stream)), reader_(reader) {}
  int rate() const override { return stream_->rate(); }
  int64_t length() const override { return -1; }
  size_t read(int16_t* stereo, size_t frames) override { return stream_->read(reader_, stereo, frames); }
  bool seek(int64_t frame) override { return stream_->seek(reader_, frame); }

 private:
  std::shared_ptr<PcmStream> stream_;
  size_t reader_;
};

// A reader of the live source but its first, which the source serves itself.
class LiveTap : public hw::InputJack {
 public:
  LiveTap(PcmLiveSource& live, size_t reader) : live_(live), reader_(reader) {}
  void sample(hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out) override {
    live_.queue(reader_).sample(start, rate, channels, out);
  }

 private:
  PcmLiveSource& live_;
  size_t reader_;
};

// The streams being read, so that a second input on one of them is refused:
// two readers of a pipe would each take some of its bytes.
std::mutex open_streams_lock;
std::vector<std::pair<dev_t, ino_t>> open_streams;

}  // namespace

bool parse_pcm_layout(const std::string& text, PcmLayout& layout, std::string& error) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t colon; (colon = text.find(':', from)) != std::string::npos; from = colon + 1)
    parts.push_back(text.substr(from, colon - from));
  parts.push_back(text.substr(from));
  bool good = parts.size() == 3;
  if (good && !parse_count(parts[0], 1, kHighestRate, layout.rate)) {
    error = "bad sample rate '" + parts[0] + "': expected 1 to 768000 (Hz)";
    return false;
  }
  if (good && !parse_count(parts[1], 1, kMostChannels, layout.channels)) {
    error = "bad channel count '" + parts[1] + "': expected 1 to 32";
    return false;
  }
  if (!good) {
    error = "bad raw format '" + text + "': expected RATE:CHANNELS:FORMAT, e.g. 44100:2:s16le";
    return false;
  }
  for (const auto& f : kFormats)
    if (parts[2] == f.name) return layout.format = f.format, true;
  error = "bad sample format '" + parts[2] + "': expected s16le, s32le, f32le or u8";
  return false;
}

size_t pcm_frame_bytes(const PcmLayout& layout) {
  return sample_bytes(layout.format) * static_cast<size_t>(layout.channels);
}

void pcm_to_stereo(const uint8_t* bytes, size_t frames, const PcmLayout& layout, int16_t* stereo) {
  size_t sample = sample_bytes(layout.format), frame = pcm_frame_bytes(layout);
  size_t right = layout.channels > 1 ? sample : 0;
  for (size_t f = 0; f < frames; ++f) {
    const uint8_t* b = bytes + f * frame;
    stereo[2 * f] = to_16_bits(b, layout.format);
    stereo[2 * f + 1] = to_16_bits(b + right, layout.format);
  }
}

std::unique_ptr<Decoder> open_pcm_decoder(PcmInput input) {
  return std::make_unique<PcmCursor>(std::make_shared<PcmStream>(std::move(input), 1), 0);
}

// ---- on the real clock: live ---------------------------------------------------

PcmLiveSource::PcmLiveSource(PcmInput input, Notice notice, size_t readers)
    : input_(std::move(input)),
      notice_(notice ? std::move(notice) : Notice(say_on_stderr)),
      chunk_frames_(std::max(kFewestChunkFrames, static_cast<size_t>(input_.layout.rate / kChunksPerSecond))) {
  for (size_t i = 0; i < std::max<size_t>(readers, 1); ++i)
    queues_.push_back(std::make_unique<LiveQueue>(input_.layout.rate, chunk_frames_));
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    notice_("audio: cannot start reading " + name_of(input_) + ": " + std::strerror(errno));
    return;
  }
  reader_ = std::thread([this] { run(); });
}

PcmLiveSource::~PcmLiveSource() {
  if (reader_.joinable()) {
    char stop = 1;
    (void)!::write(wake_[1], &stop, 1);
    reader_.join();
  }
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
  close_owned(input_);
}

void PcmLiveSource::sample(hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out) {
  queues_[0]->sample(start, rate, channels, out);
}

// A FIFO whose writer has gone reads as ended for good; opened afresh it
// waits for the next writer.
bool PcmLiveSource::reopen() {
  ::close(input_.fd);
  input_.fd = ::open(input_.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (input_.fd >= 0) return true;
  notice_("audio: cannot open " + name_of(input_) + " again: " + std::strerror(errno) + "; the input is silent");
  return false;
}

// A plain file has no writer to set the pace: the reader waits for the
// time of the frames it has read.
void PcmLiveSource::wait_until(hw::Nanos due) {
  hw::Nanos now = steady_nanos();
  if (due <= now) return;
  pollfd p{wake_[0], POLLIN, 0};
  poll(&p, 1, static_cast<int>((due - now) / 1'000'000 + 1));
}

// The reader thread: whole frames into the queue as they come.
void PcmLiveSource::run() {
  size_t frame_bytes = pcm_frame_bytes(input_.layout);
  std::vector<uint8_t> bytes(chunk_frames_ * frame_bytes);
  std::vector<int16_t> stereo(2 * chunk_frames_);
  size_t held = 0;
  bool writer_here = false, writer_seen = false;
  hw::Nanos paced_from = steady_nanos();
  int64_t paced_frames = 0;
  for (;;) {
    pollfd fds[2] = {{input_.fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) return;
    if (!fds[0].revents) continue;
    ssize_t n = ::read(input_.fd, bytes.data() + held, bytes.size() - held);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return notice_("audio: cannot read " + name_of(input_) + ": " + std::strerror(errno) +
                              "; the input is silent");
    if (n == 0) {
      if (input_.path.empty() || input_.is_regular_file)
        return notice_("audio: " + name_of(input_) + " has ended; the input is silent");
      if (writer_here)
        notice_("audio: the writer of the FIFO " + name_of(input_) + " went away; silence until it comes back");
      writer_here = false;
      held = 0;
      if (!reopen()) return;
      continue;
    }
    if (!writer_here && writer_seen) notice_("audio: the writer of the FIFO " + name_of(input_) + " is back");
    writer_here = writer_seen = true;
    held += static_cast<size_t>(n);
    size_t frames = held / frame_bytes;
    pcm_to_stereo(bytes.data(), frames, input_.layout, stereo.data());
    for (auto& queue : queues_) queue->push(stereo.data(), frames);
    held -= frames * frame_bytes;
    std::memmove(bytes.data(), bytes.data() + frames * frame_bytes, held);
    if (input_.is_regular_file) {
      paced_frames += static_cast<int64_t>(frames);
      wait_until(paced_from + paced_frames * hw::kNanosPerSecond / input_.layout.rate);
    }
  }
}

// ---- the choice ------------------------------------------------------------------

// What the readers of one stream share: the input until the first request
// (which knows the clock) opens the live reader or the file-like stream.
struct PcmSource::Shared {
  std::mutex lock;
  PcmInput input;
  std::pair<dev_t, ino_t> identity{};
  size_t readers = 1;
  bool opened = false;
  std::shared_ptr<PcmStream> stream;
  std::unique_ptr<PcmLiveSource> live;

  ~Shared() {
    live.reset();
    stream.reset();
    close_owned(input);
    std::lock_guard hold(open_streams_lock);
    std::erase(open_streams, identity);
  }
  std::unique_ptr<hw::InputJack> reader(size_t index) {
    std::lock_guard hold(lock);
    if (!opened) {
      opened = true;
      PcmInput taken = input;
      input.fd = -1;
      if (hw::clock::kind() == hw::ClockKind::real)
        live = std::make_unique<PcmLiveSource>(std::move(taken), nullptr, readers);
      else
        stream = std::make_shared<PcmStream>(std::move(taken), readers);
    }
    if (stream) return std::make_unique<FileSource>(std::make_unique<PcmCursor>(stream, index), false);
    return std::make_unique<LiveTap>(*live, index);
  }
};

std::unique_ptr<PcmSource> PcmSource::open(const std::string& path, const PcmLayout& layout, std::string& error) {
  auto shared = std::make_shared<Shared>();
  PcmInput& input = shared->input;
  input = {-1, path, layout, false};
  if (path.empty()) {
    if (isatty(STDIN_FILENO)) {
      error = "--audio=-: standard input is a terminal; pipe raw samples into korval, "
              "e.g. ffmpeg -i song.m4a -f s16le - | korval --audio=-";
      return nullptr;
    }
    input.fd = STDIN_FILENO;
  } else {
    // Without O_NONBLOCK, opening a FIFO would wait for its writer.
    input.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (input.fd < 0) {
      error = "cannot open the FIFO '" + path + "': " + std::strerror(errno);
      return nullptr;
    }
  }
  struct stat st{};
  if (fstat(input.fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    error = "cannot read raw samples from '" + path + "': it is a folder";
    return nullptr;
  }
  input.is_regular_file = S_ISREG(st.st_mode);
  std::lock_guard hold(open_streams_lock);
  if (std::find(open_streams.begin(), open_streams.end(), std::pair(st.st_dev, st.st_ino)) != open_streams.end()) {
    error = name_of(input) + " is read by another input already; a pipe or FIFO feeds one input only";
    return nullptr;
  }
  shared->identity = {st.st_dev, st.st_ino};
  open_streams.push_back(shared->identity);
  return std::unique_ptr<PcmSource>(new PcmSource(std::move(shared), 0));
}

PcmSource::PcmSource(std::shared_ptr<Shared> shared, size_t reader) : shared_(std::move(shared)), reader_(reader) {}

PcmSource::~PcmSource() = default;

std::unique_ptr<AudioSource> PcmSource::second_reader() {
  std::lock_guard hold(shared_->lock);
  if (shared_->opened) return nullptr;
  return std::unique_ptr<PcmSource>(new PcmSource(shared_, shared_->readers++));
}

bool PcmSource::ends_by_itself() const { return hw::clock::kind() != hw::ClockKind::real; }

int PcmSource::own_rate() const { return shared_->input.layout.rate; }

void PcmSource::sample(hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out) {
  if (!inner_) inner_ = shared_->reader(reader_);
  inner_->sample(start, rate, channels, out);
}

}  // namespace host
