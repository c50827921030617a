// The video at the encoder's limit at three sizes (960 x 720,
// 1920 x 1440, 3840 x 2880): a ten-second render of the demo's music to
// MP4 at the default quality against x264 alone on the same frames with
// the same settings, three rounds of the two in turn (medians), then x264
// alone at other thread counts. "x264 alone" gets the render's frames
// from memory: the screens were recorded beforehand, and a second thread
// scales them ahead of the encoder as the render does (a repeated screen
// is the frame before again), up to 16 frames ahead. Ratios above 1 are the render being faster.
// Each round also renders the song's first second, which gives a render's
// fixed start and end and its speed past them.
//
// BM_VideoMemory (run it alone, --benchmark_filter=BM_VideoMemory, since
// the peak is the process's): the peak memory of 3840 x 2880 renders of 5
// and of 20 seconds; bounded memory keeps them alike.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/picture_scale.h"
#include "host/video.h"
#include "render.h"
#include "hw/vga.h"

namespace {

namespace fs = std::filesystem;
using Screen = std::shared_ptr<const hw::vga::Picture>;
constexpr int kSeconds = 10;

// Every presented frame's screen, a repeat sharing the screen before.
std::vector<Screen> g_screens;

class Recorder : public host::FrontEnd {
 public:
  using FrontEnd::FrontEnd;
  void frame(hw::Nanos now) override {
    hw::vga::render(picture_);
    const hw::vga::Picture* last = g_screens.empty() ? nullptr : g_screens.back().get();
    if (last && last->index == picture_.index && last->palette == picture_.palette && last->width == picture_.width)
      g_screens.push_back(g_screens.back());
    else
      g_screens.push_back(std::make_shared<const hw::vga::Picture>(picture_));
    FrontEnd::frame(now);
  }

 private:
  hw::vga::Picture picture_;
};

struct Encoded {
  double seconds = 0;  // from the encoder's start to its last packet
  int64_t bytes = 0;
};

// x264 on the recorded frames at `threads`, frames scaled ahead.
Encoded x264_alone(int width, int height, int threads,
                   const host::VideoQuality& q = host::kVideoQualities[host::kDefaultVideoQuality]) {
  Encoded out;
  std::deque<AVFrame*> ready;
  std::mutex mutex;
  std::condition_variable changed;
  constexpr size_t kAhead = 16;
  // Scaled as the render scales them: a repeated screen is the frame
  // before again, new ones go into pooled buffers.
  std::thread scaler([&] {
    host::PictureScaler scale(width, height, host::Fit::fit);
    AVBufferPool* pool = av_buffer_pool_init(
        static_cast<size_t>(av_image_get_buffer_size(AV_PIX_FMT_YUV420P, width, height, 64)), av_buffer_alloc);
    AVFrame* last = nullptr;
    for (size_t i = 0; i < g_screens.size(); ++i) {
      AVFrame* f = nullptr;
      if (last && g_screens[i] == g_screens[i - 1]) {
        f = av_frame_clone(last);
      } else {
        av_frame_free(&last);
        f = av_frame_alloc();
        f->format = AV_PIX_FMT_YUV420P;
        f->width = width;
        f->height = height;
        f->buf[0] = av_buffer_pool_get(pool);
        av_image_fill_arrays(f->data, f->linesize, f->buf[0]->data, AV_PIX_FMT_YUV420P, width, height, 64);
        scale.to_yuv420(*g_screens[i], f->data, f->linesize);
        last = av_frame_clone(f);
      }
      f->pts = static_cast<int64_t>(i);
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return ready.size() < kAhead; });
      ready.push_back(f);
      changed.notify_all();
    }
    av_frame_free(&last);
    av_buffer_pool_uninit(&pool);
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return ready.size() == kAhead || ready.size() == g_screens.size(); });
  }
  auto start = std::chrono::steady_clock::now();
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = width;
  c->height = height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->sample_aspect_ratio = {1, 1};
  av_reduce(&c->time_base.num, &c->time_base.den, hw::vga::kFrameNs, hw::kNanosPerSecond, INT32_MAX);
  c->framerate = av_inv_q(c->time_base);
  c->thread_count = threads;
  c->colorspace = AVCOL_SPC_SMPTE170M;
  c->color_range = AVCOL_RANGE_MPEG;
  av_opt_set(c->priv_data, "preset", q.x264_preset, 0);
  av_opt_set_int(c->priv_data, q.x264_rate, q.x264_level, 0);
  avcodec_open2(c, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  auto drain = [&] {
    while (avcodec_receive_packet(c, packet) >= 0) {
      out.bytes += packet->size;
      av_packet_unref(packet);
    }
  };
  for (size_t i = 0; i < g_screens.size(); ++i) {
    AVFrame* f = nullptr;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return !ready.empty(); });
      f = ready.front();
      ready.pop_front();
      changed.notify_all();
    }
    avcodec_send_frame(c, f);
    av_frame_free(&f);
    drain();
  }
  avcodec_send_frame(c, nullptr);
  drain();
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  scaler.join();
  av_packet_free(&packet);
  avcodec_free_context(&c);
  return out;
}

