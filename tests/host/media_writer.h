// Test fixtures in the formats that only FFmpeg reads, made with FFmpeg's
// own encoders: a stereo signal as M4A (AAC), Opus in WebM, WMA, or a video
// file whose first stream is a picture and whose second is the sound.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace media_writer {

// Owns what write builds up, so its early returns need no clean-up of their own. Members not yet
// set are null, which the FFmpeg free functions accept. The two streams belong to format and are
// not freed here.
struct Output {
  AVFormatContext* format = nullptr;
  AVCodecContext* audio = nullptr;
  AVCodecContext* video = nullptr;
  AVStream* audio_stream = nullptr;
  AVStream* video_stream = nullptr;
  SwrContext* convert = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  ~Output() {
    swr_free(&convert);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&audio);
    avcodec_free_context(&video);
    // The file handle is reached through format, and avformat_free_context does not close it, so
    // it has to go first.
    if (format && format->pb) avio_closep(&format->pb);
    avformat_free_context(format);
  }
};

// Hands the packets the encoder has ready to the container. Any non-zero answer ends the loop:
// EAGAIN when the encoder wants more input, EOF once it has been flushed.
inline bool drain(Output& o, AVCodecContext* codec, AVStream* stream) {
  while (avcodec_receive_packet(codec, o.packet) == 0) {
    // The container may choose its own time base when the header is written. With Matroska's
    // 1/1000, sample 24000 at 48000 Hz becomes 500.
    av_packet_rescale_ts(o.packet, codec->time_base, stream->time_base);
    o.packet->stream_index = stream->index;
    if (av_interleaved_write_frame(o.format, o.packet) < 0) return false;
  }
  return true;
}

// Gives back a context that is still closed, so that the caller can set its format before
// avcodec_open2, or null with error set. The new stream's index follows the order of the calls.
inline AVCodecContext* open_encoder(Output& o, const char* name, AVStream*& stream, std::string& error) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) return error = std::string("no encoder ") + name, nullptr;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  stream = avformat_new_stream(o.format, nullptr);
  // Has to be set before the encoder opens, since that is when it puts its headers into extradata.
  if (o.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  return c;
}

// Writes `stereo` (L R, 16-bit) at `rate` Hz to `path` with the audio
// encoder `codec`; the container follows the file's name. With `video`, a
// small grey picture stream comes first.
inline bool write(const std::string& path, const char* codec, int rate, const std::vector<int16_t>& stereo,
                  bool video, std::string& error) {
  av_log_set_level(AV_LOG_ERROR);
  Output o;
  if (avformat_alloc_output_context2(&o.format, nullptr, nullptr, path.c_str()) < 0)
    return error = "no container for " + path, false;
  if (video) {
    if (!(o.video = open_encoder(o, "ffv1", o.video_stream, error))) return false;
    o.video->width = o.video->height = 16;
    o.video->pix_fmt = AV_PIX_FMT_YUV420P;
    o.video->time_base = AVRational{1, 10};
    if (avcodec_open2(o.video, o.video->codec, nullptr) < 0) return error = "cannot open ffv1", false;
    avcodec_parameters_from_context(o.video_stream->codecpar, o.video);
    o.video_stream->time_base = o.video->time_base;
  }
  if (!(o.audio = open_encoder(o, codec, o.audio_stream, error))) return false;
  AVChannelLayout layout = AV_CHANNEL_LAYOUT_STEREO;
  av_channel_layout_copy(&o.audio->ch_layout, &layout);
  o.audio->sample_rate = rate;
  // The encoder's first listed format is used, planar float for FFmpeg's own AAC; the samples are
  // converted to it below.
  o.audio->sample_fmt = o.audio->codec->sample_fmts[0];
  o.audio->bit_rate = 160'000;
  o.audio->time_base = AVRational{1, rate};
  if (avcodec_open2(o.audio, o.audio->codec, nullptr) < 0) return error = std::string("cannot open ") + codec, false;
  avcodec_parameters_from_context(o.audio_stream->codecpar, o.audio);
  o.audio_stream->time_base = o.audio->time_base;
  if (avio_open(&o.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return error = "cannot write " + path, false;
  if (avformat_write_header(o.format, nullptr) < 0) return error = "cannot start " + path, false;
  o.frame = av_frame_alloc();
  o.packet = av_packet_alloc();

  int64_t frames = static_cast<int64_t>(stereo.size() / 2);
  if (video) {
    // Pictures as long as pts / 10 s lies before the end of the sound, without division: 24000
    // frames at 48000 Hz give pts 0 to 4.
    for (int64_t pts = 0; pts * rate < frames * 10; ++pts) {
      av_frame_unref(o.frame);
      o.frame->format = AV_PIX_FMT_YUV420P;
      o.frame->width = o.frame->height = 16;
      av_frame_get_buffer(o.frame, 0);
      for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? 8 : 16); ++y)
          for (int x = 0; x < (p ? 8 : 16); ++x) o.frame->data[p][y * o.frame->linesize[p] + x] = 128;
      o.frame->pts = pts;
      if (avcodec_send_frame(o.video, o.frame) < 0 || !drain(o, o.video, o.video_stream)) return error = "video", false;
    }
    avcodec_send_frame(o.video, nullptr);
    if (!drain(o, o.video, o.video_stream)) return error = "video", false;
  }
  // Both rates are equal, so the converter changes the sample format alone and n frames in give n
  // frames out.
  swr_alloc_set_opts2(&o.convert, &o.audio->ch_layout, o.audio->sample_fmt, rate, &layout, AV_SAMPLE_FMT_S16, rate, 0,
                      nullptr);
  swr_init(o.convert);
  int size = o.audio->frame_size > 0 ? o.audio->frame_size : 1024;
  for (int64_t at = 0; at < frames; at += size) {
    int n = static_cast<int>(std::min<int64_t>(size, frames - at));
    av_frame_unref(o.frame);
    o.frame->format = o.audio->sample_fmt;
    av_channel_layout_copy(&o.frame->ch_layout, &o.audio->ch_layout);
    o.frame->sample_rate = rate;
    o.frame->nb_samples = size;
    av_frame_get_buffer(o.frame, 0);
    // Silence over the full block first, so that a short last one can be sent padded: 2500 frames
    // in blocks of 1024 leave 452, and the other 572 stay silent.
    av_samples_set_silence(o.frame->data, 0, size, 2, o.audio->sample_fmt);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(stereo.data() + 2 * at);
    swr_convert(o.convert, o.frame->data, n, &in, n);
    if (n < size && !(o.audio->codec->capabilities & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME)))
      n = size;
    o.frame->nb_samples = n;
    o.frame->pts = at;
    if (avcodec_send_frame(o.audio, o.frame) < 0 || !drain(o, o.audio, o.audio_stream)) return error = "audio", false;
  }
  // A null frame makes the encoder give out the packets it still holds; the trailer has to wait
  // for them.
  avcodec_send_frame(o.audio, nullptr);
  if (!drain(o, o.audio, o.audio_stream)) return error = "audio", false;
  if (av_write_trailer(o.format) < 0) return error = "cannot finish " + path, false;
  return true;
}

}  // namespace media_writer
