// Size against quality, one run: a 30-second render of the demo's music at
// 960 x 720, 70 frames a second, at each --video-quality into MP4 (x264)
// and WebM (VP9), each timed as a multiple of real time, with its video
// bitrate and its SSIM against the lossless render of the same run
// (FFmpeg's ssim filter over the decoded pictures, frame by frame, in
// 4:4:4 so that the colour's subsampling counts). Needs the ffmpeg
// program. A table of the rows goes to standard error.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/video.h"
#include "render.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

namespace fs = std::filesystem;
constexpr int kSeconds = 30;

// The "All" SSIM of `lossy` against `exact`, or -1 without ffmpeg. Both
// are retimed to their frame numbers: MP4 moves its frames by the sound
// encoder's priming.
double ssim(const fs::path& lossy, const fs::path& exact) {
  std::string command = "ffmpeg -hide_banner -nostdin -i '" + lossy.string() + "' -i '" + exact.string() +
                        "' -lavfi '[0:v]format=yuv444p,setpts=N/(70*TB)[a];[1:v]format=yuv444p,setpts=N/(70*TB)[b];"
                        "[a][b]ssim' -f null - 2>&1";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return -1;
  char line[512];
  double all = -1;
  while (std::fgets(line, sizeof line, out))
    if (const char* at = std::strstr(line, "All:")) all = std::atof(at + 4);
  pclose(out);
  return all;
}

// The video stream's own bits a second (the sound left out).
double video_kbit_s(const fs::path& file) {
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, file.c_str(), nullptr, nullptr) < 0) return 0;
  avformat_find_stream_info(in, nullptr);
  int index = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int64_t bytes = 0;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(in, packet) >= 0) {
    if (packet->stream_index == index) bytes += packet->size;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&in);
  return static_cast<double>(bytes) * 8 / kSeconds / 1000;
}

void BM_VideoQuality(benchmark::State& state) {
  fs::path dir = bench::new_folder();
  fs::path music = bench::music_file(kSeconds);
  const std::string audio = "--audio=" + music.string();
  for (auto _ : state) {
    fs::path exact = dir / "exact.mkv";
    bench::render({audio, "--video=" + exact.string(), "--video-codec=lossless"});
    std::fprintf(stderr, "%-6s %-10s %-24s %8s %10s %9s\n", "format", "quality", "settings", "x real", "kbit/s",
                 "SSIM");
    for (const char* extension : {".mp4", ".webm"}) {
      for (const host::VideoQuality& q : host::kVideoQualities) {
        fs::path file = dir / (std::string(q.name) + extension);
        bench::Render r = bench::render({audio, "--video=" + file.string(), std::string("--video-quality=") + q.name});
        double speed = kSeconds / r.wall_seconds, kbit = video_kbit_s(file), s = ssim(file, exact);
        std::string key = std::string(extension + 1) + "_" + q.name;
        state.counters[key + "_x_real_time"] = speed;
        state.counters[key + "_kbit_s"] = kbit;
        state.counters[key + "_ssim"] = s;
        char settings[64];
        if (std::string_view(extension) == ".mp4") std::snprintf(settings, sizeof settings, "%s %s %d", q.x264_preset, q.x264_rate, q.x264_level);
        else std::snprintf(settings, sizeof settings, "realtime cpu-used %d crf %d", q.vp9_cpu_used, q.vp9_crf);
        std::fprintf(stderr, "%-6s %-10s %-24s %8.1f %10.0f %9.5f\n", extension + 1, q.name, settings, speed, kbit, s);
        fs::remove(file);
      }
    }
  }
  fs::remove_all(dir);
  fs::remove(music);
}
BENCHMARK(BM_VideoQuality)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
