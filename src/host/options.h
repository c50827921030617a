// The command line of the front end: machine options, then the program's.
//
// `korval [MACHINE OPTIONS] [SOUND FILES] [--] [PROGRAM ARGUMENTS]`:
// arguments beginning with "--" configure the machine; words with "=" or a
// single dash, "?" and "/?", and everything after "--", are the DOS command
// line, passed on unchanged; every other word names a sound file. Options
// take their value as --opt=value or as the next argument (--opt value).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/keys.h"
#include "host/video.h"
#include "hw/machine.h"

namespace host {

struct Shot {
  hw::Nanos time = 0;
  std::string file;
};

struct Options {
  bool help = false;
  bool version = false;
  bool headless = false;
  std::optional<hw::ClockKind> clock;     // unset: real with a window, virtual headless
  std::string audio;                      // LINE; empty: auto with a window, demo headless
  std::vector<std::string> files;         // the sound files named as plain words, played in turn
  std::string cd;                         // CD; empty: unplugged
  std::string mic;                        // MIC; empty: unplugged
  std::string listen;                     // auto, on, off or a device; empty: auto
  bool list_audio = false;
  bool loop = false;
  hw::CardConfig card;
  uint32_t memory_kb = 560;
  std::vector<TimedKey> keys;             // in time order
  std::vector<Shot> screenshots;
  int screenshot_width = 0, screenshot_height = 0;  // 0: the screen's own 320 x 400 indices
  std::string frames_dir;                 // empty: no frames
  std::optional<hw::Nanos> run_for;
  std::vector<std::string> append_dirs;
  std::string trace_file;                 // empty: no trace
  std::vector<hw::ports::Range> trace_ranges;
  std::vector<hw::DriveConfig> drives;
  std::vector<std::string> program_args;  // the user's, in UTF-8
  std::vector<std::string> notices;       // for the user before the run (e.g. -h given)
  bool hold = false;                      // stay on silence at a file's end
  VideoSettings video;                    // video.file empty: no video
  // Test only (not in --help): the window as presented, read back.
  std::vector<Shot> window_shots;
};

// Whether this process is a binary of the build tree it was built in (the
// program or a test there): only such a binary falls back to the build
// tree's data and FFmpeg module, never an installed or packaged one.
bool runs_from_build_tree();

// Called by main with argv[1..]. On a bad option returns nothing and sets
// `error` to a message naming it ("--card-irq: ..."); the caller exits 2.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error);

// The text of --help: a usage line, then one line per option.
std::string help_text();
std::string version_text();
// The keys of the views, for --help and the window's F1 sheet.
std::string keys_text();

// The clock and the audio source in force once defaults are applied.
hw::ClockKind clock_of(const Options& options);
std::string audio_of(const Options& options);

// "KORVAL — " and the audio source, or the file `now_playing` when given: a
// file by its name without folders; then `position` when given.
std::string window_title(const Options& options, const std::string& now_playing = "",
                         const std::string& position = "");
// Where a file is, for the title: "1:23 / 4:50", "1:02:03 / 1:10:00", and
// without a length known "1:23".
std::string play_position(hw::Nanos at, std::optional<hw::Nanos> length);

}  // namespace host
