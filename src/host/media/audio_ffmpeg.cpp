// Audio files that libsndfile does not know, decoded by FFmpeg's libraries:
// the first audio stream of anything libavformat opens (M4A/AAC, Opus in
// WebM, WMA, the sound track of a video file).
//
// libswresample turns each decoded frame into interleaved signed 16-bit
// stereo at the stream's own rate (a downmix for more channels); the
// FileSource resamples to the card's rate, as for every file. Positions
// come from the frames' time stamps, so that a seek lands on the frame
// asked for: libavformat seeks to a packet at or before it, and the
// decoded frames before the target are dropped.
#include "host/media/ffmpeg.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace host {
namespace {

// A codec's first frames after a seek lack their overlap with the ones
// before; decoding from this much earlier settles them.
constexpr int64_t kPrerollDivisor = 10;  // 1/10 s

std::string av_message(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

class FfmpegDecoder : public Decoder {
 public:
  ~FfmpegDecoder() override {
    swr_free(&resampler_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
  }
  bool open(const std::string& path, std::string& error);
  int rate() const override { return rate_; }
  int64_t length() const override { return length_; }
  size_t read(int16_t* stereo, size_t frames) override;
  bool seek(int64_t frame) override;

 private:
  bool decode_more();
  void take_frame();
  int64_t frame_of(int64_t timestamp) const;

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  const AVStream* stream_ = nullptr;
  int rate_ = 0;
  int64_t length_ = -1;
  int64_t position_ = 0;   // the frame the next read gives
  int64_t target_ = 0;     // the frame to drop decoded ones up to (after a
                           // seek, and an encoder's priming at the start)
  int64_t exact_end_ = -1; // the stream's last frame + 1, when it says
  bool at_end_ = false;
  bool flushing_ = false;  // the demuxer is done; the decoder gives what it holds
  std::vector<int16_t> decoded_;  // stereo frames decoded and not yet read
  size_t decoded_start_ = 0;      // first unread sample in decoded_
};

bool FfmpegDecoder::open(const std::string& path, std::string& error) {
  av_log_set_level(AV_LOG_FATAL);
  // The path is a file's, whatever it looks like ("rtmp://...", "a:b"), and
  // what the file names in turn (a playlist's entries) is read from files
  // only: nothing it holds reaches the network or another protocol.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  int code = avformat_open_input(&format_, ("file:" + path).c_str(), nullptr, &options);
  av_dict_free(&options);
  if (code < 0) return error = av_message(code), false;
  if ((code = avformat_find_stream_info(format_, nullptr)) < 0) return error = av_message(code), false;
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    AVStream* s = format_->streams[i];
    if (!stream_ && s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) stream_ = s;
    else s->discard = AVDISCARD_ALL;
  }
  if (!stream_) return error = "no audio stream in it", false;
  const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
  if (!codec) return error = std::string("no decoder for its ") + avcodec_get_name(stream_->codecpar->codec_id), false;
  codec_ = avcodec_alloc_context3(codec);
  if (!codec_ || avcodec_parameters_to_context(codec_, stream_->codecpar) < 0 ||
      (code = avcodec_open2(codec_, codec, nullptr)) < 0)
    return error = "cannot decode its " + std::string(codec->name), false;
  rate_ = codec_->sample_rate;
  if (rate_ < 1) return error = "no sample rate in its audio", false;
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  // A stream's own duration is exact (an M4A's edit list, say): its last
  // frame ends there, and what the decoder gives after it is the encoder's
  // padding. A duration the whole file estimates is only a hint.
  if (stream_->duration != AV_NOPTS_VALUE)
    length_ = exact_end_ = av_rescale_q(stream_->duration, stream_->time_base, AVRational{1, rate_});
  else if (format_->duration != AV_NOPTS_VALUE)
    length_ = av_rescale_q(format_->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, rate_});
  return true;
}

int64_t FfmpegDecoder::frame_of(int64_t timestamp) const {
  int64_t start = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
  return av_rescale_q(timestamp - start, stream_->time_base, AVRational{1, rate_});
}

// The decoded frame as stereo at the stream's rate, after what is there;
// a seek's target drops what comes before it.
void FfmpegDecoder::take_frame() {
  if (!resampler_) {
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO, in{};
    if (frame_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&in, frame_->ch_layout.nb_channels);
    else
      av_channel_layout_copy(&in, &frame_->ch_layout);
    int code = swr_alloc_set_opts2(&resampler_, &stereo, AV_SAMPLE_FMT_S16, rate_, &in,
                                   static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    if (code < 0 || swr_init(resampler_) < 0) return swr_free(&resampler_);
  }
  int64_t held = static_cast<int64_t>(decoded_.size() - decoded_start_) / 2;
  if (frame_->best_effort_timestamp != AV_NOPTS_VALUE && target_ >= 0)
    position_ = frame_of(frame_->best_effort_timestamp) - held;
  int room = swr_get_out_samples(resampler_, frame_->nb_samples);
  if (room <= 0) return;
  if (decoded_start_ == decoded_.size()) decoded_.clear(), decoded_start_ = 0;
  size_t old = decoded_.size();
  decoded_.resize(old + 2 * static_cast<size_t>(room));
  auto* out = reinterpret_cast<uint8_t*>(decoded_.data() + old);
  int got = swr_convert(resampler_, &out, room, const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
  decoded_.resize(old + 2 * static_cast<size_t>(std::max(got, 0)));
  if (target_ >= 0) {
    int64_t have = static_cast<int64_t>(decoded_.size() - decoded_start_) / 2;
    int64_t drop = std::clamp<int64_t>(target_ - position_, 0, have);
    decoded_start_ += 2 * static_cast<size_t>(drop);
    position_ += drop;
    if (position_ >= target_) target_ = -1;
  }
}

// One more decoded frame of the stream into decoded_; false at its end.
bool FfmpegDecoder::decode_more() {
  while (!at_end_) {
    int code = avcodec_receive_frame(codec_, frame_);
    if (code == 0) {
      take_frame();
      av_frame_unref(frame_);
      return true;
    }
    if (code != AVERROR(EAGAIN)) break;
    if (flushing_) break;
    code = av_read_frame(format_, packet_);
    if (code < 0) {
      flushing_ = true;
      avcodec_send_packet(codec_, nullptr);
      continue;
    }
    if (packet_->stream_index == stream_->index) avcodec_send_packet(codec_, packet_);
    av_packet_unref(packet_);
  }
  at_end_ = true;
  return false;
}

size_t FfmpegDecoder::read(int16_t* stereo, size_t frames) {
  size_t given = 0;
  while (given < frames) {
    if (decoded_start_ == decoded_.size() && !decode_more()) break;
    int64_t left = exact_end_ >= 0 ? exact_end_ - position_ : INT64_MAX;
    if (left <= 0) break;
    size_t n = std::min({frames - given, (decoded_.size() - decoded_start_) / 2,
                         static_cast<size_t>(std::min<int64_t>(left, INT64_MAX / 2))});
    std::copy_n(decoded_.data() + decoded_start_, 2 * n, stereo + 2 * given);
    decoded_start_ += 2 * n;
    given += n;
    position_ += static_cast<int64_t>(n);
  }
  return given;
}

bool FfmpegDecoder::seek(int64_t frame) {
  if (frame < 0 || (length_ >= 0 && frame >= length_)) return false;
  if (target_ < 0 && frame >= position_ && frame - position_ < rate_) {
    // Near ahead: decode on up to it.
    int64_t skip = frame - position_;
    std::vector<int16_t> discard(2 * 4096);
    while (skip > 0) {
      size_t n = read(discard.data(), static_cast<size_t>(std::min<int64_t>(skip, 4096)));
      if (n == 0) return false;
      skip -= static_cast<int64_t>(n);
    }
    return true;
  }
  // Before the stream's start too: an encoder's priming packets lie there.
  int64_t from = frame - rate_ / kPrerollDivisor;
  int64_t start = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
  int64_t timestamp = start + av_rescale_q(from, AVRational{1, rate_}, stream_->time_base);
  if (av_seek_frame(format_, stream_->index, timestamp, AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(format_, stream_->index, start, AVSEEK_FLAG_BACKWARD) < 0)
    return false;
  avcodec_flush_buffers(codec_);
  swr_free(&resampler_);
  decoded_.clear();
  decoded_start_ = 0;
  at_end_ = flushing_ = false;
  position_ = 0;
  target_ = frame;
  return true;
}

}  // namespace

std::unique_ptr<Decoder> ffmpeg_decoder(const std::string& path, std::string& error) {
  auto decoder = std::make_unique<FfmpegDecoder>();
  if (!decoder->open(path, error)) return nullptr;
  return decoder;
}

}  // namespace host
