// The chooser's list of a folder of 1,000 files with SCANGIF 1, every
// listed file opened and probed, beside a plain host listing of the same
// folder (std::filesystem::directory_iterator). BM_ChooserListVsPlainListing
// times both in turns in one process and reports chooser_ms (the target:
// under 200 ms of host time) and times_plain_listing, the chooser's time
// over the plain listing's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "background/chooser.h"
#include "config/settings.h"
#include "hw/machine.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path dir;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "korval-chooser-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    // Half pictures, half other files; long names get their 8.3 aliases.
    for (int i = 0; i < 1000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, i % 2 ? "Holiday Picture %d.gif" : "n%d.txt", i);
      std::ofstream(dir / name, std::ios::binary) << (i % 2 ? "GIF89a" : "plain text");
    }
    // A user's picture folder is not being written while it is browsed; DOS
    // keeps the names of a folder only once it has settled for 2 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    hw::MachineConfig config;
    config.clock = hw::ClockKind::virtual_time;
    config.drives = {{'C', dir.string(), false}};
    config.host_cwd = dir.string();
    hw::power_on(config);
    korval::settings_defaults();
    korval::settings.scan_gif = 1;
  }
  ~Folder() { fs::remove_all(dir); }

  void chooser_list() const {
    korval::build_chooser_list("C:\\");
    if (korval::chooser_list.total < 2) std::abort();
  }
  void plain_listing() const {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) n += entry.path().filename().string().size() > 0;
    benchmark::DoNotOptimize(n);
  }
};

void BM_ChooserList(benchmark::State& state) {
  Folder f;
  for (auto _ : state) f.chooser_list();
}
BENCHMARK(BM_ChooserList)->Unit(benchmark::kMillisecond);

void BM_ChooserListVsPlainListing(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Folder f;
  Clock::duration ours{}, plain{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    f.chooser_list();
    auto t1 = Clock::now();
    f.plain_listing();
    auto t2 = Clock::now();
    ours += t1 - t0;
    plain += t2 - t1;
  }
  double ours_s = std::chrono::duration<double>(ours).count();
  state.counters["chooser_ms"] = 1000 * ours_s / static_cast<double>(state.iterations());
  state.counters["times_plain_listing"] = ours_s / std::chrono::duration<double>(plain).count();
}
BENCHMARK(BM_ChooserListVsPlainListing)->Unit(benchmark::kMillisecond);

}  // namespace
