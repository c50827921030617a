// The video writer of FFmpeg's module (video.h, media_module.h): the
// encoders, the scaler and the file, on threads of their own.
#include "host/media/ffmpeg.h"
#include "host/picture_scale.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace host {
namespace {

// The track keeps the source's own rate where its codec takes it (FLAC
// any up to its highest, AAC the usual ones), so that its samples are the
// source's; else, and for a source made at any rate, 48 kHz, which Opus
// and AAC both take.
constexpr int kSoundRate = 48'000;
constexpr int kHighestFlacRate = 655'350;
constexpr int kSoundChannels = 2;
// Jobs waiting for a thread: enough to ride out an encoder's uneven pace,
// few enough that memory stays small (a 960 x 720 frame is 1 MB). Scaled
// frames wait in at most this many bytes, so that a 3840 x 2880 frame
// (16.6 MB) has one behind it: the scaler keeps well ahead of x264 at
// every size, and the encoder holds frames enough of its own.
constexpr size_t kQueueDepth = 8;
constexpr size_t kWaitingPictureBytes = 64 << 20;
// How far the sound may fall behind the pictures before the machine waits
// (half a second of samples): the file's interleaving holds every packet
// of the stream ahead.
constexpr int kSoundLagDivisor = 2;

// The track's rate for a source whose samples come at `source_rate` (0: at
// any rate asked).
int track_rate(const AVCodec* codec, int source_rate) {
  if (source_rate <= 0) return kSoundRate;
  const int* rates = codec->supported_samplerates;
  if (!rates) return source_rate <= kHighestFlacRate ? source_rate : kSoundRate;
  for (; *rates != 0; ++rates)
    if (*rates == source_rate) return source_rate;
  return kSoundRate;
}

// The track's samples before machine time `t`, without overflow.
int64_t samples_before(hw::Nanos t, int rate) {
  return t / hw::kNanosPerSecond * rate + t % hw::kNanosPerSecond * rate / hw::kNanosPerSecond;
}
// Threads scaling each screen, the scaler's own among them: on a loaded
// machine one thread alone fell behind x264 at 960 x 720, where a frame
// is scaled in about a third of the time x264 takes to encode it. One in
// four cores, at most 4, leaves the rest to the encoders.
int scaler_threads(unsigned cores) { return static_cast<int>(std::clamp(cores / 4, 1U, 4U)); }
// Rows start on 64 bytes, as the encoders' vector code likes them.
constexpr int kFrameAlign = 64;

// Frames of several megabytes go into huge pages where the kernel gives
// them on request: a fresh 3840 x 2880 frame (16.6 MB) is then nine page
// faults rather than four thousand, and the scaler's stores and the
// encoder's copy of it meet few TLB misses. On a loaded machine the
// render kept closer to x264 alone so, for 5% more memory at that size.
constexpr size_t kHugePage = 2 << 20;
AVBufferRef* frame_buffer(size_t size) {
  if (size < 2 * kHugePage) return av_buffer_alloc(size);
  const size_t whole = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* memory = nullptr;
  if (posix_memalign(&memory, kHugePage, whole) != 0) return nullptr;
  madvise(memory, whole, MADV_HUGEPAGE);  // a hint: without it, small pages
  AVBufferRef* buffer = av_buffer_create(
      static_cast<uint8_t*>(memory), size, [](void*, uint8_t* data) { std::free(data); }, nullptr, 0);
  if (!buffer) std::free(memory);
  return buffer;
}

// FFV1 takes the screen's RGB as it is, so a lossless file decodes to the
// exact colours of the PNG frames; the others want 4:2:0 YUV.
AVPixelFormat pixels_of(const VideoFormat& f) { return f.halved_colour ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGR0; }

// VP9's tiles are at least 256 pixels wide, at most 64 of them (log2 6).
int tile_columns_log2(int width) {
  int n = 0;
  while (n < 6 && (256 << (n + 1)) <= width) ++n;
  return n;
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

// x264 is the slowest part of a render, so it runs at its fastest presets:
// no B-frames and no deblocking filter, which suits pixel art (the filter
// would only blur its hard edges). Its frame threads follow the picture's
// height (video.h). VP9 runs in its real-time mode, one row of blocks per
// thread and as many tile columns as its 256-pixel minimum allows, tuned
// for screen content: a better SSIM in files 40% smaller.
void tune_video(AVCodecContext* c, const VideoFormat& f, const VideoQuality& q) {
  std::string_view name = f.video_codec;
  unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  if (name == "libx264") {
    av_opt_set(c->priv_data, "preset", q.x264_preset, 0);
    av_opt_set_int(c->priv_data, q.x264_rate, q.x264_level, 0);
    c->thread_count = x264_threads(c->height, cores);
  } else if (name == "libvpx-vp9") {
    av_opt_set(c->priv_data, "deadline", "realtime", 0);
    av_opt_set_int(c->priv_data, "cpu-used", q.vp9_cpu_used, 0);
    av_opt_set_int(c->priv_data, "row-mt", 1, 0);
    av_opt_set_int(c->priv_data, "tile-columns", tile_columns_log2(c->width), 0);
    av_opt_set(c->priv_data, "tune-content", "screen", 0);
    av_opt_set_int(c->priv_data, "crf", q.vp9_crf, 0);
    c->bit_rate = 0;
    c->thread_count = static_cast<int>(std::min(cores, 16U));
  } else if (name == "ffv1") {
    av_opt_set(c->priv_data, "level", "3", 0);
    av_opt_set(c->priv_data, "slicecrc", "0", 0);
  }
  if (!f.lossless) {
    c->colorspace = AVCOL_SPC_SMPTE170M;  // BT.601, the matrix of our colour tables
    c->color_range = AVCOL_RANGE_MPEG;
  }
}

// FFmpeg's AAC encoder searches its quantisers by its two-loop coder, on
// one thread, at about 22 times real time: slower than x264 at small
// sizes. Its fast coder runs at 50 to 60 times; at 256 kbit/s its error
// (26.5 dB below the music) is below the two-loop coder's at 192 kbit/s
// (24.9 dB).
void tune_audio(AVCodecContext* c, const VideoFormat& f) {
  std::string_view name = f.audio_codec;
  if (name == "aac") {
    av_opt_set(c->priv_data, "aac_coder", "fast", 0);
    c->bit_rate = 256'000;
  } else if (name == "libopus") {
    c->bit_rate = 128'000;
  }
}

// The encoder's first sample format, or the one we prefer when it has it.
AVSampleFormat sample_format_for(const AVCodec* codec) {
  const AVSampleFormat* formats = codec->sample_fmts;
  if (!formats) return AV_SAMPLE_FMT_S16;
  for (const AVSampleFormat* f = formats; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_S16) return *f;
  return formats[0];
}

// A bounded queue between two threads; `push` waits while it is full.
template <typename T>
class Queue {
 public:
  // Before the threads start.
  void set_depth(size_t depth) { depth_ = std::clamp<size_t>(depth, 1, kQueueDepth); }
  void push(T item) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return items_.size() < depth_; });
    items_.push_back(std::move(item));
    ready_.notify_one();
  }
  T pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !items_.empty(); });
    T item = std::move(items_.front());
    items_.pop_front();
    room_.notify_one();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<T> items_;
  size_t depth_ = kQueueDepth;
};

