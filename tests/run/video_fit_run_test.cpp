// Whole runs with frames of other shapes: a 16:9 video keeps the 4:3
// picture with square pixels between black bars unless told to stretch it,
// and a screenshot of a chosen size is the video's own frame.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "korval_process.h"
#include "media_file.h"
#include "run_folder.h"
#include "screenshot.h"

namespace {

namespace fs = std::filesystem;
using korval_run::Result;
using korval_run::run_korval;

// One decoded picture of a lossless (bgr0) file as RGB rows, with the
// stream's sample aspect ratio.
struct Picture {
  int width = 0, height = 0;
  AVRational sar{0, 1};
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// The picture on show at `seconds`: the last frame stamped at or before it.
Picture frame_at(const fs::path& file, double seconds) {
  Picture p;
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, file.c_str(), nullptr, nullptr) < 0) return p;
  avformat_find_stream_info(in, nullptr);
  int index = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return avformat_close_input(&in), p;
  AVStream* stream = in->streams[index];
  p.sar = stream->sample_aspect_ratio;
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(c, stream->codecpar);
  avcodec_open2(c, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&] {
    while (avcodec_receive_frame(c, frame) >= 0) {
      if (frame->best_effort_timestamp * av_q2d(stream->time_base) > seconds + 1e-6) continue;
      if (frame->format != AV_PIX_FMT_BGR0) continue;
      p.width = frame->width;
      p.height = frame->height;
      p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
      for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
          const uint8_t* bgr = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0] + 4 * x;
          uint8_t* rgb = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
          rgb[0] = bgr[2];
          rgb[1] = bgr[1];
          rgb[2] = bgr[0];
        }
    }
  };
  while (av_read_frame(in, packet) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(c, packet) >= 0) take();
    av_packet_unref(packet);
  }
  avcodec_send_packet(c, nullptr);
  take();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&c);
  avformat_close_input(&in);
  return p;
}

using VideoFitRun = korval_run::FolderTest;

// The control panel on silence holds still, so the last frame shows the
// screenshot's screen: every pixel of the 1080p frame is the nearest
// screen pixel of the picture's area, or black outside it.
TEST_F(VideoFitRun, A1080pVideoFitsThePictureBetweenBarsOrStretchesIt) {
  struct Case {
    const char* fit;
    int left, width;  // the picture's columns
  };
  const Case cases[] = {{"fit", 240, 1440}, {"stretch", 0, 1920}};
  for (const Case& c : cases) {
    Result r = run_korval({"--audio=silence", "--keys=0.5:F5", "--run-for=2", "--fps=5", "--video=run.mkv",
                           "--video-codec=lossless", "--video-size=1080p", std::string("--video-fit=") + c.fit,
                           "--screenshot=1.9:screen.png"},
                          dir_);
    ASSERT_EQ(r.code, 124) << r.err;
    Picture shown = frame_at(dir_ / "run.mkv", 1.9);
    korval_run::Shot screen = korval_run::read_shot(dir_ / "screen.png");
    ASSERT_EQ(shown.width, 1920) << c.fit;
    ASSERT_EQ(shown.height, 1080) << c.fit;
    ASSERT_EQ(screen.width, 320);
    EXPECT_EQ(shown.sar.num, 1) << c.fit;
    EXPECT_EQ(shown.sar.den, 1) << c.fit;
    int wrong = 0, coloured = 0;
    for (int y = 0; y < 1080; ++y)
      for (int x = 0; x < 1920; ++x) {
        std::array<uint8_t, 3> want{};
        if (x >= c.left && x < c.left + c.width)
          want = screen.palette[screen.at((x - c.left) * 320 / c.width, y * 400 / 1080)];
        const uint8_t* got = shown.at(x, y);
        wrong += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
        coloured += want != std::array<uint8_t, 3>{};
      }
    EXPECT_EQ(wrong, 0) << c.fit;
    EXPECT_GT(coloured, 1920 * 1080 / 10) << c.fit << ": the panel should fill the picture";
  }
}

// On the demo, which changes the screen block by block: a screenshot of
// 1280x960 is the lossless video's frame of that moment, pixel for pixel.
TEST_F(VideoFitRun, ASizedScreenshotIsTheVideosFrame) {
  const double kAt = 2.0;
  Result r = run_korval({"--audio=demo", "--run-for=2.2", "--video=run.mkv", "--video-codec=lossless",
                         "--video-size=1280x960", "--screenshot-size=1280x960", "--screenshot=2:shot.png"},
                        dir_);
  ASSERT_EQ(r.code, 124) << r.err;
  Picture shown = frame_at(dir_ / "run.mkv", kAt);
  int width = 0, height = 0;
  std::vector<uint8_t> shot;
  ASSERT_TRUE(korval_media::read_png_rgb(dir_ / "shot.png", width, height, shot));
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 960);
  EXPECT_TRUE(shot == shown.rgb);
  // Not a trivial picture: the demo's trace and text are on it.
  EXPECT_GT(std::count_if(shot.begin(), shot.end(), [](uint8_t v) { return v != 0; }), 1000);
}

}  // namespace
