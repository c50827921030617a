// The front end's side of the machine: what the machine shows and when the
// host acts on it.
//
// Built by main from the options, registered as the machine's Host. It
// keeps one sorted list of timed host events (keys of --keys, screenshots,
// the end of --run-for) on the clock's host slot, presents frames in the
// window or as files, writes the trace, and passes the console on to the
// process's stdout and stderr in UTF-8.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/audio.h"
#include "host/exit_codes.h"
#include "host/options.h"
#include "host/picture_scale.h"
#include "host/png.h"
#include "host/progress.h"
#include "host/run_end.h"
#include "host/screen.h"
#include "host/video.h"
#include "host/window.h"
#include "hw/machine.h"
#include "hw/vga.h"

namespace host {

class Playback;

class FrontEnd : public hw::Host {
 public:
  // `window` may be null: a headless run, whose screen shows nothing.
  FrontEnd(const Options& options, std::unique_ptr<Window> window);
  ~FrontEnd() override;

  // Before power-on: opens the trace file, the frames folder and the video,
  // whose sound track hears `line`, the source plugged into LINE (or, for
  // one that can be opened again, its own instance of it). False with
  // `error` set when one cannot be made.
  bool prepare(std::string& error, AudioSource* line);
  // After power-on: puts the first host event on the clock.
  void start();
  // After the program: flushes the trace and finishes the video; tells on
  // stderr of screenshots not taken and of a trace or video not written
  // completely. False when the video could not be finished. Once only;
  // again, it returns what it did.
  bool finish();

  // Before power-on: the card's output goes to `playback` at every frame.
  void play_output(Playback* playback) { playback_ = playback; }
  // Before power-on, after prepare: another plug of the LINE's source (the
  // output's), which seeks with it.
  void seek_with(AudioSource* plug);

  void frame(hw::Nanos now) override;
  void console(int handle, std::string_view cp437) override;
  void trace(std::string_view line) override;
  void host_event(hw::Nanos due) override;
  void key_wait(hw::Nanos now) override;

  // The video being written, or null (benchmarks read its costs).
  const VideoWriter* video() const { return video_.get(); }

 private:
  enum class What { screenshot, window_shot, key, end };
  struct Due {
    hw::Nanos time;
    What what;
    size_t index;  // into the options' list of that kind
  };
  void take_screenshot(const Shot& shot);
  [[noreturn]] void end_for_a_picture(const std::string& error);
  void take_window_shot(const Shot& shot);
  void save_window_picture();
  void press(const Key& key);
  void seek(int steps);
  void show_title();
  void press_typed_keys();
  void schedule_next();
  void end_at(hw::Nanos when);
  void record_video(hw::Nanos now);

  Options options_;
  std::unique_ptr<Screen> window_;  // never null
  std::vector<Due> events_;
  size_t next_event_ = 0;
  FILE* trace_file_ = nullptr;
  bool trace_failed_ = false;
  bool ended_by_run_for_ = false;
  uint32_t frame_count_ = 0;
  hw::vga::Picture picture_;  // for files: palette indices
  FrameFiles frame_files_;    // --frames
  hw::vga::Picture window_picture_;  // for the window, brought up to date by the lines that changed
  std::unique_ptr<PictureScaler> shot_scaler_;  // for --screenshot-size
  std::vector<Key> typed_;
  Playback* playback_ = nullptr;
  std::unique_ptr<VideoWriter> video_;
  std::string video_error_told_;
  AudioSource* line_ = nullptr;
  std::string now_playing_;  // in the window's title
  std::optional<AudioSource::Place> title_place_;  // the same, in whole seconds
  std::shared_ptr<SeekPlan> seeks_ = std::make_shared<SeekPlan>();
  bool can_seek_ = false;
  bool seek_told_ = false;
  SourceEnd source_end_;
  Progress progress_{0, false};  // set up by start
  bool key_wait_told_ = false;
  bool finished_ = false;
  bool video_good_ = true;
};

}  // namespace host
