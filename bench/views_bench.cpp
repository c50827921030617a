// What each live view costs per block, as a percentage of the block's own
// duration at 22,000 bytes a second: the card records nothing while
// on_block draws, so this is the share of the input the picture loses.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "display/block.h"
#include "display/screens.h"
#include "display/views.h"
#include "gfx/screen.h"
#include "hw/cpu.h"
#include "hw/machine.h"
#include "hw/memory.h"
#include "sb/capture.h"

namespace {

constexpr double kBytesPerSecond = 22000;

// One block's drawing as a percentage of the block's own duration (1 is
// the limit). A label, not a counter: the console shows a counter below 1
// with a milli prefix ("670m"), which does not read as a percentage.
void label_percentage(benchmark::State& state, const char* name, double percent) {
  char text[64];
  std::snprintf(text, sizeof text, "%s=%.3f", name, percent);
  state.SetLabel(text);
}

// Two tones and a little noise in both channels, different in the two
// buffers, so every view draws a moving picture.
void fill_buffer(int16_t buffer, uint32_t seed) {
  for (uint16_t i = 0; i < 1088; ++i) {
    seed = seed * 1103515245u + 12345u;
    double t = i / 2;
    double v = 128 + 60 * std::sin(t * 0.21 * (buffer + 1) + (i & 1)) + 30 * std::sin(t * 1.7) +
               ((seed >> 16) % 17) - 8;
    hw::far_byte(korval::capture_buffers[buffer].data, i) = static_cast<uint8_t>(v);
  }
}

void prepare(korval::DisplayMode mode, int16_t stereo, int16_t points, int16_t lines) {
  hw::MachineConfig config;
  config.clock = hw::ClockKind::virtual_time;
  hw::power_on(config);
  korval::settings_defaults();
  korval::settings.display_mode = mode;
  korval::settings.stereo = stereo;
  korval::settings.fft_points = points;
  korval::settings.scope_lines = lines;
  korval::settings.bar_colour = 15;
  for (int16_t b = 0; b < 2; ++b) {
    korval::capture_buffers[b].data = hw::far_alloc(2048);
    fill_buffer(b, static_cast<uint32_t>(b + 1));
  }
  korval::current_buffer = 0;
  korval::set_unchained_mode();
  korval::set_400_lines();
  korval::update_block_size();
  korval::setup_3d_screen();
  if (mode == korval::MODE_3DSPECTOGRAPH) korval::setup_spectrograph_screen();
}

void view(benchmark::State& state, korval::DisplayMode mode, int16_t lines) {
  auto stereo = static_cast<int16_t>(state.range(0));
  auto points = static_cast<int16_t>(state.range(1));
  prepare(mode, stereo, points, lines);
  // on_block runs inside the card's interrupt handler, with the flag clear.
  hw::cli();
  auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    korval::current_buffer = static_cast<int16_t>(1 - korval::current_buffer);
    korval::on_block();
  }
  std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
  hw::sti();
  double block_seconds = korval::capture_buffers[0].size / kBytesPerSecond;
  double per_block = spent.count() / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  label_percentage(state, "pct_of_block", 100.0 * per_block / block_seconds);
}

void BM_ScopePoints(benchmark::State& s) { view(s, korval::MODE_OSZILOSKOP, 0); }
void BM_ScopeLines(benchmark::State& s) { view(s, korval::MODE_OSZILOSKOP, 1); }
void BM_SpectrumBars(benchmark::State& s) { view(s, korval::MODE_SPECTRUMANALYSER, 0); }
void BM_SpectrumCurve(benchmark::State& s) { view(s, korval::MODE_3DSPECT, 0); }
void BM_Spectrograph(benchmark::State& s) { view(s, korval::MODE_3DSPECTOGRAPH, 0); }
void BM_MainView(benchmark::State& s) { view(s, korval::MODE_HAUPT, 0); }
void BM_PanelScope(benchmark::State& s) { view(s, korval::MODE_PANEL, 0); }

void every_size(benchmark::internal::Benchmark* b) {
  b->ArgNames({"stereo", "points"});
  for (int stereo : {0, 1})
    for (int points : {32, 64, 128, 256, 512}) b->Args({stereo, points});
}
void no_size(benchmark::internal::Benchmark* b) { b->ArgNames({"stereo", "points"})->Args({0, 128})->Args({1, 128}); }

BENCHMARK(BM_ScopePoints)->Apply(no_size);
BENCHMARK(BM_ScopeLines)->Apply(no_size);
BENCHMARK(BM_SpectrumBars)->Apply(every_size);
BENCHMARK(BM_SpectrumCurve)->Apply(every_size);
BENCHMARK(BM_Spectrograph)->Apply(every_size);
BENCHMARK(BM_MainView)->Apply(no_size);
BENCHMARK(BM_PanelScope)->Apply(no_size);

}  // namespace
