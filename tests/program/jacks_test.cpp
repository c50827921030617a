// Two jacks at once: what the recording mixer's switches let into the
// ADC is what the spectrum shows.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "display/fft.h"
#include "hw/ports.h"
#include "hw/sblaster.h"
#include "program/startup_machine.h"

namespace startup_test {
namespace {

using korval::settings;

struct ToneJack : hw::InputJack {
  double hz = 0;
  void sample(hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out) override {
    for (size_t i = 0; i < out.size(); ++i) {
      double t = static_cast<double>(start) / hw::kNanosPerSecond + static_cast<double>(i / channels) / rate;
      out[i] = static_cast<int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * hz * t)));
    }
  }
};

constexpr int16_t kPoints = 512;
constexpr int kLineBin = 24, kMicBin = 100;

std::vector<float> g_spectrum;
void take_spectrum() {
  korval::fft_prepare_input(0);
  korval::fft_spectrum(0, kPoints);
  g_spectrum.assign(korval::fft_real[0], korval::fft_real[0] + kPoints / 2);
}

class Jacks : public MachineTest {
 protected:
  ToneJack line, mic;

  // The last spectrum of a mono recording with a tone on LINE and another
  // on MIC (the mic at unity), after `switches` go to register 0x3D.
  std::vector<float> record_with_input_switches(uint8_t switches) {
    config.input = &line;
    config.mic = &mic;
    power_on();
    settings.sb_port = 0x220, settings.sb_irq = 5, settings.sb_dma = 1;
    settings.fft_points = kPoints;
    EXPECT_EQ(korval::sb_init(0, 0, 0), korval::SB_OK);
    for (auto& b : korval::capture_buffers) b.size = 2 * kPoints;  // the FFT takes every other byte
    for (auto [reg, value] : {std::pair<uint8_t, uint8_t>{0x3A, 0xC0}, {0x3D, switches}}) {
      hw::outb(0x224, reg);
      hw::outb(0x225, value);
    }
    g_spectrum.clear();
    korval::set_block_handler(take_spectrum);
    korval::capture_stop = 0;
    korval::transfer_mode = korval::TRANSFER_RECORD;
    EXPECT_EQ(korval::start_transfer(korval::transfer_mode), 0);
    // Bin-centred tones at the FFT's rate, half the card's: no leakage.
    double bin_hz = hw::sblaster::byte_rate() / (2.0 * kPoints);
    line.hz = kLineBin * bin_hz;
    mic.hz = kMicBin * bin_hz;
    hw::clock::delay(hw::kNanosPerSecond / 5);
    korval::capture_stop = 1;
    return g_spectrum;
  }
};

// Peaks stand far above every other bin but DC.
bool peak(const std::vector<float>& spectrum, int bin) {
  float others = 0;
  for (int k = 1; k < static_cast<int>(spectrum.size()); ++k)
    if (k != kLineBin && k != kMicBin) others = std::max(others, spectrum[k]);
  return spectrum[bin] > 20 * others;
}

TEST_F(Jacks, LineAndMicBothRecordedWithBothSwitchesOn) {
  auto spectrum = record_with_input_switches(0x11);  // line L and mic
  ASSERT_FALSE(spectrum.empty());
  EXPECT_TRUE(peak(spectrum, kLineBin));
  EXPECT_TRUE(peak(spectrum, kMicBin));
}

TEST_F(Jacks, MicSwitchOffLeavesOnlyTheLine) {
  auto spectrum = record_with_input_switches(0x10);  // line L only
  ASSERT_FALSE(spectrum.empty());
  EXPECT_TRUE(peak(spectrum, kLineBin));
  EXPECT_LT(spectrum[kMicBin], spectrum[kLineBin] / 100);
}

}  // namespace
}  // namespace startup_test
