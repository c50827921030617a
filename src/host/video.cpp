#include "host/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <vector>

namespace host {
namespace {

// Opus knows only 48 kHz among the rates the others take too.
constexpr int kSoundRate = 48'000;
constexpr int kSoundChannels = 2;
constexpr int kVgaFps = 70;

struct Format {
  std::string_view extension;
  const char* muxer;
  const char* video_codec;
  const char* audio_codec;
  bool lossless;
  AVPixelFormat pixels;
};

// FFV1 takes the screen's RGB as it is, so a lossless file decodes to the
// exact colours of the PNG frames; the others want 4:2:0 YUV.
const Format kFormats[] = {
    {".mp4", "mp4", "libx264", "aac", false, AV_PIX_FMT_YUV420P},
    {".mkv", "matroska", "libx264", "aac", false, AV_PIX_FMT_YUV420P},
    {".webm", "webm", "libvpx-vp9", "libopus", false, AV_PIX_FMT_YUV420P},
    {".mkv", "matroska", "ffv1", "flac", true, AV_PIX_FMT_BGR0},
};

std::string extension_of(const std::string& file) {
  std::string ext = std::filesystem::path(file).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

const Format* find_format(const std::string& file, bool lossless) {
  std::string ext = extension_of(file);
  for (const Format& f : kFormats)
    if (f.extension == ext && f.lossless == lossless) return &f;
  return nullptr;
}

std::string av_message(int code) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  av_strerror(code, text.data(), text.size());
  return text.data();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The first machine time whose sample, at `rate`, is sample `n`: the
// sources give sample floor(t x rate) for a request at t.
hw::Nanos time_of_sample(int64_t n, int rate) {
  return (n * hw::kNanosPerSecond + rate - 1) / rate;
}

// x264 at its "veryfast" preset keeps ahead of the machine at 960 x 720
// and 70 frames a second; the "animation" tune suits large flat areas with
// hard edges, and CRF 18 keeps single-pixel traces clean.
void tune_video(AVCodecContext* c, const Format& f) {
  std::string_view name = f.video_codec;
  if (name == "libx264") {
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    av_opt_set(c->priv_data, "tune", "animation", 0);
    av_opt_set(c->priv_data, "crf", "18", 0);
  } else if (name == "libvpx-vp9") {
    av_opt_set(c->priv_data, "deadline", "realtime", 0);
    av_opt_set(c->priv_data, "cpu-used", "8", 0);
    av_opt_set(c->priv_data, "row-mt", "1", 0);
    av_opt_set(c->priv_data, "crf", "30", 0);
    c->bit_rate = 0;
  } else if (name == "ffv1") {
    av_opt_set(c->priv_data, "level", "3", 0);
    av_opt_set(c->priv_data, "slicecrc", "0", 0);
  }
  if (f.pixels == AV_PIX_FMT_YUV420P) {
    c->colorspace = AVCOL_SPC_SMPTE170M;  // swscale's default matrix, BT.601
    c->color_range = AVCOL_RANGE_MPEG;
  }
}

void tune_audio(AVCodecContext* c, const Format& f) {
  std::string_view name = f.audio_codec;
  if (name == "aac") c->bit_rate = 192'000;
  else if (name == "libopus") c->bit_rate = 128'000;
}

// The encoder's first sample format, or the one we prefer when it has it.
AVSampleFormat sample_format_for(const AVCodec* codec) {
  const AVSampleFormat* formats = codec->sample_fmts;
  if (!formats) return AV_SAMPLE_FMT_S16;
  for (const AVSampleFormat* f = formats; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_S16) return *f;
  return formats[0];
}

}  // namespace

std::string check_video_file(const std::string& file, bool lossless) {
  if (find_format(file, lossless)) return {};
  if (lossless && find_format(file, false)) return "the lossless codecs (FFV1, FLAC) go into .mkv files, not " + file;
  return "want a file ending in .mp4, .mkv or .webm, not \"" + file + "\"";
}

struct VideoWriter::Impl {
  VideoSettings settings;
  const Format* format = nullptr;
  std::unique_ptr<hw::InputJack> sound;
  AVFormatContext* out = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* samples = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  int scaler_width = 0, scaler_height = 0;  // the screen size it was made for
  SwrContext* converter = nullptr;
  std::vector<int16_t> taken;               // one audio frame of the source, L R
  std::array<uint32_t, 256> palette{};      // the DAC as swscale reads PAL8
  int64_t next_sample = 0;                  // the track's next sample
  int64_t next_tick = 0;                    // the next frame's index at settings.fps
  hw::Nanos shown_until = 0;                // machine time the last frame covers
  bool failed = false;
  bool header_written = false;
  Costs costs;

