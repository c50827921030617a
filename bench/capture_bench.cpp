// The program's recording with nothing drawn: sb_init, the first transfer,
// then machine time passing in the virtual clock while the card's DMA
// fills the buffers, its interrupt ends each block and card_isr starts the
// next one. "x_realtime" is machine seconds per host second. Target: 500
// or more with the demo on the line input.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "config/settings.h"
#include "host/audio.h"
#include "hw/clock.h"
#include "hw/machine.h"
#include "sb/capture.h"
#include "sb/dsp.h"

namespace {

constexpr hw::Nanos kSliceNs = hw::kNanosPerSecond;
constexpr uint16_t kSpectrumBlock = 1088;  // the spectrum views' block

int64_t g_blocks = 0;
void count_block() { ++g_blocks; }

// The machine and the program as start-up leaves them, recording.
bool start_recording(hw::InputJack* input, bool stereo, bool null_handler) {
  hw::MachineConfig config;
  config.input = input;
  hw::power_on(config);
  korval::settings_defaults();
  korval::settings.stereo = stereo ? 1 : 0;
  korval::settings.sb_port = config.card.port;
  korval::settings.sb_irq = static_cast<int16_t>(config.card.irq);
  korval::settings.sb_dma = static_cast<int16_t>(config.card.dma);
  korval::current_buffer = 0;
  korval::capture_buffers[0] = korval::capture_buffers[1] = {};
  if (korval::sb_init(0, 0, 0) != korval::SB_OK) return false;
  for (auto& b : korval::capture_buffers) b.size = kSpectrumBlock;
  korval::set_block_handler(null_handler ? nullptr : count_block);
  korval::capture_stop = 0;
  korval::transfer_mode = korval::TRANSFER_RECORD;
  return korval::start_transfer(korval::transfer_mode) == 0;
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

}  // namespace
