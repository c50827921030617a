/*
 * Turns a request for a span of machine time into positions in a source's own frames and lets the
 * resampler fill the output. DecodedFile holds the whole sound in memory and maps time straight to
 * a file position. Microphone adds an offset that ties machine time to the newest frame in the
 * ring, and keeps it from one request to the next. Where positions wrap or frames may be gone, the
 * frames needed are first gathered in window_, and the start position is made relative to it.
 */
#include "web/sources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "web/bridge.h"

namespace web {
namespace {

constexpr char kMagic[8] = {'K', 'V', 'P', 'C', 'M', '1', 0, 0};
// The microphone's lag behind the newest frame, in frames at its rate,
// and how far it may wander before the anchor moves.
constexpr double kLagFrames = 1024;
// With both at 1024 the lag may lie anywhere from 0 to 2048 frames.
constexpr double kLagSlack = 1024;

uint32_t le32(const unsigned char* p) {
  // The top byte is widened to unsigned first, as shifting a value of 128 or more by 24 would not
  // fit an int.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

double seconds(hw::Nanos t) { return static_cast<double>(t) / hw::kNanosPerSecond; }

}  // namespace

std::unique_ptr<DecodedFile> DecodedFile::open(const std::string& path, bool loop, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[16];
  if (!in.read(reinterpret_cast<char*>(head), sizeof head) || std::memcmp(head, kMagic, 8) != 0) {
    error = "cannot read the decoded sound " + path;
    return nullptr;
  }
  auto file = std::make_unique<DecodedFile>();
  file->loop_ = loop;
  file->rate_ = static_cast<int>(le32(head + 8));
  file->channels_ = static_cast<int>(le32(head + 12));
  if (file->rate_ <= 0 || file->channels_ < 1 || file->channels_ > 2) {
    error = "the decoded sound " + path + " has no usable rate or channel count";
    return nullptr;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Bytes after the last whole float are dropped.
  file->frames_.resize(bytes.size() / sizeof(float));
  std::memcpy(file->frames_.data(), bytes.data(), file->frames_.size() * sizeof(float));
  return file;
}

std::optional<hw::Nanos> DecodedFile::length() const {
  if (loop_) return std::nullopt;
  auto frames = static_cast<int64_t>(frames_.size() / static_cast<size_t>(channels_));
  // Multiplied before dividing, so that the fraction of a second is kept: 24000 frames at 48000 Hz
  // are half a second, not 0.
  return frames * hw::kNanosPerSecond / rate_;
}

void DecodedFile::sample(hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out) {
  if (rate == 0 || channels < 1) return std::fill(out.begin(), out.end(), int16_t{0});
  double step = static_cast<double>(rate_) / rate;
  double first = seconds(start) * rate_;
  size_t frames = frames_.size() / static_cast<size_t>(channels_);
  if (loop_ && frames > 0) {
    // The frames the filter reaches, taken round the loop, so that its
    // taps see the file's start right after its end.
    auto length = static_cast<double>(frames);
    // Brings the start into the first pass: for a file of 48000 frames, position 100000 becomes
    // 4000.
    first -= std::floor(first / length) * length;
    int reach = resampler_.reach_at(step) + 1;
    auto from = static_cast<int64_t>(std::floor(first)) - reach;
    size_t count = out.size() / static_cast<size_t>(channels);
    auto to = static_cast<int64_t>(std::ceil(first + step * static_cast<double>(count))) + reach;
    auto n = static_cast<int64_t>(frames);
    auto width = static_cast<size_t>(channels_);
    window_.resize(static_cast<size_t>(to - from) * width);
    for (int64_t i = from; i < to; ++i) {
      // The remainder of a negative index is negative in C++, hence the added n: with 1000 frames,
      // index -3 takes frame 997.
      const float* frame = frames_.data() + static_cast<size_t>(((i % n) + n) % n) * width;
      std::copy(frame, frame + width, window_.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(i - from) * width));
    }
    return resampler_.read(window_.data(), static_cast<size_t>(to - from), channels_, first - static_cast<double>(from),
                           step, channels, out);
  }
  resampler_.read(frames_.data(), frames, channels_, first, step, channels, out);
  double last = first + step * static_cast<double>(out.size() / static_cast<size_t>(channels));
  // Set by the request whose span reaches the end of the file; nothing here clears it again, even
  // if an earlier time is asked for later.
  if (last >= static_cast<double>(frames)) ended_ = true;
}

void Microphone::sample(hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out) {
  int ring_rate = bridge::mic_rate();
  size_t count = out.size() / static_cast<size_t>(std::max(channels, 1));
  if (rate == 0 || channels < 1 || ring_rate <= 0 || count == 0)
    return std::fill(out.begin(), out.end(), int16_t{0});
  uint32_t now_count = bridge::mic_written();
  // The ring's counter is 32 bits wide and wraps. The unsigned difference stays right across that:
  // from 4294967290 to 10 is 16 new frames.
  written_ += static_cast<uint32_t>(now_count - last_count_);
  last_count_ = now_count;

  double step = static_cast<double>(ring_rate) / rate;
  double first = seconds(start) * ring_rate;
  double end = first + step * static_cast<double>(count);
  double lag = static_cast<double>(written_) - (end + offset_);
  // The first request, or a lag out of bounds, puts the end of the request 1024 frames behind the
  // newest one. Otherwise offset_ stays as it is, so that successive requests join up.
  if (!anchored_ || std::abs(lag - kLagFrames) > kLagSlack) {
    offset_ = static_cast<double>(written_) - kLagFrames - end;
    anchored_ = true;
  }
  first += offset_;
  end += offset_;

  // The frames the filter reaches, as far as the ring still holds them.
  int reach = resampler_.reach_at(step) + 1;
  auto from = static_cast<int64_t>(std::floor(first)) - reach;
  auto to = static_cast<int64_t>(std::ceil(end)) + reach;
  int64_t oldest = std::max<int64_t>(0, written_ - bridge::mic_capacity());
  // Both ends are clamped to what the ring holds; when the request lies wholly outside it they
  // meet, and nothing is copied.
  int64_t lo = std::clamp(from, oldest, written_), hi = std::clamp(to, oldest, written_);
  // Zeroed on each request, so that frames already overwritten or not yet written are heard as
  // silence and not as the last request's sound.
  window_.assign(static_cast<size_t>(to - from) * 2, 0.0f);
  if (hi > lo)
    bridge::mic_copy(window_.data() + (lo - from) * 2, static_cast<uint32_t>(lo),
                     static_cast<uint32_t>(hi - lo));
  // The window begins at ring frame `from`, so the position is given relative to it; it is stereo
  // whatever the card asks for.
  resampler_.read(window_.data(), static_cast<size_t>(to - from), 2, first - static_cast<double>(from),
                  step, channels, out);
}

}  // namespace web
