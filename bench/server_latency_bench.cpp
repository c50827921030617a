// BM_ServerLatency: a click through a real sound server to the screen.
//
// One paplay plays a file of clicks (5 ms of a full-scale 1 kHz sine every
// 500 ms) into the default output, as a user's player would: one stream,
// started once. (A new stream for each click would not do: a null output
// mixes a new stream in by rewinding what it had rendered, and its monitor,
// which has passed that on already, never hears the click.)
//
// The recording runs on the real clock from the default output's monitor,
// the source --audio=monitor opens. A second recording of the same monitor,
// in fragments of 2.5 ms, notes when each click leaves the server; the
// block handler notes when the block that holds it is shown, at the first
// frame after it (the next vertical retrace, 70 a second). Reported, for
// the block drawn and for the frame shown: the largest, the median and the
// smallest time from the click leaving the server, and the clicks seen;
// and the bound that capture promises for the block drawn: two blocks and
// the device's buffer (the frame comes at most a retrace, 14.3 ms, later). The server's own buffering before its monitor lies
// outside both and is not counted.
//
// Run twice: with the recording on a thread of its own (as with a video, a
// folder of frames or the sound played out, whose frames keep their own
// time), and kept up by the machine's idle waits (as headless and in a
// window, where the blocks whose sound has come run at the delivery's
// wake-up; a window's presents come on top of that).
//
// It needs a sound server (PULSE_SERVER, or the user's own): run it
// through bench/desktop_bench.sh, which starts a private one. Without one
// it reports an error and measures nothing. KORVAL_CLICKS sets the number
// of clicks (default 40).
#include <benchmark/benchmark.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recording.h"
#include "host/pulse.h"
#include "hw/clock.h"
#include "hw/sblaster.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 48'000;
constexpr double kClickEvery = 0.5;  // seconds
constexpr int kClickFrames = kRate / 200;
constexpr double kRetraceHz = 70.09;
constexpr double kPlayerStartSlack = 2.0;  // seconds
constexpr int kLoudByte = 64;        // a byte this far from 128 is a click
constexpr int kLoudSample = 16'000;  // and a sample this far from 0
constexpr size_t kReferenceFrames = kRate / 400;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct ClickRun {
  Clock::time_point t0 = Clock::now();
  std::mutex lock;
  std::vector<double> left_server;  // seconds since t0, by the reference
  std::vector<double> drawn;        // seconds since t0, by the block handler
  std::vector<double> shown;        // the frame after each
  bool was_loud = false;
};
ClickRun* g_run = nullptr;
host::PulseCapture* g_monitor = nullptr;

// The block handler. The frame that shows the block comes at the next
// retrace of machine time, which follows the host's clock.
void see_click() {
  ClickRun& run = *g_run;
  uint16_t n = korval::capture_buffers[korval::current_buffer].size;
  bool loud = false;
  for (uint16_t i = 0; i < n && !loud; ++i) loud = std::abs(korval::sample_at(i) - 128) >= kLoudByte;
  if (loud && !run.was_loud) {
    double machine = static_cast<double>(hw::clock::now()) / hw::kNanosPerSecond;
    double to_frame = (std::floor(machine * kRetraceHz) + 1) / kRetraceHz - machine;
    std::lock_guard<std::mutex> hold(run.lock);
    run.drawn.push_back(seconds_since(run.t0));
    run.shown.push_back(run.drawn.back() + to_frame);
  }
  run.was_loud = loud;
}

void reference(ClickRun& run, const std::string& monitor, std::atomic<bool>& stop, std::atomic<bool>& up) {
  pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(kReferenceFrames * sizeof(int16_t));
  attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, "KORVAL bench", PA_STREAM_RECORD, monitor.c_str(), "reference", &spec,
                               nullptr, &attr, &error);
  if (!s) return;
  up = true;
  std::vector<int16_t> fragment(kReferenceFrames);
  bool was_loud = false;
  while (!stop) {
    if (pa_simple_read(s, fragment.data(), fragment.size() * sizeof(int16_t), &error) < 0) break;
    bool loud = std::any_of(fragment.begin(), fragment.end(), [](int16_t v) { return std::abs(v) >= kLoudSample; });
    if (loud && !was_loud) {
      std::lock_guard<std::mutex> hold(run.lock);
      run.left_server.push_back(seconds_since(run.t0));
    }
    was_loud = loud;
  }
  pa_simple_free(s);
}