  ~Impl() {
    sws_freeContext(scaler);
    swr_free(&converter);
    av_frame_free(&picture);
    av_frame_free(&samples);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (out && out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
  }

  bool fail(std::string& error, const std::string& what, int code) {
    error = "--video: " + what + (code < 0 ? ": " + av_message(code) : std::string());
    failed = true;
    return false;
  }

  bool open(std::string& error);
  bool open_video(std::string& error);
  bool open_audio(std::string& error);
  bool send(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string& error);
  bool take_sound(int64_t until, bool last, std::string& error);
  void scale(const hw::vga::Picture& screen);
  bool emit(hw::Nanos now, const hw::vga::Picture& screen, std::string& error);
};

bool VideoWriter::Impl::open(std::string& error) {
  const std::string& file = settings.file;
  int r = avformat_alloc_output_context2(&out, nullptr, format->muxer, file.c_str());
  if (r < 0 || !out) return fail(error, "cannot make a " + std::string(format->muxer) + " file", r);
  if (!open_video(error) || !open_audio(error)) return false;
  r = avio_open(&out->pb, file.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) return fail(error, "cannot write " + file, r);
  // Fragments make an MP4 playable up to the last one written, should the
  // disk fill or the run be cut short.
  AVDictionary* options = nullptr;
  if (std::string_view(format->muxer) == "mp4")
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
  r = avformat_write_header(out, &options);
  av_dict_free(&options);
  if (r < 0 || out->pb->error < 0) return fail(error, "cannot write " + file, r < 0 ? r : out->pb->error);
  header_written = true;
  packet = av_packet_alloc();
  return packet != nullptr || fail(error, "out of memory", 0);
}

bool VideoWriter::Impl::open_video(std::string& error) {
  const AVCodec* codec = avcodec_find_encoder_by_name(format->video_codec);
  if (!codec) return fail(error, std::string("no encoder ") + format->video_codec + " in this FFmpeg", 0);
  video = avcodec_alloc_context3(codec);
  video->width = settings.width;
  video->height = settings.height;
  video->pix_fmt = format->pixels;
  video->sample_aspect_ratio = {1, 1};
  if (settings.fps == kVgaFps) {
    av_reduce(&video->time_base.num, &video->time_base.den, hw::vga::kFrameNs, hw::kNanosPerSecond, INT32_MAX);
  } else {
    video->time_base = {1, settings.fps};
  }
  video->framerate = av_inv_q(video->time_base);
  video->thread_count = 0;
  if (out->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  tune_video(video, *format);
  int r = avcodec_open2(video, codec, nullptr);
  if (r < 0) return fail(error, std::string("cannot start the encoder ") + format->video_codec, r);
  video_stream = avformat_new_stream(out, nullptr);
  if (!video_stream) return fail(error, "out of memory", 0);
  video_stream->time_base = video->time_base;
  video_stream->avg_frame_rate = video->framerate;
  video_stream->sample_aspect_ratio = video->sample_aspect_ratio;
  avcodec_parameters_from_context(video_stream->codecpar, video);
  picture = av_frame_alloc();
  picture->format = video->pix_fmt;
  picture->width = video->width;
  picture->height = video->height;
  r = av_frame_get_buffer(picture, 0);
  return r >= 0 || fail(error, "out of memory", r);
}

bool VideoWriter::Impl::open_audio(std::string& error) {
  const AVCodec* codec = avcodec_find_encoder_by_name(format->audio_codec);
  if (!codec) return fail(error, std::string("no encoder ") + format->audio_codec + " in this FFmpeg", 0);
  audio = avcodec_alloc_context3(codec);
  audio->sample_rate = kSoundRate;
  audio->sample_fmt = sample_format_for(codec);
  av_channel_layout_default(&audio->ch_layout, kSoundChannels);
  audio->time_base = {1, kSoundRate};
  if (out->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  tune_audio(audio, *format);
  int r = avcodec_open2(audio, codec, nullptr);
  if (r < 0) return fail(error, std::string("cannot start the encoder ") + format->audio_codec, r);
  audio_stream = avformat_new_stream(out, nullptr);
  if (!audio_stream) return fail(error, "out of memory", 0);
  audio_stream->time_base = audio->time_base;
  avcodec_parameters_from_context(audio_stream->codecpar, audio);
  int frame_size = audio->frame_size > 0 ? audio->frame_size : 1024;
  samples = av_frame_alloc();
  samples->format = audio->sample_fmt;
  samples->sample_rate = kSoundRate;
  samples->nb_samples = frame_size;
  av_channel_layout_copy(&samples->ch_layout, &audio->ch_layout);
  r = av_frame_get_buffer(samples, 0);
  if (r < 0) return fail(error, "out of memory", r);
  taken.resize(static_cast<size_t>(frame_size) * kSoundChannels);
  r = swr_alloc_set_opts2(&converter, &audio->ch_layout, audio->sample_fmt, kSoundRate, &audio->ch_layout,
                          AV_SAMPLE_FMT_S16, kSoundRate, 0, nullptr);
  if (r < 0 || (r = swr_init(converter)) < 0) return fail(error, "cannot convert the sound", r);
  return true;
}

// One frame into its encoder (null: drain it), and every packet it gives
// into the file.
bool VideoWriter::Impl::send(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string& error) {
  auto start = std::chrono::steady_clock::now();
  int r = avcodec_send_frame(codec, frame);
  if (r < 0) return fail(error, std::string("the encoder ") + codec->codec->name + " failed", r);
  while ((r = avcodec_receive_packet(codec, packet)) >= 0) {
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    r = av_interleaved_write_frame(out, packet);
    if (r >= 0 && out->pb->error < 0) r = out->pb->error;
    if (r < 0) return fail(error, "cannot write " + settings.file, r);
  }
  costs.encode_seconds += seconds_since(start);
  if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
  return fail(error, std::string("the encoder ") + codec->codec->name + " failed", r);
}

// The track's samples up to sample `until`, in whole encoder frames; with
// `last`, the rest too, in a shorter frame where the encoder takes one.
bool VideoWriter::Impl::take_sound(int64_t until, bool last, std::string& error) {
  const int full = static_cast<int>(taken.size() / kSoundChannels);
  bool short_ok = audio->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  while (until - next_sample >= full || (last && until > next_sample)) {
    int n = until - next_sample >= full || !short_ok ? full : static_cast<int>(until - next_sample);
    std::span<int16_t> part(taken.data(), static_cast<size_t>(n) * kSoundChannels);
    if (sound) sound->sample(time_of_sample(next_sample, kSoundRate), kSoundRate, kSoundChannels, part);
    else std::fill(part.begin(), part.end(), int16_t{0});
    int r = av_frame_make_writable(samples);
    if (r < 0) return fail(error, "out of memory", r);
    samples->nb_samples = n;
    const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(taken.data())};
    r = swr_convert(converter, samples->data, n, in, n);
    if (r < 0) return fail(error, "cannot convert the sound", r);
    samples->pts = next_sample;
    next_sample += n;
    if (!send(audio, audio_stream, samples, error)) return false;
  }
  return true;
}

// The screen into the encoder's frame: palette indices through the DAC,
// nearest neighbour to the video's size.
void VideoWriter::Impl::scale(const hw::vga::Picture& screen) {
  auto start = std::chrono::steady_clock::now();
  if (screen.width <= 0 || screen.height <= 0) {
    const ptrdiff_t lines[4] = {picture->linesize[0], picture->linesize[1], picture->linesize[2],
                                picture->linesize[3]};
    av_image_fill_black(picture->data, lines, video->pix_fmt, video->color_range, picture->width,
                        picture->height);
    costs.scale_seconds += seconds_since(start);
    return;
  }
  if (!scaler || scaler_width != screen.width || scaler_height != screen.height) {
    sws_freeContext(scaler);
    scaler = sws_getContext(screen.width, screen.height, AV_PIX_FMT_PAL8, picture->width, picture->height,
                            video->pix_fmt, SWS_POINT, nullptr, nullptr, nullptr);
    scaler_width = screen.width;
    scaler_height = screen.height;
  }
  for (size_t i = 0; i < palette.size(); ++i) {
    const uint8_t* rgb = &screen.palette[i * 3];
    palette[i] = 0xFF000000u | uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
  }
  const uint8_t* planes[] = {screen.index.data(), reinterpret_cast<const uint8_t*>(palette.data())};
  const int strides[] = {screen.width, 0};
  if (scaler) sws_scale(scaler, planes, strides, 0, screen.height, picture->data, picture->linesize);
  costs.scale_seconds += seconds_since(start);
}

// At the VGA's rate every retrace is a frame, stamped with its own time;
// at another rate every tick that falls while this picture is on screen
// (until the next retrace) shows it.
bool VideoWriter::Impl::emit(hw::Nanos now, const hw::vga::Picture& screen, std::string& error) {
  int r = av_frame_make_writable(picture);
  if (r < 0) return fail(error, "out of memory", r);
  scale(screen);
  shown_until = now + hw::vga::kFrameNs;
  if (settings.fps == kVgaFps) {
    picture->pts = now / hw::vga::kFrameNs;
    return send(video, video_stream, picture, error);
  }
  for (; next_tick * hw::kNanosPerSecond / settings.fps < shown_until; ++next_tick) {
    picture->pts = next_tick;
    if (!send(video, video_stream, picture, error)) return false;
  }
  return true;
}

VideoWriter::VideoWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoWriter::~VideoWriter() = default;

std::unique_ptr<VideoWriter> VideoWriter::open(const VideoSettings& settings,
                                               std::unique_ptr<hw::InputJack> sound, std::string& error) {
  // The libraries speak only of errors; our own messages say the rest.
  av_log_set_level(AV_LOG_ERROR);
  auto impl = std::make_unique<Impl>();
  impl->settings = settings;
  impl->sound = std::move(sound);
  impl->format = find_format(settings.file, settings.lossless);
  if (!impl->format) {
    error = "--video: " + check_video_file(settings.file, settings.lossless);
    return nullptr;
  }
  if (!impl->open(error)) {
    if (impl->out && impl->out->pb) {
      avio_closep(&impl->out->pb);
      std::filesystem::remove(settings.file);
    }
    return nullptr;
  }
  return std::unique_ptr<VideoWriter>(new VideoWriter(std::move(impl)));
}

bool VideoWriter::frame(hw::Nanos now, const hw::vga::Picture& picture, std::string& error) {
  Impl& v = *impl_;
  if (v.failed) return false;
  if (!v.emit(now, picture, error)) return false;
  return v.take_sound(now * kSoundRate / hw::kNanosPerSecond, false, error);
}

bool VideoWriter::close(std::string& error) {
  Impl& v = *impl_;
  bool good = !v.failed;
  if (good) {
    good = v.take_sound(v.shown_until * kSoundRate / hw::kNanosPerSecond, true, error) &&
           v.send(v.video, v.video_stream, nullptr, error) && v.send(v.audio, v.audio_stream, nullptr, error);
  }
  if (v.header_written) {
    int r = av_write_trailer(v.out);
    if (r >= 0 && v.out->pb->error < 0) r = v.out->pb->error;
    if (r < 0 && good) good = v.fail(error, "cannot finish " + v.settings.file, r);
    v.header_written = false;
  }
  if (v.out && v.out->pb) {
    int r = avio_closep(&v.out->pb);
    if (r < 0 && good) good = v.fail(error, "cannot finish " + v.settings.file, r);
  }
  return good;
}

VideoWriter::Costs VideoWriter::costs() const { return impl_->costs; }

}  // namespace host
