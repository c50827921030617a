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

#include "control/main.h"
#include "host/audio.h"
#include "host/capture_source.h"
#include "host/file_source.h"
#include "host/pcm_source.h"
#include "host/synth_sources.h"
#include "host/front.h"
#include "host/options.h"
#include "host/setup.h"
#include "hw/machine.h"

namespace {

namespace fs = std::filesystem;

// The demo's music written out as a 44.1 kHz stereo WAV file.
fs::path music_file(int seconds) {
  fs::path file = fs::temp_directory_path() / ("korval_bench_music_" + std::to_string(seconds) + ".wav");
  SF_INFO info{};
  info.samplerate = 44'100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
  std::vector<float> frames(2 * 44'100);
  for (int s = 0; s < seconds; ++s) {
    for (int i = 0; i < 44'100; ++i)
      host::DemoSource::frame(s + i / 44'100.0, frames[2 * i], frames[2 * i + 1]);
    sf_writef_float(out, frames.data(), 44'100);
  }
  sf_close(out);
  return file;
}

long peak_rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

struct Render {
  double wall_seconds = 0;
  host::VideoWriter::Costs costs;
};

// The steps of korval's main, headless, with the program's console quiet.
Render render(const std::vector<std::string>& args) {
  std::string error, notice;
  auto options = host::parse_options(args, error);
  auto audio = host::make_audio_source(host::audio_of(*options), options->loop, notice);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  auto begin = std::chrono::steady_clock::now();
  host::FrontEnd front(*options, nullptr);
  front.prepare(error, audio.get());
  hw::power_on(host::machine_config(*options, audio.get(), &front, nullptr));
  front.start();
  hw::run_program(korval::main, host::dos_command_line(*options));
  Render r;
  if (front.video()) r.costs = front.video()->costs();
  front.finish();
  r.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  dup2(saved, 1);
  close(saved);
  close(null);
  return r;
}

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
