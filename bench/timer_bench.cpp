// One hour of machine time with only the timer running at 50 Hz, in the
// virtual clock: how fast the event queue, the PIC and interrupt delivery
// carry the 180,000 ticks. Target: well under 5 s of host time per hour.
#include <benchmark/benchmark.h>

#include "hw/clock.h"
#include "hw/cpu.h"
#include "hw/machine.h"
#include "hw/ports.h"

namespace {

constexpr hw::Nanos kHourNs = 3600 * hw::kNanosPerSecond;

int64_t g_ticks = 0;

void trivial_timer_isr() {
  ++g_ticks;
  hw::outb(0x20, 0x20);
}

void power_on_with_timer_at_50_hz() {
  hw::power_on({});
  // Only the timer: the adapter's retrace and the card stay quiet.
  hw::clock::cancel(hw::Event::vga_frame);
  hw::clock::cancel(hw::Event::card);
  hw::cpu::set_vector(0x08, trivial_timer_isr);
  hw::outb(0x43, 0x36);
  hw::outb(0x40, 0x37);
  hw::outb(0x40, 0x5D);
  g_ticks = 0;
}

void report(benchmark::State& state) {
  state.counters["ticks_per_hour"] = static_cast<double>(g_ticks);
  state.counters["machine_hours_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TimerHourByDelay(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    power_on_with_timer_at_50_hz();
    state.ResumeTiming();
    hw::clock::delay(kHourNs);
  }
  report(state);
}
BENCHMARK(BM_TimerHourByDelay)->Unit(benchmark::kMillisecond);

void BM_TimerHourByIdle(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    power_on_with_timer_at_50_hz();
    state.ResumeTiming();
    while (hw::clock::now() < kHourNs) hw::clock::idle();
  }
  report(state);
}
BENCHMARK(BM_TimerHourByIdle)->Unit(benchmark::kMillisecond);

}  // namespace
