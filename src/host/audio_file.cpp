// An audio file on the LINE input, decoded by libsndfile or FFmpeg and
// resampled by SDL's audio stream to the card's frame rate.
//
// The stream runs forward with machine time: a request that starts where
// the previous one ended (or a little later: the card only samples while a
// block runs) continues it; any other request seeks. The frame asked for at
// machine time t is frame t x rate of the file at that rate.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <SDL.h>
#include <samplerate.h>
#include <sndfile.h>

#include "host/file_source.h"
#include "host/media_module.h"

namespace host {

using machine_time::frame_at;

namespace {

constexpr size_t kChunkFrames = 4096;
// A header may claim any number of frames (an MP3's Info frame, a WAV's
// size field); a file longer than this is taken to not know its length.
constexpr int64_t kLongestFileSeconds = 30LL * 24 * 3600;

// Machine time of `frames` at `rate`, without overflow for any length a
// file may claim.
hw::Nanos nanos_of(int64_t frames, int64_t rate) {
  return frames / rate * hw::kNanosPerSecond + frames % rate * hw::kNanosPerSecond / rate;
}

// libsndfile: WAV, FLAC, OGG and the other formats it knows; the first two
// channels of a file with more.
class SndfileDecoder : public Decoder {
 public:
  SndfileDecoder(SNDFILE* file, const SF_INFO& info) : file_(file), info_(info) {}
  ~SndfileDecoder() override { sf_close(file_); }
  int rate() const override { return info_.samplerate; }
  int64_t length() const override { return info_.frames; }
  // Read as floats, -1.0..1.0 whatever the file holds: 16-bit files read
  // back exactly, float files at their own level. (libsndfile reads float
  // files as shorts unscaled, -1..1, which is silence; its scaling option
  // instead stretches every file to its own peak.)
  size_t read(int16_t* stereo, size_t frames) override {
    int ch = info_.channels;
    samples_.resize(frames * static_cast<size_t>(ch));
    frames_.resize(samples_.size());
    sf_count_t got = sf_readf_float(file_, samples_.data(), static_cast<sf_count_t>(frames));
    if (got > 0) src_float_to_short_array(samples_.data(), frames_.data(), static_cast<int>(got * ch));
    for (sf_count_t f = 0; f < got; ++f) {
      stereo[2 * f] = frames_[f * ch];
      stereo[2 * f + 1] = frames_[f * ch + (ch > 1 ? 1 : 0)];
    }
    return got > 0 ? static_cast<size_t>(got) : 0;
  }
  bool seek(int64_t frame) override { return frame < info_.frames && sf_seek(file_, frame, SEEK_SET) >= 0; }

 private:
  SNDFILE* file_;
  SF_INFO info_;
  std::vector<float> samples_;
  std::vector<int16_t> frames_;
};

// libsndfile words an error of the operating system "System error : ...",
// which reads as if the machine were broken; the reason alone says it.
std::string plain_error(std::string text) {
  constexpr std::string_view kPrefix = "System error : ";
  if (text.starts_with(kPrefix)) text.erase(0, kPrefix.size());
  if (text.ends_with('.')) text.pop_back();
  return text;
}

}  // namespace

std::unique_ptr<Decoder> open_sndfile(const std::string& path, std::string& error) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    error = plain_error(sf_strerror(nullptr));
    return nullptr;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(file);
    error = "no audio in it";
    return nullptr;
  }
  return std::make_unique<SndfileDecoder>(file, info);
}

// libsndfile first, as before; FFmpeg for what it does not know. A file
// that neither opens is named with the plainest reason: that it is not
// there, that FFmpeg's module cannot be loaded, or that it holds no sound
// either can decode.
std::unique_ptr<FileSource> FileSource::open(const std::string& path, bool loop, std::string& error) {
  std::string why;
  auto decoder = open_sndfile(path, why);
  if (!decoder) decoder = open_ffmpeg(path, why);
  if (!decoder) {
    struct stat st{};
    std::string unloaded;
    if (stat(path.c_str(), &st) != 0)
      error = "cannot read audio file '" + path + "': " + std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
      error = "cannot read audio file '" + path + "': it is a folder";
    else if (!media_module(unloaded))
      error = "cannot read audio file '" + path + "': " + unloaded;
    else
      error = "cannot read audio file '" + path + "': not a sound or video file with audio that can be decoded (" +
              why + ")";
    return nullptr;
  }
  return std::make_unique<FileSource>(std::move(decoder), loop);
}

FileSource::FileSource(std::unique_ptr<Decoder> decoder, bool loop)
    : decoder_(std::move(decoder)), loop_(loop), chunk_(2 * kChunkFrames) {}

