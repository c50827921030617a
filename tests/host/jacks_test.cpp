// What the options plug into the card's jacks, and into the output's plugs.
#include "host/jacks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hw/clock.h"
#include "hw/machine.h"
#include "hw/memory.h"
#include "hw/ports.h"
#include "hw/sblaster.h"
#include "temp_folder.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRate = 48'000;

// The frequency of a tone on `jack`, from its rising zero crossings over a
// second.
double frequency(hw::InputJack* jack) {
  if (!jack) return -1;
  std::vector<int16_t> mono(kRate);
  jack->sample(0, kRate, 1, mono);
  int rising = 0;
  for (size_t i = 1; i < mono.size(); ++i) rising += mono[i - 1] < 0 && mono[i] >= 0;
  return rising;
}

Options parsed(const std::vector<std::string>& args) {
  std::string error;
  auto options = parse_options(args, error);
  EXPECT_TRUE(options) << error;
  return options ? *options : Options{};
}

// Each option's source reaches its own jack, and its own output plug: a
// tone of its own on each shows which.
TEST(PluggedJacks, EachSourceReachesItsOwnJackAndOutputPlug) {
  Options options = parsed({"--audio=tone:2000", "--cd=tone:1000", "--mic=tone:300", "--headless"});
  PluggedJacks jacks;
  std::string error;
  ASSERT_TRUE(plug_jacks(options, jacks, error)) << error;
  EXPECT_FALSE(plug_output_jacks(options, jacks));
  hw::MachineConfig machine;
  plug_into(machine, jacks);
  struct Route {
    const char* name;
    hw::InputJack* jack;
    hw::InputJack* output;
    double hz;
  };
  const Route routes[] = {
      {"line", machine.input, machine.output_plugs.line, 2000},
      {"cd", machine.cd, machine.output_plugs.cd, 1000},
      {"mic", machine.mic, machine.output_plugs.mic, 300},
  };
  for (const Route& r : routes) {
    EXPECT_NEAR(frequency(r.jack), r.hz, 2) << r.name;
    EXPECT_NEAR(frequency(r.output), r.hz, 2) << r.name;
    EXPECT_NE(r.jack, r.output) << r.name << ": the output reads a plug of its own";
  }
}

void mixer(uint8_t reg, uint8_t value) {
  hw::outb(0x224, reg);
  hw::outb(0x225, value);
}

// Records `length` mono bytes at time constant 0xD2 (21,739 a second) into
// 0x30000 through the card's DMA, as signed samples around 0.
std::vector<int16_t> record_mono(uint16_t length) {
  uint16_t count = length - 1;
  const uint8_t dma[][2] = {{0x0A, 0x05}, {0x0C, 0}, {0x0B, 0x45}, {0x02, 0}, {0x02, 0}, {0x83, 3},
                            {0x03, static_cast<uint8_t>(count)}, {0x03, static_cast<uint8_t>(count >> 8)}};
  for (auto [port, value] : dma) hw::outb(port, value);
  for (int b : {0x40, 0xD2, 0x48, count & 0xFF, count >> 8, 0x99}) hw::outb(0x22C, static_cast<uint8_t>(b));
  hw::outb(0x0A, 0x01);
  hw::clock::delay(static_cast<hw::Nanos>(length) * 46'000 + 10'000);
  const uint8_t* bytes = hw::memory::raw() + 0x30000;
  std::vector<int16_t> samples;
  for (uint16_t i = 0; i < length; ++i) samples.push_back(static_cast<int16_t>((bytes[i] - 128) * 256));
  return samples;
}

double rising_per_second(const std::vector<int16_t>& samples, double rate) {
  int rising = 0;
  for (size_t i = 1; i < samples.size(); ++i) rising += samples[i - 1] < 0 && samples[i] >= 0;
  return rising * rate / static_cast<double>(samples.size());
}

// Through the card: the mixer's CD switches let in the --cd tone and its
// MIC switch the --mic tone, in the recording and in the output.
TEST(PluggedJacks, EachMixerRouteHearsItsOwnSource) {
  Options options = parsed({"--audio=silence", "--cd=tone:1000", "--mic=tone:300", "--headless"});
  PluggedJacks jacks;
  std::string error;
  ASSERT_TRUE(plug_jacks(options, jacks, error)) << error;
  plug_output_jacks(options, jacks);
  hw::MachineConfig machine;
  plug_into(machine, jacks);
  hw::power_on(machine);
  mixer(0x3A, 0xC0);  // the microphone at unity (it powers on at 0)
  struct Route {
    const char* name;
    uint8_t input_switches, output_switches;
    double hz;
  };
  const Route routes[] = {{"cd", 0x04, 0x06, 1000}, {"mic", 0x01, 0x01, 300}};
  for (const Route& r : routes) {
    mixer(0x3D, r.input_switches);
    mixer(0x3E, r.input_switches);
    mixer(0x3C, r.output_switches);
    EXPECT_NEAR(rising_per_second(record_mono(21'739 / 4), 21'739), r.hz, 20) << r.name << " recorded";
    std::vector<int16_t> stereo(2 * kRate / 4), left;
    hw::sblaster::output(hw::clock::now(), kRate, stereo);
    for (size_t i = 0; i < stereo.size(); i += 2) left.push_back(stereo[i]);
    EXPECT_NEAR(rising_per_second(left, kRate), r.hz, 20) << r.name << " played";
  }
}

// A FIFO on LINE is read once, by the ADC's plug: the output's plug is
// silence and opens nothing, and the ADC's plug gets every frame written.
TEST(PluggedJacks, AFifoReachesTheOutputAsSilenceAndTheRecordingWhole) {
  test_files::TempFolder folder;
  const fs::path& dir = folder.path();
  fs::path fifo = dir / "in.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Options options = parsed({"--audio=fifo:" + fifo.string() + ":48000:2:s16le", "--cd=tone:1000", "--headless"});
  PluggedJacks jacks;
  std::string error;
  ASSERT_TRUE(plug_jacks(options, jacks, error)) << error;
  int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  std::vector<int16_t> written(2 * 1000);
  for (size_t i = 0; i < written.size(); ++i) written[i] = static_cast<int16_t>(i * 13 - 9000);
  ASSERT_EQ(::write(writer, written.data(), written.size() * 2), static_cast<ssize_t>(written.size() * 2));
  ::close(writer);

  EXPECT_TRUE(plug_output_jacks(options, jacks));
  ASSERT_TRUE(jacks.line_out);
  std::vector<int16_t> out(2 * 1000, 1);
  jacks.line_out->sample(0, kRate, 2, out);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
  EXPECT_NEAR(frequency(jacks.cd_out.get()), 1000, 2);

  std::vector<int16_t> recorded(written.size());
  jacks.line->sample(0, kRate, 2, recorded);
  EXPECT_EQ(recorded, written);
  jacks = {};
}

}  // namespace
}  // namespace host
