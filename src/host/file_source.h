// An audio file on a jack: decoded by libsndfile or FFmpeg, resampled to
// the rate the card asks for by SDL's audio stream, and read forward with
// machine time (a request at machine time t starts at the file's frame
// t x rate). A raw stream read on the virtual clock is such a file too.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/audio.h"

struct _SDL_AudioStream;

namespace host {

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

class FileSource : public AudioSource {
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
  // Machine time the file takes to play once; none with --loop, or when
  // the file cannot tell it (or tells a length beyond reason).
  std::optional<hw::Nanos> length() const override;
  int own_rate() const override;
  bool follow(std::shared_ptr<const SeekPlan> plan) override;
  std::optional<Place> place() const override;
  // length() with --loop aside; a file that cannot tell it is read through
  // once to count its frames, then played from its start. None when that
  // fails.
  std::optional<hw::Nanos> read_length();

 private:
  void play(hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out);
  std::optional<hw::Nanos> file_length() const;
  void restart_stream(uint32_t rate);
  void seek(int64_t frame);
  void skip(int64_t frames);
  void pull(std::span<int16_t> stereo);
  bool feed();

  std::unique_ptr<Decoder> decoder_;
  bool loop_ = false;
  _SDL_AudioStream* stream_ = nullptr;
  uint32_t rate_ = 0;         // the card's frame rate the stream converts to
  int64_t next_frame_ = -1;   // frame (at rate_) the stream gives next; -1: none
  bool drained_ = false;      // past the end without --loop: silence
  std::vector<int16_t> chunk_;
  std::shared_ptr<const SeekPlan> plan_;  // null: never seeks
  hw::Nanos handed_ = 0;      // machine time read up to
};

}  // namespace host