// A screen to scale, and the frame indices it is shown at; none: the end.
struct ScreenJob {
  hw::vga::Picture screen;
  std::vector<int64_t> ticks;
  bool end = false;
};
// A scaled frame to encode; null: the end.
struct PictureJob {
  AVFrame* frame = nullptr;
};

struct Encoding {
  VideoSettings settings;
  const VideoFormat* format = nullptr;
  std::unique_ptr<hw::InputJack> sound;
  AVFormatContext* out = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  bool header_written = false;
  // MP4's header waits for a packet of each stream (open); until then,
  // the streams that have handed one to the muxer.
  bool header_waits = false;
  std::array<bool, 2> stream_started{};
  bool opened = false;  // the file was made or emptied
  bool fresh = false;   // nothing of that name was there before
  // The machine's thread.
  int64_t next_tick = 0;      // the next frame's index at settings.fps
  hw::Nanos shown_until = 0;  // machine time the last frame covers
  // The scaler's thread.
  std::unique_ptr<PictureScaler> scaler;
  AVBufferPool* frame_pool = nullptr;
  AVFrame* last_frame = nullptr;  // the frame last scaled
  // The screen each buffer of the pool holds, by its memory: the pool
  // keeps its buffers until it ends, and one back from the encoder holds
  // the frame the encoder took, so only the rows that changed since need
  // writing again.
  std::vector<std::pair<const uint8_t*, hw::vga::Picture>> held;
  size_t last_held = 0;  // last_frame's screen, in held
  // The sound's thread.
  SwrContext* converter = nullptr;
  AVFrame* samples = nullptr;
  std::vector<int16_t> taken;  // one audio frame of the source, L R
  int sound_rate = kSoundRate; // the track's
  int64_t next_sample = 0;     // the track's next sample; below 0, the lead
  int64_t sound_delay = 0;     // added to the sound's packet stamps
  // Between the threads.
  Queue<ScreenJob> screens;
  Queue<PictureJob> pictures;
  std::mutex sound_mutex;
  std::condition_variable sound_wanted, sound_taken;
  int64_t sound_until = 0;     // samples the machine has reached
  int64_t sound_done = 0;      // samples encoded
  bool sound_end = false;
  std::mutex write_mutex;      // the file, and the error
  std::string error;
  std::atomic<bool> failed = false;
  std::atomic<double> scale_seconds = 0, picture_seconds = 0, sound_seconds = 0;
  std::thread scale_thread, picture_thread, sound_thread;