// The recorded screens of a headless run of the demo's music.
void record(const std::string& audio) {
  g_screens.clear();
  bench::render<Recorder>({"--headless", audio});
}

double recorded_seconds() {
  return static_cast<double>(g_screens.size()) * hw::vga::kFrameNs / hw::kNanosPerSecond;
}

void BM_VideoSizes(benchmark::State& state) {
  fs::path dir = bench::new_folder();
  fs::path music = bench::music_file(kSeconds), second = bench::music_file(1);
  const std::string audio = "--audio=" + music.string();
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  struct Size {
    int width, height;
    const char* name;
  };
  const Size sizes[] = {{960, 720, "960x720"}, {1920, 1440, "1920x1440"}, {3840, 2880, "3840x2880"}};
  for (auto _ : state) {
    record(audio);
    const double seconds = recorded_seconds();
    for (const Size& s : sizes) {
      fs::path file = dir / "run.mp4";
      const std::string size = std::string("--video-size=") + s.name;
      const int chosen = host::x264_threads(s.height, cores);
      // Rounds of the two in turn, so that the machine's other load
      // weighs on both alike; medians.
      std::vector<double> render_s, alone_s, second_s;
      bench::Render r;
      for (int round = 0; round < 3; ++round) {
        r = bench::render({audio, "--video=" + file.string(), size});
        render_s.push_back(r.wall_seconds);
        alone_s.push_back(x264_alone(s.width, s.height, chosen).seconds);
        second_s.push_back(bench::render({"--audio=" + second.string(), "--video=" + file.string(), size}).wall_seconds);
      }
      std::sort(render_s.begin(), render_s.end());
      std::sort(alone_s.begin(), alone_s.end());
      std::sort(second_s.begin(), second_s.end());
      std::string key = s.name;
      state.counters[key + "_video_x_real_time"] = seconds / render_s[1];
      state.counters[key + "_x264_alone_x_real_time"] = seconds / alone_s[1];
      state.counters[key + "_ratio_to_x264_alone"] = alone_s[1] / render_s[1];
      state.counters[key + "_x264_threads"] = chosen;
      // A render's start and end (the encoders' start-up, whose memory
      // the kernel clears page by page, and their drain) weigh on a short
      // song: a one-second song's render, and the speed past its length.
      state.counters[key + "_one_second_render_s"] = second_s[1];
      state.counters[key + "_video_x_real_time_past_1s"] = (seconds - 1) / (render_s[1] - second_s[1]);
      state.counters[key + "_scale_busy_share"] = r.costs.scale_seconds / r.wall_seconds;
      for (int threads : {4, 8, 12, 16}) {
        if (threads == chosen) continue;
        state.counters[key + "_x264_alone_" + std::to_string(threads) + "_threads_x_real_time"] =
            seconds / x264_alone(s.width, s.height, threads).seconds;
      }
      fs::remove(file);
    }
  }
  g_screens.clear();
  fs::remove_all(dir);
  fs::remove(music);
  fs::remove(second);
}
BENCHMARK(BM_VideoSizes)->Iterations(1)->Unit(benchmark::kSecond);

