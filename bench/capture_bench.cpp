// The program's recording with nothing drawn: sb_init, the first transfer,
// then machine time passing while the card's DMA fills the buffers, its
// interrupt ends each block and card_isr starts the next one.
//
// BM_Recording*: the virtual clock; "x_realtime" is machine seconds per
// host second. Target: 500 or more with the demo on the line input.
//
// BM_LiveLatency: the real clock, a live source fed by a device thread of
// its own at 48 kHz in buffers of 1024 frames, running fast or slow by the
// argument in parts per thousand. Its signal carries a numbered click every
// 100 ms; the block handler finds the clicks in the block it is given
// (sample_at) and notes how long ago each entered the device. Reported:
// the largest and the mean delay in the first and in the last fifth of the
// run (at most a minute each), the largest backlog the queue kept, the
// frames of silence it had to put in, and the bound: two blocks and the
// device's buffer. KORVAL_LATENCY_SECONDS sets
// the length of the run (default 5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "recording.h"
#include "config/settings.h"
#include "host/audio.h"
#include "host/capture_source.h"
#include "host/file_source.h"
#include "host/pcm_source.h"
#include "host/synth_sources.h"
#include "hw/clock.h"
#include "hw/machine.h"
#include "hw/sblaster.h"
#include "sb/capture.h"
#include "sb/dsp.h"

namespace {

constexpr hw::Nanos kSliceNs = hw::kNanosPerSecond;
int64_t g_blocks = 0;
void count_block() { ++g_blocks; }

bool start_recording(hw::InputJack* input, bool stereo, bool null_handler, korval::Handler handler = nullptr,
                     hw::ClockKind clock = hw::ClockKind::virtual_time) {
  hw::MachineConfig config;
  config.clock = clock;
  config.input = input;
  return bench::start_recording(config, stereo, handler ? handler : null_handler ? nullptr : count_block);
}

void recording(benchmark::State& state, const char* source, bool stereo, bool null_handler, bool by_idle) {
  std::string message;
  auto input = host::make_audio_source(source, true, message);
  if (!input || !start_recording(input.get(), stereo, null_handler)) {
    state.SkipWithError("the card did not start recording");
    return;
  }
  g_blocks = 0;
  hw::Nanos start = hw::clock::now();
  for (auto _ : state) {
    if (by_idle) {
      hw::Nanos until = hw::clock::now() + kSliceNs;
      while (hw::clock::now() < until) hw::clock::idle();
    } else {
      hw::clock::delay(kSliceNs);
    }
  }
  double machine_seconds = static_cast<double>(hw::clock::now() - start) / hw::kNanosPerSecond;
  state.counters["x_realtime"] = benchmark::Counter(machine_seconds, benchmark::Counter::kIsRate);
  if (!null_handler)
    state.counters["blocks_per_machine_s"] = static_cast<double>(g_blocks) / machine_seconds;
  korval::capture_stop = 1;
  korval::capture_shutdown();
}

void BM_RecordingNullHandler(benchmark::State& s, const char* source) { recording(s, source, false, true, false); }
void BM_RecordingNullHandlerStereo(benchmark::State& s, const char* source) {
  recording(s, source, true, true, false);
}
void BM_RecordingNullHandlerByIdle(benchmark::State& s, const char* source) {
  recording(s, source, false, true, true);
}
void BM_RecordingCountingBlocks(benchmark::State& s, const char* source) { recording(s, source, false, false, false); }

BENCHMARK_CAPTURE(BM_RecordingNullHandler, demo, "demo")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RecordingNullHandler, silence, "silence")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RecordingNullHandlerStereo, demo, "demo")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RecordingNullHandlerByIdle, demo, "demo")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RecordingCountingBlocks, demo, "demo")->Unit(benchmark::kMillisecond);

// ---- live latency -------------------------------------------------------------

using HostClock = std::chrono::steady_clock;

constexpr int kDeviceRate = 48'000;
constexpr size_t kDeviceBuffer = 1024;
constexpr int kClickEvery = kDeviceRate / 10;  // device frames
constexpr int kClickFrames = kDeviceRate / 500;
constexpr int kClickNumbers = 16;
constexpr int kClickSeen = 200;  // a left byte this high is a click

// The click's number modulo 16, as the level of the right channel.
int16_t click_level(int64_t number) { return static_cast<int16_t>((number % kClickNumbers * 2 - 15) * 1800); }
int click_number_of(uint8_t right) {
  double level = (right - 128) * 256.0 / 1800.0;
  return std::clamp(static_cast<int>(std::lround((level + 15) / 2)), 0, kClickNumbers - 1);
}

struct LiveRun {
  HostClock::time_point t0;
  double frames_per_second = kDeviceRate;  // the device's, by the host's clock
  host::LiveQueue* queue = nullptr;
  std::vector<std::pair<double, double>> delays;    // seconds since t0 at the handler, delay
  std::vector<std::pair<double, size_t>> backlogs;  // seconds since t0, frames held
  std::vector<std::pair<double, uint64_t>> short_frames;  // seconds since t0, silence so far
  int previous_left = 128;
};
LiveRun* g_live = nullptr;