  ~Encoding() {
    av_frame_free(&last_frame);
    av_buffer_pool_uninit(&frame_pool);  // freed once the last frame is
    swr_free(&converter);
    av_frame_free(&samples);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (out && out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
  }

  // Records the first failure of any thread; false, for returning.
  bool fail(const std::string& what, int code) {
    std::lock_guard lock(write_mutex);
    if (!failed) error = "--video: " + what + (code < 0 ? ": " + av_message(code) : std::string());
    failed = true;
    return false;
  }
  bool fail(std::string& to, const std::string& what, int code) {
    fail(what, code);
    to = error;
    return false;
  }

  bool open(std::string& error);
  bool open_video(std::string& error);
  bool open_audio(std::string& error);
  void start_threads();
  void stop_threads();
  bool send(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::atomic<double>& cost);
  int flush_header(int stream);
  AVFrame* scale(const hw::vga::Picture& screen);
  void run_scaler();
  void run_pictures();
  void run_sound();
  bool encode_sound(int64_t until, bool last);
};

bool Encoding::open(std::string& error) {
  const std::string& file = settings.file;
  int r = avformat_alloc_output_context2(&out, nullptr, format->muxer, file.c_str());
  if (r < 0 || !out) return fail(error, "cannot make a " + std::string(format->muxer) + " file", r);
  if (!open_video(error) || !open_audio(error)) return false;
  // WebM keeps Opus's pre-skip as the track's codec delay, which a reader
  // takes off every sound timestamp; the encoder's own stamps already
  // count it off, so that they start before 0, which the muxer mended by
  // moving the pictures alone 6.5 ms late. Stored with the pre-skip added,
  // the sound's first sample is at the pictures' time.
  if (audio->codec_id == AV_CODEC_ID_OPUS) sound_delay = audio->initial_padding;
  // Matroska stamps in milliseconds, and its file starts at the sound's
  // first packet: before time 0 by the AAC priming (the muxer moves both
  // streams by it) or by Opus's pre-skip (which WebM's reader takes off).
  // Frames a fraction of a period off that origin round, in a reader that
  // counts frames, now down and now up into one frame ("non monotonically
  // increasing dts"): a lead of silence before the track puts the origin
  // on the frames' grid, and the muxer moves both streams by the lead.
  const std::string_view muxer = format->muxer;
  if ((muxer == "matroska" || muxer == "webm") && audio->initial_padding > 0) {
    double period = av_q2d(av_inv_q(video->framerate));
    double priming = static_cast<double>(audio->initial_padding) / sound_rate;
    next_sample = -std::lround((std::ceil(priming / period) * period - priming) * sound_rate);
  }
  // The name is a local file's, whatever it looks like: FFmpeg would send
  // "http://..." to a server and "pipe:" to standard output. The muxers
  // open nothing else, and may not.
  AVDictionary* file_only = nullptr;
  av_dict_set(&file_only, "protocol_whitelist", "file", 0);
  out->protocol_whitelist = av_strdup("file");
  r = out->protocol_whitelist ? avio_open2(&out->pb, ("file:" + file).c_str(), AVIO_FLAG_WRITE, nullptr, &file_only)
                              : AVERROR(ENOMEM);
  av_dict_free(&file_only);
  if (r < 0) return fail(error, "cannot write " + file, r);
  opened = true;
  // Fragments make an MP4 playable up to the last one written, should the
  // disk fill or the run be cut short. Its header waits for the first
  // fragment, so that it holds each track's start as an edit list: the
  // sound's passes over the AAC priming and the pictures' starts at the
  // first frame's time. A header written before any packet has no edit
  // lists, and the muxer moved every frame but the first by the priming
  // instead (the first one shown longer, the sound's first sample late).
  AVDictionary* options = nullptr;
  if (std::string_view(format->muxer) == "mp4")
    av_dict_set(&options, "movflags", "frag_keyframe+delay_moov+default_base_moof", 0);
  r = avformat_write_header(out, &options);
  av_dict_free(&options);
  // A file that cannot be written fails here, before the run, or with
  // MP4 at its first packets (flush_header).
  avio_flush(out->pb);
  header_waits = std::string_view(format->muxer) == "mp4";
  if (r < 0 || out->pb->error < 0) return fail(error, "cannot write " + file, r < 0 ? r : out->pb->error);
  header_written = true;
  return true;
}

bool Encoding::open_video(std::string& error) {
  const AVCodec* codec = avcodec_find_encoder_by_name(format->video_codec);
  if (!codec) return fail(error, std::string("no encoder ") + format->video_codec + " in this FFmpeg", 0);
  video = avcodec_alloc_context3(codec);
  video->width = settings.width;
  video->height = settings.height;
  video->pix_fmt = pixels_of(*format);
  video->sample_aspect_ratio = {1, 1};
  if (settings.fps == kRetraceFps) {
    av_reduce(&video->time_base.num, &video->time_base.den, hw::vga::kFrameNs, hw::kNanosPerSecond, INT32_MAX);
  } else {
    video->time_base = {1, settings.fps};
  }
  video->framerate = av_inv_q(video->time_base);
  video->thread_count = 0;  // the encoder's own choice, unless tuned below
  if (out->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  tune_video(video, *format, kVideoQualities[settings.quality]);
  int r = avcodec_open2(video, codec, nullptr);
  if (r < 0) return fail(error, std::string("cannot start the encoder ") + format->video_codec, r);
  scaler = std::make_unique<PictureScaler>(settings.width, settings.height, settings.fit,
                                           scaler_threads(std::max(1U, std::thread::hardware_concurrency())));
  int bytes = av_image_get_buffer_size(video->pix_fmt, video->width, video->height, kFrameAlign);
  frame_pool = bytes > 0 ? av_buffer_pool_init(static_cast<size_t>(bytes), frame_buffer) : nullptr;
  if (!frame_pool) return fail(error, "out of memory", 0);
  pictures.set_depth(kWaitingPictureBytes / static_cast<size_t>(bytes));
  video_stream = avformat_new_stream(out, nullptr);
  if (!video_stream) return fail(error, "out of memory", 0);
  video_stream->time_base = video->time_base;
  video_stream->avg_frame_rate = video->framerate;
  video_stream->sample_aspect_ratio = video->sample_aspect_ratio;
  avcodec_parameters_from_context(video_stream->codecpar, video);
  return true;
}

bool Encoding::open_audio(std::string& error) {
  const AVCodec* codec = avcodec_find_encoder_by_name(format->audio_codec);
  if (!codec) return fail(error, std::string("no encoder ") + format->audio_codec + " in this FFmpeg", 0);
  audio = avcodec_alloc_context3(codec);
  sound_rate = track_rate(codec, settings.source_rate);
  audio->sample_rate = sound_rate;
  audio->sample_fmt = sample_format_for(codec);
  av_channel_layout_default(&audio->ch_layout, kSoundChannels);
  audio->time_base = {1, sound_rate};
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
  samples->sample_rate = sound_rate;
  samples->nb_samples = frame_size;
  av_channel_layout_copy(&samples->ch_layout, &audio->ch_layout);
  r = av_frame_get_buffer(samples, 0);
  if (r < 0) return fail(error, "out of memory", r);
  taken.resize(static_cast<size_t>(frame_size) * kSoundChannels);
  r = swr_alloc_set_opts2(&converter, &audio->ch_layout, audio->sample_fmt, sound_rate, &audio->ch_layout,
                          AV_SAMPLE_FMT_S16, sound_rate, 0, nullptr);
  if (r < 0 || (r = swr_init(converter)) < 0) return fail(error, "cannot convert the sound", r);
  return true;
}

void Encoding::start_threads() {
  scale_thread = std::thread([this] { run_scaler(); });
  picture_thread = std::thread([this] { run_pictures(); });
  sound_thread = std::thread([this] { run_sound(); });
}

// Each thread drains its encoder at the end, after the jobs before it.
void Encoding::stop_threads() {
  if (!scale_thread.joinable()) return;
  screens.push(ScreenJob{{}, {}, true});
  {
    std::lock_guard lock(sound_mutex);
    // At another rate than the retraces' the last frame may last past the
    // last retrace's end.
    hw::Nanos video_end = shown_until;
    if (settings.fps != kRetraceFps && next_tick > 0)
      video_end = std::max(video_end, (next_tick * hw::kNanosPerSecond + settings.fps - 1) / settings.fps);
    sound_until = std::max(sound_until, samples_before(video_end, sound_rate));
    sound_end = true;
  }
  sound_wanted.notify_one();
  scale_thread.join();
  picture_thread.join();
  sound_thread.join();
}

// Once both streams have a packet in the muxer, MP4's header goes out
// with the first fragment: the tracks' starts are known then, and a file
// that cannot be written fails at once rather than at the first fragment
// cut seconds later. Under write_mutex.
int Encoding::flush_header(int stream) {
  stream_started[static_cast<size_t>(stream)] = true;
  if (!stream_started[0] || !stream_started[1]) return 0;
  header_waits = false;
  int r = av_interleaved_write_frame(out, nullptr);  // the queued packets, to the muxer
  if (r >= 0) r = av_write_frame(out, nullptr);     // the header and a fragment, to the file
  avio_flush(out->pb);
  return r;
}

// One frame into its encoder (null: drain it), and every packet it gives
// into the file.
bool Encoding::send(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::atomic<double>& cost) {
  auto start = std::chrono::steady_clock::now();
  std::string name = std::string("the encoder ") + codec->codec->name + " failed";
  int r = avcodec_send_frame(codec, frame);
  if (r < 0) return fail(name, r);
  AVPacket* packet = av_packet_alloc();
  while ((r = avcodec_receive_packet(codec, packet)) >= 0) {
    if (codec == audio && sound_delay != 0) {
      if (packet->pts != AV_NOPTS_VALUE) packet->pts += sound_delay;
      if (packet->dts != AV_NOPTS_VALUE) packet->dts += sound_delay;
    }
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    std::unique_lock lock(write_mutex);
    r = av_interleaved_write_frame(out, packet);
    if (r >= 0 && header_waits) r = flush_header(stream->index);
    if (r >= 0 && out->pb->error < 0) r = out->pb->error;
    lock.unlock();
    if (r < 0) {
      av_packet_free(&packet);
      return fail("cannot write " + settings.file, r);
    }
  }
  av_packet_free(&packet);
  cost = cost + seconds_since(start);
  return r == AVERROR(EAGAIN) || r == AVERROR_EOF || fail(name, r);
}

// The screen as a frame of the encoder's, in a buffer of the pool (the
// encoders hand theirs back when they have taken the picture, so no new
// memory is touched per frame, and only the rows of the screen rows that
// changed since the buffer's last frame are written); a screen without a
// signal is black. A screen like the one before is that frame again.
AVFrame* Encoding::scale(const hw::vga::Picture& screen) {
  auto start = std::chrono::steady_clock::now();
  const hw::vga::Picture* last = last_frame ? &held[last_held].second : nullptr;
  if (last && screen.width == last->width && screen.height == last->height && screen.palette == last->palette &&
      screen.index == last->index) {
    AVFrame* again = av_frame_clone(last_frame);
    if (!again) fail("out of memory", 0);
    return again;
  }
  av_frame_free(&last_frame);
  AVFrame* frame = av_frame_alloc();
  if (frame) {
    frame->format = video->pix_fmt;
    frame->width = video->width;
    frame->height = video->height;
    frame->buf[0] = av_buffer_pool_get(frame_pool);
  }
  if (!frame || !frame->buf[0]) {
    av_frame_free(&frame);
    fail("out of memory", 0);
    return nullptr;
  }
  av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, video->pix_fmt, video->width,
                       video->height, kFrameAlign);
  const uint8_t* memory = frame->buf[0]->data;
  auto was = std::find_if(held.begin(), held.end(), [&](const auto& h) { return h.first == memory; });
  const hw::vga::Picture* before = was != held.end() ? &was->second : nullptr;
  if (video->pix_fmt == AV_PIX_FMT_BGR0) scaler->to_xrgb(screen, frame->data[0], frame->linesize[0], before);
  else scaler->to_yuv420(screen, frame->data, frame->linesize, before);
  if (was != held.end()) was->second = screen;
  else was = held.emplace(held.end(), memory, screen);
  last_held = static_cast<size_t>(was - held.begin());
  last_frame = av_frame_clone(frame);
  scale_seconds = scale_seconds + seconds_since(start);
  return frame;
}

void Encoding::run_scaler() {
  for (;;) {
    ScreenJob job = screens.pop();
    if (job.end) break;
    if (failed) continue;
    AVFrame* frame = scale(job.screen);
    for (size_t i = 0; frame && i < job.ticks.size(); ++i) {
      AVFrame* shown = i + 1 < job.ticks.size() ? av_frame_clone(frame) : frame;
      if (!shown) {
        fail("out of memory", 0);
        break;
      }
      shown->pts = job.ticks[i];
      pictures.push(PictureJob{shown});
    }
    if (job.ticks.empty()) av_frame_free(&frame);
  }
  pictures.push(PictureJob{});
}

void Encoding::run_pictures() {
  for (;;) {
    PictureJob job = pictures.pop();
    if (!job.frame) break;
    if (!failed) send(video, video_stream, job.frame, picture_seconds);
    av_frame_free(&job.frame);
  }
  if (!failed) send(video, video_stream, nullptr, picture_seconds);
}

void Encoding::run_sound() {
  for (;;) {
    std::unique_lock lock(sound_mutex);
    auto full = static_cast<int64_t>(taken.size() / kSoundChannels);
    sound_wanted.wait(lock, [&] { return sound_end || sound_until - next_sample >= full; });
    int64_t until = sound_until;
    bool last = sound_end;
    lock.unlock();
    if (failed || !encode_sound(until, last)) next_sample = until;  // nothing more goes in
    lock.lock();
    sound_done = next_sample;
    sound_taken.notify_one();
    if (last) break;
  }
  if (!failed) send(audio, audio_stream, nullptr, sound_seconds);
}

// The track's samples up to sample `until`, in whole encoder frames; with
// `last`, the rest too, in a shorter frame where the encoder takes one.
bool Encoding::encode_sound(int64_t until, bool last) {
  const int full = static_cast<int>(taken.size() / kSoundChannels);
  bool short_ok = audio->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  while (until - next_sample >= full || (last && until > next_sample)) {
    auto start = std::chrono::steady_clock::now();
    int n = until - next_sample >= full || !short_ok ? full : static_cast<int>(until - next_sample);
    std::span<int16_t> part(taken.data(), static_cast<size_t>(n) * kSoundChannels);
    // The lead before time 0 is silence.
    size_t silent = static_cast<size_t>(std::clamp<int64_t>(-next_sample, 0, n)) * kSoundChannels;
    std::fill(part.begin(), part.begin() + static_cast<ptrdiff_t>(silent), int16_t{0});
    std::span<int16_t> heard = part.subspan(silent);
    if (sound && !heard.empty())
      sound->sample(time_of_sample(std::max<int64_t>(next_sample, 0), sound_rate), static_cast<uint32_t>(sound_rate),
                    kSoundChannels, heard);
    else std::fill(heard.begin(), heard.end(), int16_t{0});
    int r = av_frame_make_writable(samples);
    if (r < 0) return fail("out of memory", r);
    samples->nb_samples = n;
    const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(taken.data())};
    r = swr_convert(converter, samples->data, n, in, n);
    if (r < 0) return fail("cannot convert the sound", r);
    samples->pts = next_sample;
    next_sample += n;
    sound_seconds = sound_seconds + seconds_since(start);
    if (!send(audio, audio_stream, samples, sound_seconds)) return false;
  }
  return true;
}

