// An audio file on the LINE input, read by libsndfile and resampled by
// SDL's audio stream to the card's frame rate.
//
// The stream runs forward with machine time: a request that starts where
// the previous one ended (or a little later: the card only samples while a
// block runs) continues it; any other request seeks. The frame asked for at
// machine time t is frame t x rate of the file at that rate.
#include <algorithm>

#include "host/audio_sources.h"

namespace host {
namespace {

constexpr sf_count_t kChunkFrames = 4096;

int64_t frame_at(hw::Nanos t, uint32_t rate) {
  return t / hw::kNanosPerSecond * rate + t % hw::kNanosPerSecond * rate / hw::kNanosPerSecond;
}

}  // namespace

std::unique_ptr<FileSource> FileSource::open(const std::string& path, bool loop, std::string& error) {
  std::unique_ptr<FileSource> source(new FileSource);
  source->file_ = sf_open(path.c_str(), SFM_READ, &source->info_);
  if (!source->file_) {
    error = "cannot read audio file '" + path + "': " + sf_strerror(nullptr);
    return nullptr;
  }
  if (source->info_.channels < 1 || source->info_.samplerate < 1) {
    error = "cannot read audio file '" + path + "': no audio in it";
    return nullptr;
  }
  source->loop_ = loop;
  source->chunk_.resize(static_cast<size_t>(kChunkFrames * source->info_.channels));
  return source;
}

FileSource::~FileSource() {
  if (stream_) SDL_FreeAudioStream(stream_);
  if (file_) sf_close(file_);
}

void FileSource::restart_stream(uint32_t rate) {
  if (stream_) SDL_FreeAudioStream(stream_);
  stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 2, info_.samplerate, AUDIO_S16SYS, 2, static_cast<int>(rate));
  rate_ = rate;
  next_frame_ = -1;
}

// Puts the file at the source frame of `frame` (at rate_), wrapped with
// --loop, and the stream empty.
void FileSource::seek(int64_t frame) {
  next_frame_ = frame;
  if (!stream_) return;
  SDL_AudioStreamClear(stream_);
  int64_t source_frame = frame * info_.samplerate / rate_;
  if (loop_ && info_.frames > 0) source_frame %= info_.frames;
  drained_ = source_frame >= info_.frames || sf_seek(file_, source_frame, SEEK_SET) < 0;
}

void FileSource::skip(int64_t frames) {
  std::vector<int16_t> discard(static_cast<size_t>(std::min<int64_t>(frames, kChunkFrames)) * 2);
  while (frames > 0) {
    int64_t n = std::min<int64_t>(frames, kChunkFrames);
    pull(std::span(discard.data(), static_cast<size_t>(n) * 2));
    frames -= n;
  }
}

// One chunk of the file into the stream, as stereo; false at the end
// (after rewinding once with --loop).
bool FileSource::feed() {
  sf_count_t got = sf_readf_short(file_, chunk_.data(), kChunkFrames);
  if (got <= 0 && loop_ && sf_seek(file_, 0, SEEK_SET) == 0) got = sf_readf_short(file_, chunk_.data(), kChunkFrames);
  if (got <= 0) return false;
  int ch = info_.channels;
  std::vector<int16_t> stereo(static_cast<size_t>(got) * 2);
  for (sf_count_t f = 0; f < got; ++f) {
    stereo[2 * f] = chunk_[f * ch];
    stereo[2 * f + 1] = chunk_[f * ch + (ch > 1 ? 1 : 0)];
  }
  return SDL_AudioStreamPut(stream_, stereo.data(), static_cast<int>(stereo.size() * sizeof(int16_t))) == 0;
}

// The stream's next frames; silence once the file has run out.
void FileSource::pull(std::span<int16_t> stereo) {
  int want = static_cast<int>(stereo.size() * sizeof(int16_t));
  while (stream_ && !drained_ && SDL_AudioStreamAvailable(stream_) < want) {
    if (!feed()) {
      SDL_AudioStreamFlush(stream_);
      drained_ = true;
    }
  }
  int got = stream_ ? SDL_AudioStreamGet(stream_, stereo.data(), want) : 0;
  size_t got_samples = got > 0 ? static_cast<size_t>(got) / sizeof(int16_t) : 0;
  std::fill(stereo.begin() + static_cast<ptrdiff_t>(got_samples), stereo.end(), int16_t{0});
  next_frame_ += static_cast<int64_t>(stereo.size() / 2);
}

// Requests follow machine time, so the file has been handed out whole once
// the next frame asked for lies at or past its last one.
bool FileSource::ended() const {
  return !loop_ && rate_ > 0 && next_frame_ >= 0 &&
         next_frame_ * info_.samplerate >= info_.frames * static_cast<int64_t>(rate_);
}

std::optional<hw::Nanos> FileSource::length() const {
  if (loop_) return std::nullopt;
  return info_.frames * hw::kNanosPerSecond / info_.samplerate;
}

void FileSource::sample(hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out) {
  size_t frames = channels > 0 ? out.size() / static_cast<size_t>(channels) : 0;
  if (rate == 0 || frames == 0) return std::fill(out.begin(), out.end(), int16_t{0});
  if (rate != rate_) restart_stream(rate);
  int64_t first = frame_at(start, rate);
  if (next_frame_ >= 0 && first > next_frame_ && first - next_frame_ <= rate)
    skip(first - next_frame_);
  else if (first != next_frame_)
    seek(first);
  std::vector<int16_t> stereo(frames * 2);
  pull(stereo);
  std::fill(out.begin(), out.end(), int16_t{0});
  for (size_t f = 0; f < frames; ++f) {
    if (channels == 1)
      out[f] = static_cast<int16_t>((stereo[2 * f] + stereo[2 * f + 1]) / 2);
    else
      std::copy_n(&stereo[2 * f], 2, &out[f * channels]);
  }
}

}  // namespace host