double since_t0(HostClock::time_point t) { return std::chrono::duration<double>(t - g_live->t0).count(); }

// The device: buffer k is complete, and handed over, at t0 + (k + 1) x 1024
// frames.
void run_device(LiveRun& run, std::atomic<bool>& stop) {
  std::vector<int16_t> buffer(2 * kDeviceBuffer);
  for (int64_t k = 0; !stop; ++k) {
    for (size_t i = 0; i < kDeviceBuffer; ++i) {
      int64_t frame = k * static_cast<int64_t>(kDeviceBuffer) + static_cast<int64_t>(i);
      bool click = frame % kClickEvery < kClickFrames;
      buffer[2 * i] = click ? 30000 : 0;
      buffer[2 * i + 1] = click ? click_level(frame / kClickEvery) : 0;
    }
    auto due = run.t0 + std::chrono::duration_cast<HostClock::duration>(std::chrono::duration<double>(
                            static_cast<double>((k + 1) * static_cast<int64_t>(kDeviceBuffer)) / run.frames_per_second));
    std::this_thread::sleep_until(due);
    run.queue->push(buffer.data(), kDeviceBuffer);
  }
}

// The block handler: stereo bytes, left first.
void find_clicks() {
  double now = since_t0(HostClock::now());
  LiveRun& run = *g_live;
  uint16_t n = korval::capture_buffers[korval::current_buffer].size;
  for (uint16_t i = 0; i + 1 < n; i += 2) {
    int left = korval::sample_at(i);
    bool rises = left >= kClickSeen && run.previous_left < kClickSeen;
    run.previous_left = left;
    uint16_t right_inside = static_cast<uint16_t>(i + 9);  // four frames into the click
    // A click whose start was dropped with a backlog is no measure.
    if (!rises || right_inside >= n || korval::sample_at(static_cast<uint16_t>(right_inside - 1)) < kClickSeen)
      continue;
    int number = click_number_of(korval::sample_at(right_inside));
    auto newest = static_cast<int64_t>(now * run.frames_per_second / kClickEvery);
    int64_t click = newest - ((newest - number) % kClickNumbers + kClickNumbers) % kClickNumbers;
    run.delays.emplace_back(now, now - static_cast<double>(click * kClickEvery) / run.frames_per_second);
  }
  run.backlogs.emplace_back(now, run.queue->held_frames());
  run.short_frames.emplace_back(now, run.queue->short_frames());
}

void BM_LiveLatency(benchmark::State& state) {
  const char* env = std::getenv("KORVAL_LATENCY_SECONDS");
  double seconds = env ? std::atof(env) : 5.0;
  if (!(seconds >= 1)) seconds = 5.0;
  for (auto _ : state) {
    host::LiveQueue queue(kDeviceRate, kDeviceBuffer);
    LiveRun run;
    run.queue = &queue;
    run.frames_per_second = kDeviceRate * (1.0 + static_cast<double>(state.range(0)) / 1000.0);
    g_live = &run;
    if (!start_recording(&queue, true, false, find_clicks, hw::ClockKind::real)) {
      state.SkipWithError("the card did not start recording");
      return;
    }
    run.t0 = HostClock::now();
    std::atomic<bool> stop{false};
    std::thread device(run_device, std::ref(run), std::ref(stop));
    auto end = run.t0 + std::chrono::duration_cast<HostClock::duration>(std::chrono::duration<double>(seconds));
    while (HostClock::now() < end) hw::clock::idle();
    uint32_t byte_rate = hw::sblaster::byte_rate();
    korval::capture_stop = 1;
    korval::set_block_handler(nullptr);
    stop = true;
    device.join();
    korval::capture_shutdown();
    state.SetIterationTime(seconds);

    double window = std::min(60.0, seconds / 5);
    auto figures = [&](double from, double to, const char* name) {
      double most = 0, sum = 0;
      int count = 0;
      for (auto [at, delay] : run.delays) {
        if (at < from || at >= to) continue;
        most = std::max(most, delay);
        sum += delay;
        ++count;
      }
      size_t backlog = 0;
      for (auto [at, held] : run.backlogs)
        if (at >= from && at < to) backlog = std::max(backlog, held);
      uint64_t short_before = 0, short_until = 0;
      for (auto [at, total] : run.short_frames) {
        if (at < from) short_before = total;
        if (at < to) short_until = total;
      }
      std::string prefix(name);
      state.counters[prefix + "_silent_frames"] = static_cast<double>(short_until - short_before);
      state.counters[prefix + "_max_ms"] = 1000 * most;
      state.counters[prefix + "_mean_ms"] = count ? 1000 * sum / count : 0;
      state.counters[prefix + "_clicks"] = count;
      state.counters[prefix + "_backlog_frames"] = static_cast<double>(backlog);
    };
    figures(0, window, "start");
    figures(seconds - window, seconds, "end");
    double block_s = bench::kSpectrumBlock / static_cast<double>(byte_rate);
    state.counters["bound_ms"] = 1000 * (2 * block_s + static_cast<double>(kDeviceBuffer) / kDeviceRate);
    g_live = nullptr;
  }
}
BENCHMARK(BM_LiveLatency)->Arg(0)->Arg(20)->Arg(-20)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
