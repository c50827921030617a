// Decoding the shipped 320 x 200 picture: the program's decoder on the
// machine (through its DOS streams, into far memory) beside giflib's
// DGifSlurp on the same file. BM_GifDecodeVsGiflib times both in turns in
// one process and reports speed_vs_giflib, giflib's time over ours: above 1
// our decoder is faster (1.2 = it takes 1/1.2 of giflib's time); the target
// is at least 1.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <chrono>
#include <string>

#include "background/gif.h"
#include "hw/machine.h"
#include "hw/memory.h"

namespace {

const std::string kDataDir = KORVAL_BUILD_DATA_DIR;
const std::string kPicture = kDataDir + "/PLASMA.GIF";

struct Machine {
  hw::FarPtr block;
  uint8_t palette[768];
  Machine() {
    hw::MachineConfig config;
    config.clock = hw::ClockKind::virtual_time;
    config.drives = {{'C', kDataDir, false}};
    config.host_cwd = kDataDir;
    hw::power_on(config);
    block = hw::far_alloc(65534);
  }
  void decode() {
    int16_t w = 0, h = 0;
    if (korval::gif_decode("PLASMA.GIF", block, palette, &w, &h) != 0 || w != 320) std::abort();
  }
};

void giflib_slurp() {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(kPicture.c_str(), &error);
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK) std::abort();
  benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
  DGifCloseFile(gif, &error);
}

void BM_GifDecode(benchmark::State& state) {
  Machine m;
  for (auto _ : state) m.decode();
  state.SetItemsProcessed(state.iterations() * 64000);
}
BENCHMARK(BM_GifDecode)->Unit(benchmark::kMicrosecond);

void BM_GiflibSlurp(benchmark::State& state) {
  for (auto _ : state) giflib_slurp();
  state.SetItemsProcessed(state.iterations() * 64000);
}
BENCHMARK(BM_GiflibSlurp)->Unit(benchmark::kMicrosecond);

void BM_GifDecodeVsGiflib(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Machine m;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    m.decode();
    auto t1 = Clock::now();
    giflib_slurp();
    auto t2 = Clock::now();
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  state.counters["speed_vs_giflib"] =
      std::chrono::duration<double>(theirs).count() / std::chrono::duration<double>(ours).count();
}
BENCHMARK(BM_GifDecodeVsGiflib)->Unit(benchmark::kMicrosecond);

}  // namespace
