// on_tick: colour steps, the random colour and the automatic switch.
#include "views_fixture.h"

#include "program/random.h"

namespace views_test {
namespace {

using korval::settings;

// Calls on_tick directly, without a timer, and checks what it does to the trace colour, the
// palette and the display mode. Three counters drive it, for colour steps, the random colour and
// the mode switch; each is set to 0 before a test. A counter that has reached its limit when a
// tick begins starts again and already counts that tick, so it reads 1 afterwards. The first event
// after 0 therefore takes one tick more than the later ones.
class TickTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    korval::cycle_ticks = 0;
    korval::cycle_step_red = korval::cycle_step_green = korval::cycle_step_blue = 1;
    korval::random_ticks = 0;
    korval::switch_ticks = 0;
  }
  static void ticks(int n) {
    for (int i = 0; i < n; ++i) korval::on_tick();
  }
  // The red component after each of `steps` colour steps.
  static std::vector<int> red_steps(int steps) {
    std::vector<int> reds;
    for (int i = 0; i < steps; ++i) {
      // One step per pass, provided that the counter stands at 1 on entry, as it does right after
      // a step.
      ticks(25);
      reds.push_back(korval::settings.trace_red);
      // The setting can lie above 63, but the palette gets its low six bits: 99 arrives as 35.
      EXPECT_EQ(hw::vga::dac(7, 0), korval::settings.trace_red & 63);
    }
    return reds;
  }
};

TEST_F(TickTest, ColourStepsTurnAtTheEndsOfTheRange) {
  settings.colour_cycle = 1;
  // The direction turns before the step is taken: 0 with step -1 goes to 1, and 100, beyond the
  // range, comes down to 99.
  const struct {
    int16_t red, step;
    std::vector<int> reds;
  } cases[] = {
      {62, 1, {63, 62, 61}},
      {0, -1, {1, 2, 3}},
      {100, 1, {99, 98, 97}},
      {1, -1, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    settings.trace_red = c.red;
    korval::cycle_step_red = c.step;
    // At the limit already, so the very next tick steps.
    korval::cycle_ticks = 25;
    korval::on_tick();
    std::vector<int> reds = {settings.trace_red};
    std::vector<int> more = red_steps(2);
    reds.insert(reds.end(), more.begin(), more.end());
    EXPECT_EQ(reds, c.reds) << c.red;
  }
}

TEST_F(TickTest, OneStepEveryHalfSecond) {
  settings.colour_cycle = 1;
  settings.trace_green = 10;
  ticks(25);
  EXPECT_EQ(settings.trace_green, 10);
  ticks(1);
  EXPECT_EQ(settings.trace_green, 11);
  ticks(24);
  EXPECT_EQ(settings.trace_green, 11);
  ticks(1);
  EXPECT_EQ(settings.trace_green, 12);
}

// The counter stops at 32,767: cycling switched on after eleven minutes
// off steps at the next tick.
TEST_F(TickTest, CycleCounterStopsInsteadOfWrapping) {
  ticks(40000);
  EXPECT_EQ(korval::cycle_ticks, 32767);
  EXPECT_EQ(hw::vga::dac(7, 0), 42);  // cycling off: the palette is untouched
  settings.colour_cycle = 1;
  settings.trace_red = 20;
  korval::on_tick();
  EXPECT_EQ(settings.trace_red, 21);
  EXPECT_EQ(hw::vga::dac(7, 0), 21);
}

TEST_F(TickTest, RandomColourEveryThirtySecondsOnlyWhileCycling) {
  settings.trace_red = 5;
  ticks(1501);
  EXPECT_EQ(settings.trace_red, 5);
  // The period ran out on tick 1501 and the counter restarted, though with cycling off no colour
  // was drawn.
  EXPECT_EQ(korval::random_ticks, 1);

  korval::random_seed(1234);
  // Draws the three numbers in the order red, green, blue, then seeds again so that on_tick gets
  // the same ones. Any other draw in between would shift them.
  int16_t r = korval::random_next(), g = korval::random_next(), b = korval::random_next();
  korval::random_seed(1234);
  settings.colour_cycle = 1;
  korval::cycle_ticks = -30000;  // no colour step in between
  // The counter stands at 1 from the ticks above, so 1500 more are enough.
  ticks(1500);
  // Scales 0..32767 to 0..63: 16384 gives 32.
  EXPECT_EQ(settings.trace_red, r * 64 / 32768);
  EXPECT_EQ(settings.trace_green, g * 64 / 32768);
  EXPECT_EQ(settings.trace_blue, b * 64 / 32768);
  EXPECT_EQ(korval::random_ticks, 1);
}

TEST_F(TickTest, SwitchCyclesThroughThreeModesEverySwitchSeconds) {
  settings.switch_seconds = 10;
  settings.fft_points = 256;
  ticks(500);
  EXPECT_EQ(settings.display_mode, korval::MODE_OSZILOSKOP);
  // A mark that survives only if the switch on the next tick does not rebuild the screen.
  korval::put_pixel(1, 1, 9);
  ticks(1);
  EXPECT_EQ(settings.display_mode, korval::MODE_SPECTRUMANALYSER);
  EXPECT_EQ(korval::capture_buffers[0].size, 1088);
  EXPECT_EQ(pixel(1, 1), 0);  // the screen was rebuilt
  ticks(500);
  EXPECT_EQ(settings.display_mode, korval::MODE_3DSPECT);
  EXPECT_EQ(korval::curve_step, 2);
  ticks(500);
  EXPECT_EQ(settings.display_mode, korval::MODE_OSZILOSKOP);
  EXPECT_EQ(korval::capture_buffers[0].size, 512);
}

TEST_F(TickTest, ModesOutsideTheCycleStayButTheCounterRestarts) {
  settings.switch_seconds = 10;
  for (auto mode : {korval::MODE_PANEL, korval::MODE_HAUPT, korval::MODE_3DSPECTOGRAPH}) {
    settings.display_mode = mode;
    // SetUp runs once for the whole test, so each mode needs its counter and its mark set anew.
    korval::switch_ticks = 0;
    korval::put_pixel(1, 1, 9);
    ticks(501);
    EXPECT_EQ(settings.display_mode, mode);
    EXPECT_EQ(korval::switch_ticks, 1);
    EXPECT_EQ(pixel(1, 1), 9);
  }
}

TEST_F(TickTest, NoSwitchWithoutSwitchSeconds) {
  ticks(3000);
  EXPECT_EQ(settings.display_mode, korval::MODE_OSZILOSKOP);
  // Without a period nothing restarts the counter: it simply keeps counting.
  EXPECT_EQ(korval::switch_ticks, 3000);
}

}  // namespace
}  // namespace views_test
