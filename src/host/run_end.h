// How a run ends when nobody is there to press ESC: at the end of an audio
// file, after a key wait no one can answer, or as the user was told.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/options.h"
#include "host/audio.h"

namespace host {

// Called by the front end at start: one line for standard error when a
// headless run has nothing that ends it (an endless source, no --run-for,
// no ESC in --keys), else empty.
std::string endless_run_notice(const Options& options, const AudioSource* source);

// The machine time a run will take when something ends it (the source's
// end, --run-for or a scripted ESC, whichever comes first); none when
// nothing does. For the progress line.
std::optional<hw::Nanos> planned_run_length(const Options& options, const AudioSource* source);

// Watches a finite source at every frame. The card hands the last sample
// out during a block; that block is drawn at the next block's interrupt
// (the program shows the buffer completed one interrupt earlier), and the
// frame after that shows it. From then on `reached` is true.
class SourceEnd {
 public:
  bool reached(const AudioSource* source);

 private:
  bool ended_ = false;
  uint64_t blocks_at_end_ = 0;
  bool drawn_ = false;
  bool shown_ = false;
};

}  // namespace host
