// How much faster than real time the audio sources and the card's
// recording path run: "x_realtime" is seconds of audio per second of work.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "host/audio.h"
#include "host/capture_source.h"
#include "host/file_source.h"
#include "host/pcm_source.h"
#include "host/synth_sources.h"
#include "host/media_writer.h"
#include "hw/clock.h"
#include "hw/machine.h"
#include "hw/ports.h"

namespace {

constexpr uint32_t kCardRate = 21'739;  // time constant 0xD2, mono

void count_seconds(benchmark::State& state, double seconds_each) {
  state.counters["x_realtime"] =
      benchmark::Counter(seconds_each * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

std::unique_ptr<hw::InputJack> make(const std::string& source) {
  std::string message;
  return host::make_audio_source(source, true, message);
}

void BM_DemoSource(benchmark::State& state) {
  auto demo = make("demo");
  std::vector<int16_t> out(2 * kCardRate);
  hw::Nanos t = 0;
  for (auto _ : state) {
    demo->sample(t, kCardRate, 2, out);
    t += hw::kNanosPerSecond;
    benchmark::DoNotOptimize(out.data());
  }
  count_seconds(state, 1.0);
}
BENCHMARK(BM_DemoSource)->Unit(benchmark::kMillisecond);

// A fresh demo's first pass through its eight-second loop: the synthesis
// that later passes only read back.
void BM_DemoFirstLoop(benchmark::State& state) {
  std::vector<int16_t> out(2 * kCardRate);
  for (auto _ : state) {
    auto demo = make("demo");
    for (hw::Nanos t = 0; t < 8 * hw::kNanosPerSecond; t += hw::kNanosPerSecond) demo->sample(t, kCardRate, 2, out);
    benchmark::DoNotOptimize(out.data());
  }
  count_seconds(state, 8.0);
}
BENCHMARK(BM_DemoFirstLoop)->Unit(benchmark::kMillisecond);

// A ten-second 44.1 kHz file, resampled to the card's rate a second at a time.
void BM_FileResampled(benchmark::State& state) {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("korval-bench-" + std::to_string(getpid()) + ".wav")).string();
  SF_INFO info{};
  info.samplerate = 44'100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  std::vector<int16_t> frames(2 * 44'100 * 10);
  for (size_t i = 0; i < frames.size(); ++i)
    frames[i] = static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * 440.0 * (i / 2) / 44'100.0));
  sf_write_short(f, frames.data(), static_cast<sf_count_t>(frames.size()));
  sf_close(f);
  auto file = make("file:" + path);
  std::vector<int16_t> out(2 * kCardRate);
  hw::Nanos t = 0;
  for (auto _ : state) {
    file->sample(t, kCardRate, 2, out);
    t += hw::kNanosPerSecond;
    benchmark::DoNotOptimize(out.data());
  }
  count_seconds(state, 1.0);
  std::filesystem::remove(path);
}
BENCHMARK(BM_FileResampled)->Unit(benchmark::kMillisecond);

// A ten-second 44.1 kHz tone as WAV, the fixture of the paths below.
std::vector<int16_t> ten_seconds() {
  std::vector<int16_t> frames(2 * 44'100 * 10);
  for (size_t i = 0; i < frames.size(); ++i)
    frames[i] = static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * 440.0 * (i / 2) / 44'100.0));
  return frames;
}

std::string temp_file(const char* suffix) {
  return (std::filesystem::temp_directory_path() / ("korval-bench-" + std::to_string(getpid()) + suffix)).string();
}

void write_wav(const std::string& path, const std::vector<int16_t>& frames) {
  SF_INFO info{};
  info.samplerate = 44'100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  sf_write_short(f, frames.data(), static_cast<sf_count_t>(frames.size()));
  sf_close(f);
}

// Seconds of work for one second of `jack` at the card's rate.
double one_second(hw::InputJack& jack, hw::Nanos& t, std::vector<int16_t>& out) {
  auto start = std::chrono::steady_clock::now();
  jack.sample(t, kCardRate, 2, out);
  benchmark::DoNotOptimize(out.data());
  t += hw::kNanosPerSecond;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Against the WAV path in the same run: each iteration is a second of the
// WAV and a second of `other`. "x_realtime" is `other`'s, "wav_x_realtime"
// the WAV's, "of_wav" the ratio of their speeds.
void against_wav(benchmark::State& state, hw::InputJack& other) {
  std::string wav_path = temp_file(".wav");
  write_wav(wav_path, ten_seconds());
  auto wav = make("file:" + wav_path);
  std::vector<int16_t> out(2 * kCardRate);
  hw::Nanos t_wav = 0, t_other = 0;
  double wav_seconds = 0, other_seconds = 0;
  for (auto _ : state) {
    wav_seconds += one_second(*wav, t_wav, out);
    other_seconds += one_second(other, t_other, out);
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["x_realtime"] = n / other_seconds;
  state.counters["wav_x_realtime"] = n / wav_seconds;
  state.counters["of_wav"] = wav_seconds / other_seconds;
  std::filesystem::remove(wav_path);
}

// The same tone as M4A (AAC at 160 kb/s), decoded by FFmpeg.
void BM_AacAgainstWav(benchmark::State& state) {
  std::string path = temp_file(".m4a"), error;
  if (!media_writer::write(path, "aac", 44'100, ten_seconds(), false, error)) return state.SkipWithError(error.c_str());
  auto aac = make("file:" + path);
  against_wav(state, *aac);
  std::filesystem::remove(path);
}
BENCHMARK(BM_AacAgainstWav)->Unit(benchmark::kMillisecond);

// The same tone as raw s16le samples through a pipe, read on the virtual
// clock, a writer thread keeping the pipe full.
void BM_PipeAgainstWav(benchmark::State& state) {
  int ends[2];
  if (pipe(ends) != 0) return state.SkipWithError("no pipe");
  signal(SIGPIPE, SIG_IGN);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    auto frames = ten_seconds();
    auto bytes = reinterpret_cast<const char*>(frames.data());
    while (!stop && ::write(ends[1], bytes, frames.size() * sizeof(int16_t)) > 0) {
    }
    ::close(ends[1]);
  });
  host::PcmInput input;
  input.fd = ends[0];
  host::FileSource raw(host::open_pcm_decoder(input), false);
  against_wav(state, raw);
  stop = true;
  ::close(ends[0]);  // the writer's next write fails
  writer.join();
}
BENCHMARK(BM_PipeAgainstWav)->Unit(benchmark::kMillisecond);

// The card recording the demo block after block (1088 bytes, as the
// spectrum views ask), in the virtual clock.
void BM_CardRecordsDemo(benchmark::State& state) {
  auto demo = make("demo");
  hw::MachineConfig config;
  config.input = demo.get();
  hw::power_on(config);
  constexpr uint16_t kCount = 1087;
  for (auto _ : state) {
    const uint8_t dma[][2] = {{0x0A, 0x05}, {0x0C, 0}, {0x0B, 0x45}, {0x02, 0}, {0x02, 0}, {0x83, 3},
                              {0x03, kCount & 0xFF}, {0x03, kCount >> 8}};
    for (auto [port, value] : dma) hw::outb(port, value);
    for (uint8_t b : {0x40, 0xD2, 0xC9, 0x00, kCount & 0xFF, kCount >> 8}) hw::outb(0x22C, b);
    hw::outb(0x0A, 0x01);
    hw::clock::delay((kCount + 1) * 46'000 + 1'000);
    hw::outb(0x226, 1);
    hw::outb(0x226, 0);
  }
  count_seconds(state, (kCount + 1) / static_cast<double>(kCardRate));
}
BENCHMARK(BM_CardRecordsDemo)->Unit(benchmark::kMicrosecond);

}  // namespace
