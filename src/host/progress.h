// The progress line of long work: a finite run that writes frames or a
// video shows, on a terminal, how far it has come.
//
// One line on standard error, rewritten in place a few times a second:
// the part of the run done, machine time, speed as a multiple of real
// time, and the time left at that speed. Cleared when the run ends.
// Nothing at all when standard error is not a terminal, so logs and pipes
// stay clean.
#pragma once

#include <chrono>
#include <string>

#include "hw/clock.h"

namespace host {

class Progress {
 public:
  // `total`: the machine time the run will take; `show`: whether to draw.
  Progress(hw::Nanos total, bool show);
  // Called at every frame; draws at most a few times a second.
  void update(hw::Nanos now);
  // At the end: takes the line away.
  void clear();

  // The line's text for machine time `now` after `wall_seconds` of host
  // time (without the terminal's control bytes).
  static std::string line(hw::Nanos now, hw::Nanos total, double wall_seconds);

 private:
  using Clock = std::chrono::steady_clock;
  hw::Nanos total_;
  bool show_;
  bool drawn_ = false;
  Clock::time_point start_;
  Clock::time_point last_{};
};

}  // namespace host
