// --video: the run as a video file with its sound (FFmpeg's libraries).
//
// The container and codecs follow the file's extension: .mp4 and .mkv take
// H.264 (x264) and AAC, .webm VP9 and Opus; the lossless choice is FFV1 and
// FLAC in .mkv. Pictures are scaled to the video's size with square pixels
// and no smoothing (nearest neighbour), so the 320 x 400 screen's pixel art
// stays sharp in the 4:3 frame. Both streams are stamped in machine time: a
// frame at the retrace that presented it (or at the tick of a chosen frame
// rate that saw it on screen), a sound sample at the machine time it was
// taken from the source.
//
// Scaling, picture encoding and sound each run on a thread of their own
// behind short queues, so the machine, the scaler and the encoders work at
// once while memory stays bounded; only the file's writes are shared.
#pragma once

#include <memory>
#include <string>

#include "hw/clock.h"
#include "hw/jack.h"
#include "hw/vga.h"

namespace host {

struct VideoSettings {
  std::string file;
  int width = 960;
  int height = 720;
  int fps = 70;          // 70: one frame per retrace, at the VGA's own rate
  bool lossless = false;
  // The sound's own rate (0: none), which the track keeps where its codec
  // takes it; else the track is at 48 kHz.
  int source_rate = 0;
};

// A container with its codecs, chosen by the file's extension.
struct VideoFormat {
  const char* extension;
  const char* muxer;
  const char* video_codec;
  const char* audio_codec;
  bool lossless;
};

// Called by the option parser: an error for the user when the file's
// extension names no format we write (or none that takes lossless codecs),
// else empty.
std::string check_video_file(const std::string& file, bool lossless);

// The encoders live in the media module (media_module.h), loaded only for a
// run that writes a video, so the binary holds just this interface.
class VideoWriter {
 public:
  // Called before power-on. `sound` is the track's own source: the same
  // source the card hears, read continuously at the track's rate. Null with
  // `error` set when the file cannot be made, an encoder cannot start or the
  // media module cannot be loaded.
  static std::unique_ptr<VideoWriter> open(const VideoSettings& settings,
                                           std::unique_ptr<hw::InputJack> sound, std::string& error);
  virtual ~VideoWriter() = default;

  // At every presented frame, with the screen as it is now. False with
  // `error` set when encoding or writing failed; the writer then takes
  // nothing more but can still be closed.
  virtual bool frame(hw::Nanos now, const hw::vga::Picture& picture, std::string& error) = 0;
  // At the end of the run: the sound up to the last frame's end, the
  // encoders drained and the file finished. False with `error` set when
  // that failed; what was written before stays a playable file.
  virtual bool close(std::string& error) = 0;

  // Host time spent so far, each on its own thread: scaling the screen,
  // encoding and writing the pictures, taking and encoding the sound.
  struct Costs {
    double scale_seconds = 0;
    double picture_seconds = 0;
    double sound_seconds = 0;
  };
  virtual Costs costs() const = 0;
};

}  // namespace host
