// The card's output path, measured against its recording path in one run.
//
// BM_OutputPath: each iteration asks the card for a second of its output at
// 44.1 kHz stereo in spans of 1/70 s, as the playback does at every frame,
// with a tone on LINE, the demo on CD and bass and treble away from flat;
// then lets a second of machine time pass while the program records the
// same jacks at its defaults with nothing drawn. Reported: each path as a
// percentage of one core in real time, and the output's cost as a ratio to
// the recording's. Target: the output path at most 0.5% of one core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "host/capture_source.h"
#include "host/file_source.h"
#include "host/pcm_source.h"
#include "host/synth_sources.h"
#include "hw/clock.h"
#include "hw/ports.h"
#include "hw/sblaster.h"
#include "recording.h"

namespace {

constexpr uint32_t kOutputRate = 44100;
constexpr uint32_t kSpanFrames = kOutputRate / 70;

void set_tone_away_from_flat() {
  for (auto [reg, value] : {std::pair<uint8_t, uint8_t>{0x44, 0x40}, {0x45, 0x40}, {0x46, 0xC0}, {0x47, 0xC0}}) {
    hw::outb(0x224, reg);
    hw::outb(0x225, value);
  }
}

void BM_OutputPath(benchmark::State& state) {
  host::ToneSource line(440, 0.5);
  host::DemoSource cd;
  hw::MachineConfig config;
  config.input = &line;
  config.cd = &cd;
  if (!bench::start_recording(config, false, nullptr)) {
    state.SkipWithError("the card did not start recording");
    return;
  }
  set_tone_away_from_flat();
  std::vector<int16_t> out(2 * kSpanFrames);
  int64_t frame = 0;
  using clock = std::chrono::steady_clock;
  std::chrono::duration<double> output{}, recording{};
  for (auto _ : state) {
    auto t0 = clock::now();
    for (uint32_t done = 0; done < kOutputRate; done += kSpanFrames, frame += kSpanFrames) {
      hw::sblaster::output(frame * hw::kNanosPerSecond / kOutputRate, kOutputRate, out);
      benchmark::DoNotOptimize(out.data());
    }
    auto t1 = clock::now();
    hw::clock::delay(hw::kNanosPerSecond);
    auto t2 = clock::now();
    output += t1 - t0;
    recording += t2 - t1;
  }
  auto seconds = static_cast<double>(state.iterations());
  state.counters["output_core_percent"] = 100 * output.count() / seconds;
  state.counters["recording_core_percent"] = 100 * recording.count() / seconds;
  state.counters["output_to_recording"] = output.count() / recording.count();
}
BENCHMARK(BM_OutputPath)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
