// The page's side of the machine: the browser's counterpart of the
// window's FrontEnd (host/front.h).
//
// It presents the picture to the page when it changed (on the virtual
// clock at most every so often in wall time, so that the machine runs as
// fast as it can), takes the page's keys and dropped files once a frame,
// plays the card's output into the page's speaker ring, runs the timed
// events of the options (keys, screenshots for the tests, --run-for), and
// passes the console on in UTF-8.
#pragma once

#include <vector>

#include "host/audio.h"
#include "host/exit_codes.h"
#include "host/options.h"
#include "host/run_end.h"
#include "hw/machine.h"
#include "hw/vga.h"

namespace web {

class Front : public hw::Host {
 public:
  // `line`: the LINE jack's source, whose end ends the run. `listen`: the
  // card's output goes to the page's speakers.
  Front(const host::Options& options, const host::AudioSource* line, bool listen);

  // After power-on: puts the first timed event on the clock.
  void start();

  void frame(hw::Nanos now) override;
  void console(int handle, std::string_view cp437) override;
  void host_event(hw::Nanos due) override;

 private:
  enum class What { screenshot, key, end };
  struct Due {
    hw::Nanos time;
    What what;
    size_t index;
  };
  void schedule_next();
  void present();
  void play_output(hw::Nanos now);
  void take_page_keys();

  host::Options options_;
  const host::AudioSource* line_;
  bool listen_;
  std::vector<Due> events_;
  size_t next_event_ = 0;
  hw::vga::Picture shown_;    // brought up to date by the lines that changed
  hw::vga::Picture shot_;
  double last_post_ms_ = -1e9;
  unsigned frames_unlooked_ = 0;
  int64_t next_out_frame_ = -1;
  std::vector<int16_t> out_pcm_;
  std::vector<float> out_float_;
  host::SourceEnd source_end_;
};

}  // namespace web
