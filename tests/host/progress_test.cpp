// The progress line of long runs, and what a run's end is planned from.
#include "host/progress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/keys.h"
#include "host/run_end.h"

namespace host {
namespace {

constexpr hw::Nanos kSecond = hw::kNanosPerSecond;

TEST(Progress, LineShowsDoneTotalSpeedAndTimeLeft) {
  struct Case {
    long now_s, total_s;
    double wall_s;
    const char* line;
  };
  const Case cases[] = {
      {30, 120, 1.0, "korval:  25%  0:30 of 2:00  30.0x real time  0:03 left"},
      {3725, 7200, 3725.0, "korval:  51%  1:02:05 of 2:00:00  1.0x real time  57:55 left"},
      {120, 120, 4.0, "korval: 100%  2:00 of 2:00  30.0x real time  0:00 left"},
      {0, 60, 0.0, "korval:   0%  0:00 of 1:00  0.0x real time  ? left"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Progress::line(c.now_s * kSecond, c.total_s * kSecond, c.wall_s), c.line);
}

// What Progress writes to standard error while `body` runs.
template <typename Body>
std::string stderr_of(Body body) {
  std::fflush(stderr);
  FILE* capture = std::tmpfile();
  int saved = dup(STDERR_FILENO);
  dup2(fileno(capture), STDERR_FILENO);
  body();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  std::rewind(capture);
  for (int c; (c = std::fgetc(capture)) != EOF;) text += static_cast<char>(c);
  std::fclose(capture);
  return text;
}

// A run of unknown or no length has no line to draw, and none is drawn.
TEST(Progress, NothingWithoutALength) {
  EXPECT_EQ(stderr_of([] {
              Progress none(0, true);
              none.update(kSecond);
              none.clear();
            }),
            "");
  std::string drawn = stderr_of([] {
    Progress some(10 * kSecond, true);
    some.update(kSecond);
    some.clear();
  });
  EXPECT_NE(drawn.find("korval:  10%"), std::string::npos) << drawn;
  EXPECT_TRUE(drawn.ends_with("\r\033[K")) << drawn;
}

// Ctrl-Break is an emergency end, not the planned ESC of a script: a run
// whose keys only break still has nothing that ends it in order.
TEST(RunEnd, OnlyAPlainEscIsAPlannedEnd) {
  Options options;
  options.headless = true;
  options.keys.push_back({3 * kSecond, *key_by_name("CTRL+BREAK")});
  EXPECT_NE(endless_run_notice(options, nullptr), "");
  EXPECT_EQ(planned_run_length(options, nullptr), std::nullopt);
  options.keys.push_back({5 * kSecond, *key_by_name("ESC")});
  EXPECT_EQ(endless_run_notice(options, nullptr), "");
  EXPECT_EQ(planned_run_length(options, nullptr), 5 * kSecond);
  options.run_for = 4 * kSecond;
  EXPECT_EQ(planned_run_length(options, nullptr), 4 * kSecond);
}

}  // namespace
}  // namespace host
