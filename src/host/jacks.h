// What the options plug into the card's LINE, CD and MIC jacks.
//
// LINE takes --audio (or --line), CD --cd and MIC --mic, each any source
// that make_audio_source knows; a jack without an option stays unplugged
// and silent. When the card's output is played, each plugged jack gets a
// second plug of the same source for the output path, which reads it at
// the playback rate while the ADC reads it at the block's (sblaster.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/audio.h"
#include "host/options.h"
#include "hw/jack.h"
#include "hw/machine.h"

namespace host {

struct PluggedJacks {
  std::unique_ptr<AudioSource> line, cd, mic;              // the ADC's
  std::unique_ptr<AudioSource> line_out, cd_out, mic_out;  // the output's
  std::vector<std::string> notices;                          // one line each, for stderr
};

// Called by main before power-on. False with `error` set when a source is
// malformed or cannot be opened, or when two jacks would read one pipe or
// FIFO (the caller exits 2).
bool plug_jacks(const Options& options, PluggedJacks& jacks, std::string& error);

// Called when the output is to be played: the second plugs. A source that
// cannot be opened twice leaves its output reading the ADC's plug; raw
// samples from a FIFO or standard input, which a second reader would take
// from the first, reach the ADC only. True when some jack is left out so.
bool plug_output_jacks(const Options& options, PluggedJacks& jacks);

// The source of LINE: --audio, or the list of files named as plain words.
// Null with a message as make_audio_source.
std::unique_ptr<AudioSource> make_line_source(const Options& options, std::string& error_or_notice);

// Called by main: the jacks into the machine's configuration.
void plug_into(hw::MachineConfig& machine, const PluggedJacks& jacks);

// The source names of the plugged jacks, LINE first.
std::vector<std::string> plugged_sources(const Options& options);

// Whether a recording device of the host is plugged into any jack.
bool any_device_source(const Options& options);

}  // namespace host
