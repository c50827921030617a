// Rendering a three-minute music file to a 960 x 720 H.264 video at 70
// frames a second with AAC, as a multiple of real time, against the
// machine alone and the PNG frame path, all in one run; with the host time
// each video thread was busy (scaling, pictures, sound) and the peak
// memory after a one-minute and a three-minute render. Then the same song
// as raw samples through a pipe (the README's `ffmpeg ... -f s16le - |
// korval --audio=- --video=...`) against the WAV file, in one run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "render.h"

namespace {

namespace fs = std::filesystem;
using bench::music_file;
using bench::peak_rss_kb;
using bench::Render;
using bench::render;

void BM_VideoRender(benchmark::State& state) {
  fs::path minute = music_file(60), three = music_file(180);
  fs::path video = fs::temp_directory_path() / "korval_bench.mp4";
  fs::path frames = fs::temp_directory_path() / "korval_bench_frames";
  for (auto _ : state) {
    Render machine = render({"--headless", "--audio=" + three.string()});
    Render png = render({"--headless", "--audio=" + three.string(), "--frames=" + frames.string()});
    fs::remove_all(frames);
    render({"--audio=" + minute.string(), "--video=" + video.string()});
    long rss_minute = peak_rss_kb();
    Render mp4 = render({"--audio=" + three.string(), "--video=" + video.string()});
    long rss_three = peak_rss_kb();
    state.counters["video_x_real_time"] = 180 / mp4.wall_seconds;
    state.counters["machine_x_real_time"] = 180 / machine.wall_seconds;
    state.counters["png_frames_x_real_time"] = 180 / png.wall_seconds;
    state.counters["scale_busy_share"] = mp4.costs.scale_seconds / mp4.wall_seconds;
    state.counters["picture_encode_busy_share"] = mp4.costs.picture_seconds / mp4.wall_seconds;
    state.counters["sound_encode_busy_share"] = mp4.costs.sound_seconds / mp4.wall_seconds;
    state.counters["peak_rss_mb_1min"] = static_cast<double>(rss_minute) / 1024;
    state.counters["peak_rss_mb_3min"] = static_cast<double>(rss_three) / 1024;
  }
  fs::remove(minute);
  fs::remove(three);
  fs::remove(video);
}
BENCHMARK(BM_VideoRender)->Iterations(1)->Unit(benchmark::kSecond);

// The WAV's frames as the raw bytes of s16le stereo.
std::vector<int16_t> raw_samples(const fs::path& wav) {
  SF_INFO info{};
  SNDFILE* in = sf_open(wav.c_str(), SFM_READ, &info);
  std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
  sf_readf_short(in, samples.data(), info.frames);
  sf_close(in);
  return samples;
}

void BM_RawPipeAgainstWav(benchmark::State& state) {
  fs::path three = music_file(180);
  fs::path video = fs::temp_directory_path() / "korval_bench_pipe.mp4";
  std::vector<int16_t> raw = raw_samples(three);
  // Through a pipe on standard input, as the README's recipe gives it.
  auto render_piped = [&] {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return Render{};
    std::thread writer([&] {
      const char* bytes = reinterpret_cast<const char*>(raw.data());
      size_t left = raw.size() * sizeof(int16_t);
      while (left > 0) {
        ssize_t n = write(ends[1], bytes, left);
        if (n <= 0) break;
        bytes += n;
        left -= static_cast<size_t>(n);
      }
      close(ends[1]);
    });
    int saved = dup(0);
    dup2(ends[0], 0);
    close(ends[0]);
    Render r = render({"--audio=-", "--video=" + video.string()});
    writer.join();
    dup2(saved, 0);
    close(saved);
    return r;
  };
  for (auto _ : state) {
    // WAV, pipe, pipe, WAV: a machine that grows busier or quieter during
    // the run weighs on both alike.
    double wav = render({"--audio=" + three.string(), "--video=" + video.string()}).wall_seconds;
    double pipe = render_piped().wall_seconds;
    pipe += render_piped().wall_seconds;
    wav += render({"--audio=" + three.string(), "--video=" + video.string()}).wall_seconds;
    state.counters["wav_x_real_time"] = 2 * 180 / wav;
    state.counters["pipe_x_real_time"] = 2 * 180 / pipe;
    state.counters["pipe_time_over_wav_time"] = pipe / wav;
  }
  fs::remove(three);
  fs::remove(video);
}
BENCHMARK(BM_RawPipeAgainstWav)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