FileSource::~FileSource() {
  if (stream_) SDL_FreeAudioStream(stream_);
}

void FileSource::restart_stream(uint32_t rate) {
  if (stream_) SDL_FreeAudioStream(stream_);
  stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 2, decoder_->rate(), AUDIO_S16SYS, 2, static_cast<int>(rate));
  rate_ = rate;
  next_frame_ = -1;
}

// Puts the file at the source frame of `frame` (at rate_), wrapped with
// --loop, and the stream empty.
void FileSource::seek(int64_t frame) {
  next_frame_ = frame;
  if (!stream_) return;
  SDL_AudioStreamClear(stream_);
  int64_t source_frame = frame * decoder_->rate() / rate_;
  int64_t length = decoder_->length();
  if (loop_ && length > 0) source_frame %= length;
  drained_ = (length >= 0 && source_frame >= length) || !decoder_->seek(source_frame);
}

void FileSource::skip(int64_t frames) {
  std::vector<int16_t> discard(static_cast<size_t>(std::min<int64_t>(frames, kChunkFrames)) * 2);
  while (frames > 0) {
    int64_t n = std::min<int64_t>(frames, kChunkFrames);
    pull(std::span(discard.data(), static_cast<size_t>(n) * 2));
    frames -= n;
  }
}

// One chunk of the file into the stream; false at the end (after
// rewinding once with --loop).
bool FileSource::feed() {
  size_t got = decoder_->read(chunk_.data(), kChunkFrames);
  if (got == 0 && loop_ && decoder_->seek(0)) got = decoder_->read(chunk_.data(), kChunkFrames);
  if (got == 0) return false;
  return SDL_AudioStreamPut(stream_, chunk_.data(), static_cast<int>(got * 2 * sizeof(int16_t))) == 0;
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
  // Taking the last frame the stream held may have taken the file's last:
  // look, so that the end is known as soon as it is handed out.
  if (stream_ && !drained_ && SDL_AudioStreamAvailable(stream_) == 0 && !feed()) {
    SDL_AudioStreamFlush(stream_);
    drained_ = true;
  }
  size_t got_samples = got > 0 ? static_cast<size_t>(got) / sizeof(int16_t) : 0;
  std::fill(stereo.begin() + static_cast<ptrdiff_t>(got_samples), stereo.end(), int16_t{0});
  next_frame_ += static_cast<int64_t>(stereo.size() / 2);
}

// Requests follow machine time, so the file has been handed out whole once
// the next frame asked for lies at or past its last one.
std::optional<hw::Nanos> FileSource::length() const {
  if (loop_) return std::nullopt;
  return file_length();
}

std::optional<hw::Nanos> FileSource::file_length() const {
  int64_t frames = decoder_->length();
  int64_t rate = decoder_->rate();
  if (frames < 0 || rate <= 0 || frames / rate >= kLongestFileSeconds) return std::nullopt;
  return nanos_of(frames, rate);
}

bool FileSource::follow(std::shared_ptr<const SeekPlan> plan) {
  plan_ = std::move(plan);
  return true;
}

// Past the end of a file played once, it stays at its end; with --loop,
// each round counts from the start again.
std::optional<AudioSource::Place> FileSource::place() const {
  Place p;
  p.handed = handed_;
  p.at = handed_ + (plan_ ? plan_->shift_at(handed_) : 0);
  p.length = file_length();
  if (p.length && *p.length > 0) p.at = loop_ ? p.at % *p.length : std::min(p.at, *p.length);
  return p;
}

int FileSource::own_rate() const { return decoder_->rate(); }

std::optional<hw::Nanos> FileSource::read_length() {
  int64_t rate = decoder_->rate();
  int64_t frames = decoder_->length();
  if (frames < 0 || frames / rate >= kLongestFileSeconds) {
    frames = 0;
    for (size_t got; (got = decoder_->read(chunk_.data(), kChunkFrames)) > 0;) frames += static_cast<int64_t>(got);
    if (!decoder_->seek(0) || frames / rate >= kLongestFileSeconds) return std::nullopt;
  }
  return nanos_of(frames, rate);
}

void FileSource::sample(hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out) {
  sample_through(plan_.get(), start, rate, channels, out, handed_,
                 [&](hw::Nanos time, std::span<int16_t> part) { play(time, rate, channels, part); });
}

void FileSource::play(hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out) {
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

// The end is reached once the decoder has nothing more and the stream has
// handed out what it still held.
bool FileSource::ended() const { return drained_ && (!stream_ || SDL_AudioStreamAvailable(stream_) == 0); }

}  // namespace host
