// The whole program on the virtual clock, headless, the views switching
// every few seconds: machine seconds per wall-clock second, without frames
// and while every frame is written as a PNG.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kMachineSeconds = 60;

// A key every three seconds through the five live views, and F4 for
// stereo half way.
std::string keys() {
  const char* sequence[] = {"1", "2", "4", "5", "0"};
  std::string script;
  for (int second = 3, i = 0; second < kMachineSeconds - 1; second += 3, ++i) {
    script += std::to_string(second) + ":" + sequence[i % 5] + " ";
    if (second == 30) script += "30.5:F4 ";
  }
  return script;
}

void whole_program(benchmark::State& state, bool frames, const std::string& audio) {
  fs::path dir = fs::temp_directory_path() / "korval_program_bench";
  for (auto _ : state) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string command = std::string(KORVAL_BINARY) + " --headless --audio=" + audio + " --run-for=" +
                          std::to_string(kMachineSeconds) + " --keys='" + keys() + "'" +
                          (frames ? " --frames=" + dir.string() : std::string()) + " >/dev/null 2>&1";
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 124) state.SkipWithError("the program did not run to --run-for");
    state.SetIterationTime(wall);
    state.counters["times_real_time"] = kMachineSeconds / wall;
  }
  fs::remove_all(dir);
}

// The demo signal moves every view; a steady tone costs the host less to
// make, so the two show how much of the time is the input's.
void BM_ProgramWithoutFrames(benchmark::State& s, const char* audio) { whole_program(s, false, audio); }
void BM_ProgramWritingEveryFrame(benchmark::State& s, const char* audio) { whole_program(s, true, audio); }

BENCHMARK_CAPTURE(BM_ProgramWithoutFrames, demo, "demo")->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ProgramWithoutFrames, tone, "tone:440")->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ProgramWritingEveryFrame, demo, "demo")->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ProgramWritingEveryFrame, tone, "tone:440")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
