// DOS's console: key input (08h, 0Bh) and standard output on the text screen.
#include <gtest/gtest.h>

#include "hw/bios.h"
#include "hw/clock.h"
#include "hw/dos.h"
#include "hw/keyboard.h"
#include "hw/machine.h"
#include "hw/vga.h"

namespace {

constexpr uint16_t kEnter = 0x1C0D;
constexpr uint16_t kF1 = 0x3B00;
constexpr uint16_t kGreyUp = 0x48E0;
constexpr uint16_t kAlpha = 0x00E0;  // the character 0xE0, typed with Alt and digits

class DosConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    hw::power_on({});
    // Should a key never arrive, end the wait instead of hanging the test.
    hw::clock::set_handler(hw::Event::host, [](hw::Nanos) { throw hw::PowerOff{124}; });
    hw::clock::schedule(hw::Event::host, 10 * hw::kNanosPerSecond);
  }
  // Presses a key and lets the keyboard interrupt put it into the buffer.
  void press(uint16_t code) {
    hw::keyboard::press(code);
    hw::clock::delay(1'000'000);
  }
};

TEST_F(DosConsole, GetchSplitsExtendedKeys) {
  const std::pair<uint16_t, std::vector<uint8_t>> cases[] = {
      {kEnter, {13}},
      {kF1, {0, 0x3B}},
      {kGreyUp, {0, 0x48}},
      {kAlpha, {0xE0}},
  };
  for (const auto& [key, bytes] : cases) {
    press(key);
    for (uint8_t b : bytes) EXPECT_EQ(hw::dos_getch(), b) << std::hex << key;
  }
}

TEST_F(DosConsole, KbhitSeesTheSecondByteOfAnExtendedKey) {
  EXPECT_FALSE(hw::dos_kbhit());
  press(kF1);
  EXPECT_TRUE(hw::dos_kbhit());
  EXPECT_EQ(hw::dos_getch(), 0);
  EXPECT_TRUE(hw::dos_kbhit());
  EXPECT_EQ(hw::dos_getch(), 0x3B);
  EXPECT_FALSE(hw::dos_kbhit());
}

TEST_F(DosConsole, KbhitWithoutKeyWaitsForTheNextEvent) {
  hw::Nanos before = hw::clock::now();
  hw::clock::set_handler(hw::Event::host, [](hw::Nanos) {});
  hw::clock::schedule(hw::Event::host, before + 5'000'000);
  // A polling loop is an idle wait: it reaches the event, never spins in place.
  while (hw::clock::now() < before + 5'000'000) ASSERT_FALSE(hw::dos_kbhit());
}

TEST_F(DosConsole, GetchWaitsUntilAKeyArrives) {
  hw::clock::set_handler(hw::Event::host, [](hw::Nanos) { hw::keyboard::press(kEnter); });
  hw::clock::schedule(hw::Event::host, hw::kNanosPerSecond);
  EXPECT_EQ(hw::dos_getch(), 13);
  EXPECT_GE(hw::clock::now(), hw::kNanosPerSecond);
}

TEST_F(DosConsole, LineEndsOnTheTextScreenAreCrLf) {
  uint8_t column, row;
  hw::bios_get_cursor(&column, &row);
  EXPECT_EQ(hw::dos_write(1, "AB\nC", 4), 4);
  EXPECT_EQ(hw::vga::text_cell(row * 80 + column) & 0xFF, 'A');
  EXPECT_EQ(hw::vga::text_cell(row * 80 + column + 1) & 0xFF, 'B');
  EXPECT_EQ(hw::vga::text_cell((row + 1) * 80) & 0xFF, 'C');
  uint8_t end_column, end_row;
  hw::bios_get_cursor(&end_column, &end_row);
  EXPECT_EQ(end_column, 1);
  EXPECT_EQ(end_row, row + 1);
}

TEST_F(DosConsole, NothingReachesAGraphicsScreen) {
  hw::bios_set_mode(0x13);
  uint8_t column, row;
  hw::bios_get_cursor(&column, &row);
  hw::dos_write(1, "AB\n", 3);
  uint8_t end_column, end_row;
  hw::bios_get_cursor(&end_column, &end_row);
  EXPECT_EQ(end_column, column);
  EXPECT_EQ(end_row, row);
}

}  // namespace
