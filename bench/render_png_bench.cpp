// The cost of one --frames file (the VGA's picture and its PNG), against the
// 1/70 s between two frames.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "host/png.h"
#include "hw/bios.h"
#include "hw/machine.h"
#include "hw/vga.h"

namespace {

// share_of_frame: one frame file's cost as a part of 1/70 s; above 1 a
// real-clock run with --frames falls behind.
void BM_FramePng(benchmark::State& state) {
  hw::MachineConfig config;
  hw::power_on(config);
  hw::bios_set_mode(0x13);
  for (uint32_t i = 0; i < 64000; ++i)
    hw::video_store8(static_cast<uint16_t>(i), static_cast<uint8_t>(i * 7 + i / 320));
  hw::vga::Picture picture;
  std::string path = (std::filesystem::temp_directory_path() / "korval_bench_frame.png").string();
  std::string error;
  auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    hw::vga::render(picture);
    host::write_picture_png(path, picture, error);
  }
  std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
  state.counters["share_of_frame"] = spent.count() / static_cast<double>(state.iterations()) * 70.0;
  std::filesystem::remove(path);
}
BENCHMARK(BM_FramePng);

}  // namespace
