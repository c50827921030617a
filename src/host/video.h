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

#include <algorithm>
#include <memory>
#include <string>

#include "host/picture_scale.h"
#include "hw/clock.h"
#include "hw/jack.h"
#include "hw/vga.h"

namespace host {

// --fps's default: one frame per retrace, at the VGA's own rate.
inline constexpr int kRetraceFps = 70;
// The largest picture, in pixels in all: 4K at the screen's own 4:3. Above
// it the encoders' own look-ahead (VP9 holds some 150 bytes a pixel) would
// take gigabytes more for a short song.
inline constexpr int kMostVideoWidth = 3840;
inline constexpr int kMostVideoHeight = 2880;

// One choice of --video-quality: what each lossy picture encoder is told.
// Chosen by measuring speed, bitrate and SSIM against the lossless render
// of the same run (bench/video_quality_bench.cpp). On the program's black
// line art an SSIM of 0.99 still shows block noise and ghosts of old
// traces, which are gone from 0.999 on: "standard" is the smallest file
// at 0.999 among settings as fast as x264 gets; "small" the smallest at
// 0.99, slower; "fine" all but lossless.
//
// x264's rate: "crf" (a quality that follows each frame's complexity) or
// "qp" (one quantiser throughout). Its CRF measures every frame at half
// size first, on the thread that hands it the frames, which alone limits
// x264 above 960 x 720; a constant QP skips that and is a third faster
// at a like bitrate and SSIM (QP 40 against CRF 40: 1082 against 1093
// kbit/s, SSIM 0.9991 against 0.9994). At the smallest sizes CRF is the
// better trade (QP 46 needs 413 kbit/s for an SSIM of 0.9916, CRF 51 236
// for 0.9939), so "small" keeps it.
struct VideoQuality {
  const char* name;
  const char* x264_preset;
  const char* x264_rate;  // "crf" or "qp"
  int x264_level;         // of that rate
  int vp9_cpu_used;       // of VP9's real-time mode
  int vp9_crf;
};
inline constexpr VideoQuality kVideoQualities[] = {
    {"small", "superfast", "crf", 51, 8, 63},
    {"standard", "ultrafast", "qp", 40, 8, 48},
    {"fine", "ultrafast", "qp", 18, 8, 18},
};
inline constexpr size_t kDefaultVideoQuality = 1;

struct VideoSettings {
  std::string file;      // a local file, whatever the name looks like
  int width = 960;
  int height = 720;
  int fps = kRetraceFps;
  bool lossless = false;
  // The sound's own rate (0: none), which the track keeps where its codec
  // takes it; else the track is at 48 kHz.
  int source_rate = 0;
  Fit fit = Fit::fit;
  size_t quality = kDefaultVideoQuality;  // into kVideoQualities
};

// x264's frame threads for a picture of this height on this many cores:
// each thread waits for rows of the frame before it, so a picture of few
// rows gains little from many and loses on the hand-offs. One thread for
// every 90 rows (8 at 960 x 720, 16 at 1920 x 1440 and above, near the
// fastest counts measured at each once the scaler kept up), at least 2, at
// most one per core less the machine's and the scaler's.
inline int x264_threads(int height, unsigned cores) {
  long long most = std::max(2LL, static_cast<long long>(cores) - 2);
  return static_cast<int>(std::clamp((height + 45LL) / 90, 2LL, std::min(most, 16LL)));
}

// A container with its codecs, chosen by the file's extension.
struct VideoFormat {
  const char* extension;
  const char* muxer;
  const char* video_codec;
  const char* audio_codec;
  bool lossless;
  // 4:2:0: one colour sample per two by two pixels, so even sides only;
  // else RGB, any size.
  bool halved_colour;
};

// Called by the option parser once every option is in: an error for the
// user naming the option at fault ("--video: ...", "--video-size: ...")
// when the file cannot be a video of ours (a URL rather than a file name,
// no such folder, an extension we do not write, or one that takes no
// lossless codecs) or the size does not suit its encoders; else empty.
std::string check_video(const VideoSettings& settings);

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
