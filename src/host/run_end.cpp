/*
 * Works out from the options and the audio source whether and when a run ends: before the start as
 * a notice and a planned length, and during it by polling SourceEnd once a frame.
 */
#include "host/run_end.h"

#include <algorithm>

#include "host/audio.h"
#include "hw/sblaster.h"

namespace host {
namespace {

std::optional<hw::Nanos> first_esc(const Options& options) {
  // Takes the first match in list order, so it relies on the keys being sorted by time.
  for (const TimedKey& k : options.keys)
    if (k.key.code == kEsc && !k.key.ctrl_break) return k.time;
  return std::nullopt;
}

std::optional<hw::Nanos> source_end(const Options& options, const AudioSource* source) {
  if (!source || options.hold) return std::nullopt;
  return source->length();
}

}  // namespace

std::string endless_run_notice(const Options& options, const AudioSource* source) {
  bool source_ends = source && !options.hold && source->ends_by_itself();
  if (!options.headless || options.run_for || first_esc(options) || source_ends) return {};
  return "this headless run does not end by itself: stop it with Ctrl+C, or give --run-for=SECONDS "
         "or an ESC in --keys";
}

std::optional<hw::Nanos> planned_run_length(const Options& options, const AudioSource* source) {
  std::optional<hw::Nanos> length;
  // Ends that are unknown are skipped: --run-for at 30 s and an ESC at 12 s give 12 s.
  for (auto end : {source_end(options, source), options.run_for, first_esc(options)})
    if (end) length = length ? std::min(*length, *end) : *end;
  return length;
}

bool SourceEnd::reached(const AudioSource* source) {
  if (shown_) return true;
  if (!source) return false;
  if (!ended_) {
    // The block count is taken anew at each call until the end is seen, then stays fixed. Seen at
    // 10 blocks, the end counts as drawn at 12, and the call after that returns true.
    ended_ = source->ended();
    blocks_at_end_ = hw::sblaster::blocks_recorded();
    return false;
  }
  // The block with the last sample, then the one whose interrupt draws it.
  if (!drawn_) {
    drawn_ = hw::sblaster::blocks_recorded() >= blocks_at_end_ + 2;
    return false;
  }
  shown_ = true;
  return true;
}

}  // namespace host