// x264's presets at 960 x 720 on the same frames, alone, in three rounds
// taken in turn (medians): how fast each is, and how many bits it spends,
// for choosing the qualities (SSIM: video_quality_bench.cpp).
void BM_X264Presets(benchmark::State& state) {
  fs::path music = bench::music_file(kSeconds);
  struct Candidate {
    host::VideoQuality q;
    int threads;
  };
  const Candidate candidates[] = {
      {{"", "ultrafast", "crf", 18, 0, 0}, 4}, {{"", "ultrafast", "crf", 40, 0, 0}, 4},
      {{"", "ultrafast", "crf", 40, 0, 0}, 8}, {{"", "ultrafast", "qp", 40, 0, 0}, 8},
      {{"", "ultrafast", "qp", 18, 0, 0}, 8},  {{"", "superfast", "crf", 30, 0, 0}, 4},
      {{"", "superfast", "crf", 30, 0, 0}, 8}, {{"", "superfast", "crf", 40, 0, 0}, 8},
      {{"", "superfast", "crf", 46, 0, 0}, 8}, {{"", "superfast", "qp", 46, 0, 0}, 8},
      {{"", "veryfast", "crf", 40, 0, 0}, 8},  {{"", "veryfast", "crf", 40, 0, 0}, 12},
  };
  for (auto _ : state) {
    record("--audio=" + music.string());
    const double seconds = recorded_seconds();
    std::vector<std::vector<double>> speeds(std::size(candidates));
    std::vector<int64_t> bytes(std::size(candidates));
    for (int round = 0; round < 3; ++round)
      for (size_t i = 0; i < std::size(candidates); ++i) {
        Encoded e = x264_alone(960, 720, candidates[i].threads, candidates[i].q);
        speeds[i].push_back(seconds / e.seconds);
        bytes[i] = e.bytes;
      }
    for (size_t i = 0; i < std::size(candidates); ++i) {
      std::sort(speeds[i].begin(), speeds[i].end());
      const Candidate& c = candidates[i];
      std::string key = std::string(c.q.x264_preset) + "_" + c.q.x264_rate + std::to_string(c.q.x264_level) + "_" +
                        std::to_string(c.threads) + "t";
      state.counters[key + "_x_real_time"] = speeds[i][1];
      state.counters[key + "_kbit_s"] = static_cast<double>(bytes[i]) * 8 / seconds / 1000;
    }
  }
  g_screens.clear();
  fs::remove(music);
}
BENCHMARK(BM_X264Presets)->Iterations(1)->Unit(benchmark::kSecond);

// The scaler alone: one screen of the demo into 4:2:0 planes, frames a
// second at each size (args: the width of a 4:3 frame, the threads). The frames go
// into buffers in turn, as many as a render keeps in flight, so that the
// stores meet memory as cold as the render's pool gives them.
void BM_ScaleScreen(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = width * 3 / 4;
  const int threads = static_cast<int>(state.range(1));
  hw::vga::Picture screen;
  screen.width = 320;
  screen.height = 400;
  screen.index.resize(320 * 400);
  for (size_t i = 0; i < screen.index.size(); ++i) screen.index[i] = static_cast<uint8_t>(i * 31 % 251);
  host::PictureScaler scaler(width, height, host::Fit::fit, threads);
  constexpr size_t kInFlight = 16;
  const size_t luma = static_cast<size_t>(width) * height;
  std::vector<std::vector<uint8_t>> frames(kInFlight, std::vector<uint8_t>(luma * 3 / 2));
  const int strides[3] = {width, width / 2, width / 2};
  size_t next = 0;
  for (auto _ : state) {
    uint8_t* y = frames[next].data();
    uint8_t* const planes[3] = {y, y + luma, y + luma * 5 / 4};
    scaler.to_yuv420(screen, planes, strides);
    benchmark::DoNotOptimize(y);
    next = (next + 1) % kInFlight;
  }
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScaleScreen)->ArgsProduct({{960, 1440, 1920, 3840}, {1, 3}})->UseRealTime();

void BM_VideoMemory(benchmark::State& state) {
  fs::path dir = bench::new_folder();
  fs::path short_music = bench::music_file(5), long_music = bench::music_file(20);
  for (auto _ : state) {
    fs::path file = dir / "run.mp4";
    bench::render({"--audio=" + short_music.string(), "--video=" + file.string(), "--video-size=3840x2880"});
    long short_kb = bench::peak_rss_kb();
    bench::render({"--audio=" + long_music.string(), "--video=" + file.string(), "--video-size=3840x2880"});
    long long_kb = bench::peak_rss_kb();
    state.counters["peak_rss_mb_3840x2880_5s"] = static_cast<double>(short_kb) / 1024;
    state.counters["peak_rss_mb_3840x2880_20s"] = static_cast<double>(long_kb) / 1024;
  }
  fs::remove_all(dir);
  fs::remove(short_music);
  fs::remove(long_music);
}
BENCHMARK(BM_VideoMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