void write_clicks(const std::filesystem::path& file, int clicks) {
  auto frames = static_cast<uint32_t>(kRate * kClickEvery * (clicks + 1));
  std::string s = "RIFF";
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  put(36 + frames * 2, 4);
  s += "WAVEfmt ";
  put(16, 4), put(1, 2), put(1, 2), put(kRate, 4), put(kRate * 2, 4), put(2, 2), put(16, 2);
  s += "data";
  put(frames * 2, 4);
  auto every = static_cast<uint32_t>(kRate * kClickEvery);
  for (uint32_t f = 0; f < frames; ++f) {
    uint32_t in_click = f % every;
    double v = f >= every && in_click < kClickFrames ? std::sin(2 * M_PI * 1000.0 * in_click / kRate) : 0;
    put(static_cast<uint16_t>(static_cast<int16_t>(std::lround(32000 * v))), 2);
  }
  std::ofstream(file, std::ios::binary) << s;
}

void idle_for(double seconds) {
  auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (Clock::now() < until) hw::clock::idle();
}

void BM_ServerLatency(benchmark::State& state) {
  host::PulseServer server;
  if (!host::ask_pulse_server(server) || server.default_monitor.empty()) {
    state.SkipWithError("no sound server with a default output (bench/desktop_bench.sh starts one)");
    return;
  }
  const char* env = std::getenv("KORVAL_CLICKS");
  int clicks = env ? std::max(1, std::atoi(env)) : 40;
  std::string folder = (std::filesystem::temp_directory_path() / "korval_clicks_XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    state.SkipWithError("no folder for the clicks");
    return;
  }
  std::filesystem::path file = std::filesystem::path(folder) / "clicks.wav";
  write_clicks(file, clicks);
  for (auto _ : state) {
    host::PulseCapture monitor(host::PulseCapture::Target::default_monitor, "");
    bool in_waits = state.range(0) == 1;
    ClickRun run;
    g_run = &run;
    std::atomic<bool> stop{false}, up{false};
    std::thread reference_thread(reference, std::ref(run), server.default_monitor, std::ref(stop), std::ref(up));
    hw::MachineConfig config;
    config.clock = hw::ClockKind::real;
    config.input = &monitor;
    if (!bench::start_recording(config, false, see_click)) {
      state.SkipWithError("the card did not start recording");
      stop = true;
      reference_thread.join();
      break;
    }
    if (in_waits && monitor.serve_in_machine_waits()) {
      g_monitor = &monitor;
      hw::clock::set_host_wait([](int64_t until) { return g_monitor->wait(until); });
    }
    idle_for(1.0);  // both streams are up
    pid_t player = fork();
    if (player == 0) {
      execlp("paplay", "paplay", file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // paplay's stream may start a second or more late (PulseAudio's does):
    // the recording goes on until the last click has surely been drawn.
    idle_for(kClickEvery * (clicks + 2) + kPlayerStartSlack);
    kill(player, SIGTERM);
    waitpid(player, nullptr, 0);
    uint32_t byte_rate = hw::sblaster::byte_rate();
    korval::capture_stop = 1;
    korval::set_block_handler(nullptr);
    korval::capture_shutdown();
    hw::clock::set_host_wait(nullptr);
    g_monitor = nullptr;
    stop = true;
    reference_thread.join();
    g_run = nullptr;
    state.SetIterationTime(1.0);
    if (!up) {
      state.SkipWithError("the reference could not record the monitor");
      break;
    }
    // Each click drawn and shown, from the newest click that had left the
    // server before it.
    auto figures = [&](const std::vector<double>& times, const std::string& name) {
      std::vector<double> delays;
      for (double t : times) {
        auto after = std::upper_bound(run.left_server.begin(), run.left_server.end(), t);
        if (after == run.left_server.begin()) continue;
        double delay = t - *(after - 1);
        if (delay < kClickEvery) delays.push_back(delay);
      }
      std::sort(delays.begin(), delays.end());
      if (delays.empty()) return;
      state.counters[name + "_max_ms"] = 1000 * delays.back();
      state.counters[name + "_median_ms"] = 1000 * delays[delays.size() / 2];
      state.counters[name + "_min_ms"] = 1000 * delays.front();
      state.counters["clicks_" + name] = static_cast<double>(delays.size());
    };
    figures(run.drawn, "drawn");
    figures(run.shown, "shown");
    state.counters["clicks_played"] = clicks;
    state.counters["clicks_left_server"] = static_cast<double>(run.left_server.size());
    double block_s = bench::kSpectrumBlock / static_cast<double>(byte_rate);
    state.counters["bound_ms"] =
        1000 * (2 * block_s + static_cast<double>(host::PulseCapture::kBufferFrames) / host::PulseCapture::kRate);
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ServerLatency)->ArgName("in_machine_waits")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