// The writer the binary holds: the machine's side of the encoding.
class FfmpegVideoWriter final : public VideoWriter {
 public:
  explicit FfmpegVideoWriter(std::unique_ptr<Encoding> impl) : impl_(std::move(impl)) {}
  ~FfmpegVideoWriter() override { impl_->stop_threads(); }
  bool frame(hw::Nanos now, const hw::vga::Picture& picture, std::string& error) override;
  bool close(std::string& error) override;
  Costs costs() const override;

 private:
  std::unique_ptr<Encoding> impl_;
};

// At the VGA's rate every retrace is a frame, stamped with its own time;
// at another rate every tick that falls while this picture is on screen
// (until the next retrace) shows it.
bool FfmpegVideoWriter::frame(hw::Nanos now, const hw::vga::Picture& picture, std::string& error) {
  Encoding& v = *impl_;
  if (v.failed) {
    std::lock_guard lock(v.write_mutex);
    error = v.error;
    return false;
  }
  v.shown_until = now + hw::vga::kFrameNs;
  ScreenJob job{picture, {}, false};
  if (v.settings.fps == kRetraceFps) job.ticks.push_back(now / hw::vga::kFrameNs);
  for (; v.settings.fps != kRetraceFps && v.next_tick * hw::kNanosPerSecond / v.settings.fps < v.shown_until; ++v.next_tick)
    job.ticks.push_back(v.next_tick);
  v.screens.push(std::move(job));
  std::unique_lock lock(v.sound_mutex);
  v.sound_until = samples_before(now, v.sound_rate);
  v.sound_wanted.notify_one();
  v.sound_taken.wait(lock, [&] { return v.sound_until - v.sound_done < v.sound_rate / kSoundLagDivisor || v.failed; });
  return true;
}

