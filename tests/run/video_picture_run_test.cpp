// The standard (lossy) video's picture against the screenshot of the same
// moment: the control panel's flat colour fields and sharp edges, in H.264
// and VP9, decoded as the 4:2:0 planes they are stored in.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "korval_process.h"
#include "media_file.h"
#include "run_folder.h"

namespace {

namespace fs = std::filesystem;
using korval_run::Result;
using korval_run::run_korval;

struct Planes {
  int width = 0, height = 0;  // of the luma plane; chroma is half each way
  std::vector<uint8_t> y, cb, cr;
};

// The decoded picture on screen at `seconds` of the file's first video
// stream, when it is 4:2:0.
Planes picture_at(const fs::path& file, double seconds) {
  Planes p;
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, file.c_str(), nullptr, nullptr) < 0) return p;
  int index = avformat_find_stream_info(in, nullptr) < 0 ? -1
                                                         : av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVCodecContext* codec = nullptr;
  if (index >= 0) {
    const AVCodec* decoder = avcodec_find_decoder(in->streams[index]->codecpar->codec_id);
    codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, in->streams[index]->codecpar);
    if (avcodec_open2(codec, decoder, nullptr) < 0) avcodec_free_context(&codec);
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&] {
    while (avcodec_receive_frame(codec, frame) >= 0) {
      double t = frame->best_effort_timestamp * av_q2d(in->streams[index]->time_base);
      if (t > seconds || frame->format != AV_PIX_FMT_YUV420P) continue;
      p.width = frame->width;
      p.height = frame->height;
      auto copy = [&](int plane, int w, int h, std::vector<uint8_t>& to) {
        to.resize(static_cast<size_t>(w) * h);
        for (int row = 0; row < h; ++row)
          std::copy_n(frame->data[plane] + static_cast<ptrdiff_t>(row) * frame->linesize[plane], w,
                      to.begin() + static_cast<ptrdiff_t>(row) * w);
      };
      copy(0, p.width, p.height, p.y);
      copy(1, p.width / 2, p.height / 2, p.cb);
      copy(2, p.width / 2, p.height / 2, p.cr);
    }
  };
  while (codec && av_read_frame(in, packet) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(codec, packet) >= 0) take();
    av_packet_unref(packet);
  }
  if (codec) {
    avcodec_send_packet(codec, nullptr);
    take();
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&in);
  return p;
}

// BT.601 in studio range, the matrix and range the files are tagged with.
struct Yuv {
  double y, cb, cr;
};
Yuv bt601(const uint8_t* rgb) {
  double r = rgb[0], g = rgb[1], b = rgb[2];
  return {16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255, 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255,
          128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255};
}

struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// How far the planes are from the screen scaled to their size without
// smoothing: each pixel's luma from the screen pixel it shows, each
// chroma sample from the top left pixel of its two by two.
struct Distance {
  double luma = 0, cb = 0, cr = 0;  // mean absolute differences
  // Chroma samples where the next screen column to the right has another
  // colour: the share of them nearer the column the top left pixel shows.
  double left_column_share = 0;
};

Distance distance(const Planes& p, const Screenshot& s) {
  Distance d;
  const int W = p.width, H = p.height;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      d.luma += std::abs(p.y[static_cast<size_t>(y) * W + x] - bt601(s.at(x * s.width / W, y * s.height / H)).y);
  d.luma /= static_cast<double>(W) * H;
  int edges = 0, left = 0;
  for (int cy = 0; cy < H / 2; ++cy)
    for (int cx = 0; cx < W / 2; ++cx) {
      size_t i = static_cast<size_t>(cy) * (W / 2) + cx;
      int row = 2 * cy * s.height / H, column = 2 * cx * s.width / W;
      Yuv want = bt601(s.at(column, row));
      d.cb += std::abs(p.cb[i] - want.cb);
      d.cr += std::abs(p.cr[i] - want.cr);
      int rounded = (2 * cx * s.width + W / 2) / W;
      if (rounded == column || rounded >= s.width) continue;
      Yuv other = bt601(s.at(rounded, row));
      if (std::abs(other.cb - want.cb) + std::abs(other.cr - want.cr) < 40) continue;
      ++edges;
      double to_want = std::abs(p.cb[i] - want.cb) + std::abs(p.cr[i] - want.cr);
      double to_other = std::abs(p.cb[i] - other.cb) + std::abs(p.cr[i] - other.cr);
      left += to_want < to_other;
    }
  d.cb /= static_cast<double>(W / 2) * (H / 2);
  d.cr /= static_cast<double>(W / 2) * (H / 2);
  d.left_column_share = edges ? static_cast<double>(left) / edges : 0;
  return d;
}

using VideoPicture = korval_run::FolderTest;

// A swap of Cb and Cr, a luma without its offset of 16, or chroma taken
// from the wrong screen column at the panel's edges each land far outside
// what the encoders' own loss leaves.
TEST_F(VideoPicture, TheLossyPictureShowsTheScreen) {
  for (const char* file : {"panel.mp4", "panel.webm"}) {
    SCOPED_TRACE(file);
    // Silence keeps the panel's live trace flat, so the panel stands still;
    // the finest quality leaves the encoders' own loss well below the faults'.
    Result r = run_korval({"--audio=silence", "--keys=0.5:3", "--run-for=3", "--screenshot=2.5:a.png",
                           "--screenshot=2.9:b.png", "--video-quality=fine", std::string("--video=") + file},
                          dir_);
    ASSERT_EQ(r.code, 124) << r.err;
    Screenshot shot, later;
    ASSERT_TRUE(korval_media::read_png_rgb(dir_ / "a.png", shot.width, shot.height, shot.rgb));
    ASSERT_TRUE(korval_media::read_png_rgb(dir_ / "b.png", later.width, later.height, later.rgb));
    ASSERT_EQ(shot.rgb, later.rgb) << "the panel did not stand still";
    Planes p = picture_at(dir_ / file, 2.7);
    ASSERT_EQ(p.width, 960);
    ASSERT_EQ(p.height, 720);
    // The encoders leave a tenth of a step on average here; the faults
    // above leave about 16 (luma), 3 (chroma) and none of the edges.
    Distance d = distance(p, shot);
    EXPECT_LT(d.luma, 1.0);
    EXPECT_LT(d.cb, 1.0);
    EXPECT_LT(d.cr, 1.0);
    EXPECT_GT(d.left_column_share, 0.9);
  }
}

}  // namespace
