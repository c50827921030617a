// Whole headless renders in this process, as korval's main runs them, for
// the video benchmarks.
#pragma once

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/main.h"
#include "host/audio.h"
#include "host/front.h"
#include "host/options.h"
#include "host/setup.h"
#include "host/synth_sources.h"
#include "hw/machine.h"

namespace bench {

namespace fs = std::filesystem;

// The demo's music written out as a 44.1 kHz stereo WAV file.
inline fs::path music_file(int seconds) {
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

// A new folder for a benchmark's files, under TMPDIR.
inline fs::path new_folder() {
  std::string name = (fs::temp_directory_path() / "korval_bench_XXXXXX").string();
  return mkdtemp(name.data()) ? fs::path(name) : fs::path();
}

inline long peak_rss_kb() {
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

// The steps of korval's main, headless, with the program's console quiet;
// `Front` may be a FrontEnd that also looks at every frame.
template <typename Front = host::FrontEnd>
Render render(const std::vector<std::string>& args) {
  std::string error, notice;
  auto options = host::parse_options(args, error);
  auto audio = host::make_audio_source(host::audio_of(*options), options->loop, notice);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  auto begin = std::chrono::steady_clock::now();
  Front front(*options, nullptr);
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

}  // namespace bench