bool FfmpegVideoWriter::close(std::string& error) {
  Encoding& v = *impl_;
  v.stop_threads();
  bool good = !v.failed;
  if (v.header_written) {
    int r = av_write_trailer(v.out);
    if (r >= 0 && v.out->pb->error < 0) r = v.out->pb->error;
    if (r < 0 && good) good = v.fail("cannot finish " + v.settings.file, r);
    v.header_written = false;
  }
  if (v.out && v.out->pb) {
    int r = avio_closep(&v.out->pb);
    if (r < 0 && good) good = v.fail("cannot finish " + v.settings.file, r);
  }
  if (!good) error = v.error;
  return good;
}

VideoWriter::Costs FfmpegVideoWriter::costs() const {
  return {impl_->scale_seconds, impl_->picture_seconds, impl_->sound_seconds};
}

}  // namespace

std::unique_ptr<VideoWriter> ffmpeg_video_writer(const VideoSettings& settings, const VideoFormat& format,
                                                 std::unique_ptr<hw::InputJack> sound, std::string& error) {
  // The libraries speak only of errors; our own messages say the rest.
  av_log_set_level(AV_LOG_ERROR);
  auto impl = std::make_unique<Encoding>();
  impl->settings = settings;
  impl->sound = std::move(sound);
  impl->format = &format;
  // A file that cannot be made goes again, unless it was there before (it
  // may be a link, a device, or the user's).
  struct stat before {};
  impl->fresh = lstat(settings.file.c_str(), &before) != 0 && errno == ENOENT;
  if (!impl->open(error)) {
    if (impl->out && impl->out->pb) avio_closep(&impl->out->pb);
    struct stat now {};
    if (impl->opened && impl->fresh && lstat(settings.file.c_str(), &now) == 0 && S_ISREG(now.st_mode))
      unlink(settings.file.c_str());
    return nullptr;
  }
  impl->start_threads();
  return std::make_unique<FfmpegVideoWriter>(std::move(impl));
}

}  // namespace host
