// Reading back what korval wrote: video files through libavformat, PNG
// frames through libpng.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korval_media {

struct Stream {
  std::string codec;            // empty: no such stream
  int64_t frames = 0;           // decoded pictures, or audio samples per channel
  double start = 0, end = 0;    // seconds: first timestamp, last one plus its length
  std::vector<double> times;    // seconds: each decoded picture's timestamp
};

struct Media {
  bool opened = false;
  int width = 0, height = 0;
  Stream video, audio;
  std::vector<std::vector<uint8_t>> pictures;  // RGB24 rows, when kept (lossless RGB files)
  std::vector<int16_t> samples;                // stereo, interleaved, when kept
  int sample_rate = 0;
};

// Decodes every packet of the file's first video and audio streams; with
// `keep`, the pictures as RGB (those stored as bgr0) and the sound as
// 16-bit stereo.
inline Media read_media(const std::filesystem::path& file, bool keep) {
  Media m;
  av_log_set_level(AV_LOG_QUIET);  // a cut file's complaints are expected
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, file.c_str(), nullptr, nullptr) < 0) return m;
  if (avformat_find_stream_info(in, nullptr) < 0) return avformat_close_input(&in), m;
  m.opened = true;
  struct Decoder {
    int index = -1;
    AVCodecContext* codec = nullptr;
    Stream* out = nullptr;
  } decoders[2];
  for (int kind = 0; kind < 2; ++kind) {
    AVMediaType type = kind == 0 ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    int index = av_find_best_stream(in, type, -1, -1, nullptr, 0);
    if (index < 0) continue;
    const AVCodec* codec = avcodec_find_decoder(in->streams[index]->codecpar->codec_id);
    Decoder& d = decoders[kind];
    d.index = index;
    d.codec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(d.codec, in->streams[index]->codecpar);
    // As a player's: the samples a decoder drops (priming) move its
    // timestamps only when it knows the packets' time base.
    d.codec->pkt_timebase = in->streams[index]->time_base;
    avcodec_open2(d.codec, codec, nullptr);
    d.out = kind == 0 ? &m.video : &m.audio;
    d.out->codec = codec->name;
    d.out->start = 1e9;
  }
  SwrContext* to_s16 = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&](Decoder& d) {
    AVRational base = in->streams[d.index]->time_base;
    while (avcodec_receive_frame(d.codec, frame) >= 0) {
      double t = frame->best_effort_timestamp * av_q2d(base);
      double length = d.out == &m.video ? frame->pkt_duration * av_q2d(base)
                                        : static_cast<double>(frame->nb_samples) / frame->sample_rate;
      d.out->start = std::min(d.out->start, t);
      d.out->end = std::max(d.out->end, t + length);
      if (d.out == &m.video) {
        ++m.video.frames;
        m.video.times.push_back(t);
        m.width = frame->width;
        m.height = frame->height;
        if (keep && frame->format == AV_PIX_FMT_BGR0) {
          std::vector<uint8_t> rgb;
          rgb.reserve(static_cast<size_t>(frame->width) * frame->height * 3);
          for (int y = 0; y < frame->height; ++y)
            for (int x = 0; x < frame->width; ++x) {
              const uint8_t* bgr = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0] + 4 * x;
              rgb.insert(rgb.end(), {bgr[2], bgr[1], bgr[0]});
            }
          m.pictures.push_back(std::move(rgb));
        }
      } else {
        m.audio.frames += frame->nb_samples;
        m.sample_rate = frame->sample_rate;
        if (keep) {
          if (!to_s16) {
            AVChannelLayout stereo;
            av_channel_layout_default(&stereo, 2);
            swr_alloc_set_opts2(&to_s16, &stereo, AV_SAMPLE_FMT_S16, frame->sample_rate, &frame->ch_layout,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
            swr_init(to_s16);
          }
          size_t at = m.samples.size();
          m.samples.resize(at + 2 * static_cast<size_t>(frame->nb_samples));
          uint8_t* out[] = {reinterpret_cast<uint8_t*>(m.samples.data() + at)};
          swr_convert(to_s16, out, frame->nb_samples, const_cast<const uint8_t**>(frame->extended_data),
                      frame->nb_samples);
        }
      }
    }
  };
  while (av_read_frame(in, packet) >= 0) {
    for (Decoder& d : decoders)
      if (d.codec && packet->stream_index == d.index && avcodec_send_packet(d.codec, packet) >= 0) drain(d);
    av_packet_unref(packet);
  }
  for (Decoder& d : decoders)
    if (d.codec) {
      avcodec_send_packet(d.codec, nullptr);
      drain(d);
      avcodec_free_context(&d.codec);
    }
  swr_free(&to_s16);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&in);
  return m;
}

// What a player meets in a file: the errors FFmpeg's demuxers and decoders
// report on reading it whole (what `ffmpeg -v error -i FILE -f null -`
// prints, muxing apart), and whether the container knows its duration,
// which a file cut short before its end was written does not.
struct Soundness {
  Media media;
  int errors = 0;
  bool duration_known = false;
};

inline Soundness soundness_of(const std::filesystem::path& file) {
  static int errors = 0;
  errors = 0;
  av_log_set_callback([](void*, int level, const char*, va_list) {
    if (level <= AV_LOG_ERROR) ++errors;
  });
  Soundness s;
  s.media = read_media(file, false);
  av_log_set_callback(av_log_default_callback);
  s.errors = errors;
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, file.c_str(), nullptr, nullptr) >= 0) {
    // Guessed from the bit rate, it is not the file's own.
    if (avformat_find_stream_info(in, nullptr) >= 0)
      s.duration_known = in->duration != AV_NOPTS_VALUE && in->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
    avformat_close_input(&in);
  }
  return s;
}

// A PNG file as RGB24 rows, its palette applied.
inline bool read_png_rgb(const std::filesystem::path& file, int& width, int& height, std::vector<uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(image));
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

}  // namespace korval_media
