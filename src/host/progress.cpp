/*
 * Draws a single status line on standard error: update limits how often, line computes the text
 * from machine and host time, and clear erases it, with drawn_ telling both whether a line is on
 * the screen.
 */
#include "host/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace host {
namespace {

constexpr auto kRedraw = std::chrono::milliseconds(250);

// m:ss, or h:mm:ss from an hour on.
std::string clock_text(double seconds) {
  // Rounded to the nearest second and never negative: 59.6 gives 1:00, 3725 gives 1:02:05.
  auto s = static_cast<long>(std::max(0.0, seconds) + 0.5);
  char text[32];
  if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

// A total of 0 turns drawing off, as line divides by it.
Progress::Progress(hw::Nanos total, bool show)
    : total_(total), show_(show && total > 0), start_(Clock::now()) {}

std::string Progress::line(hw::Nanos now, hw::Nanos total, double wall_seconds) {
  double done = static_cast<double>(std::min(now, total)) / hw::kNanosPerSecond;
  double all = static_cast<double>(total) / hw::kNanosPerSecond;
  // With 15 s of 60 s done in 5 s of host time: 25%, 3.0x, and 45 / 3 = 15 s left.
  double speed = wall_seconds > 0 ? done / wall_seconds : 0;
  std::string left = speed > 0 ? clock_text((all - done) / speed) : "?";
  char text[160];
  std::snprintf(text, sizeof text, "korval: %3d%%  %s of %s  %.1fx real time  %s left",
                static_cast<int>(100 * done / all), clock_text(done).c_str(), clock_text(all).c_str(), speed,
                left.c_str());
  return text;
}

void Progress::update(hw::Nanos now) {
  if (!show_) return;
  auto wall = Clock::now();
  // The first call draws at once, since last_ holds no time yet.
  if (drawn_ && wall - last_ < kRedraw) return;
  last_ = wall;
  drawn_ = true;
  std::string text = line(now, total_, std::chrono::duration<double>(wall - start_).count());
  std::fprintf(stderr, "\r%s\033[K", text.c_str());
  std::fflush(stderr);
}

void Progress::clear() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace host
