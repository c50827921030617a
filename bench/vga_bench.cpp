// The VGA's two hot paths: the program's pixel (a map mask write and one
// store, wanted at 500 million a second or more) and the host's frame
// (render the 320 x 400 screen and expand it to RGB, wanted in under 1% of
// a 1/70 s frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "hw/machine.h"
#include "hw/ports.h"
#include "hw/vga.h"

namespace {

// The 320 x 400 screen as a program builds it on mode 0x13.
void power_on_planar_screen() {
  hw::power_on({});
  hw::vga::set_mode(0x13);
  hw::outw(0x3C4, 0x0604);
  hw::outw(0x3D4, 0x0014);
  hw::outw(0x3D4, 0xE317);
  hw::outw(0x3D4, 0x4009);
}

// Every pixel of the screen in turn, as `plot` stores it.
template <typename Plot>
void pixels(benchmark::State& state, Plot plot) {
  power_on_planar_screen();
  uint16_t x = 0, y = 0;
  for (auto _ : state) {
    plot(static_cast<uint16_t>(80u * y + (x >> 2)), static_cast<uint16_t>((1u << (x & 3)) << 8 | 0x02),
         static_cast<uint8_t>(x));
    if (++x == 320) {
      x = 0;
      if (++y == 400) y = 0;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// As the program plots: the map mask write and its store in one call, with
// no handler between them.
void BM_PutPixel(benchmark::State& state) {
  pixels(state, [](uint16_t offset, uint16_t mask_word, uint8_t colour) {
    hw::outw_store8_uninterrupted(0x3C4, mask_word, offset, colour);
  });
}
BENCHMARK(BM_PutPixel);

// The same two steps as two calls, each a point for interrupts of its own.
void BM_OutwThenStore(benchmark::State& state) {
  pixels(state, [](uint16_t offset, uint16_t mask_word, uint8_t colour) {
    hw::outw(0x3C4, mask_word);
    hw::video_store8(offset, colour);
  });
}
BENCHMARK(BM_OutwThenStore);

// pct_of_frame: one frame's cost as a percentage of 1/70 s (1 is the limit).
void BM_RenderFrame(benchmark::State& state) {
  power_on_planar_screen();
  for (int i = 0; i < 4 * 65536; ++i) {
    hw::outw(0x3C4, static_cast<uint16_t>((1u << (i & 3)) << 8 | 0x02));
    hw::video_store8(static_cast<uint16_t>(i >> 2), static_cast<uint8_t>(i * 7));
  }
  hw::vga::Frame frame;
  auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    hw::vga::render_xrgb(frame);
    benchmark::DoNotOptimize(frame.pixels.data());
    benchmark::ClobberMemory();
  }
  std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
  // A label, not a counter: the console shows a counter below 1 with a
  // milli prefix, which does not read as a percentage.
  char text[64];
  std::snprintf(text, sizeof text, "pct_of_frame=%.3f",
                100.0 * spent.count() * 70.0 / static_cast<double>(std::max<int64_t>(state.iterations(), 1)));
  state.SetLabel(text);
}
BENCHMARK(BM_RenderFrame);

// The screenshot's path: palette indices only.
void BM_RenderPicture(benchmark::State& state) {
  power_on_planar_screen();
  hw::vga::Picture picture;
  for (auto _ : state) {
    hw::vga::render(picture);
    benchmark::DoNotOptimize(picture.index.data());
  }
}
BENCHMARK(BM_RenderPicture);

void BM_RenderText(benchmark::State& state) {
  static hw::TextFont font;
  for (size_t i = 0; i < font.rows16.size(); ++i) font.rows16[i] = static_cast<uint8_t>(i * 13);
  hw::MachineConfig config;
  config.font = &font;
  hw::power_on(config);
  for (int i = 0; i < 80 * 25; ++i) hw::vga::text_cell(i) = static_cast<uint16_t>(0x1700 | (i & 0xFF));
  hw::vga::Picture picture;
  for (auto _ : state) {
    hw::vga::render(picture);
    benchmark::DoNotOptimize(picture.index.data());
  }
}
BENCHMARK(BM_RenderText);

}  // namespace
