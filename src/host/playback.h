// The card's output on the host's speakers: an SDL2 playback device fed on
// the machine's thread, in machine time, on the real clock only.
//
// At every frame the front end calls pump, which asks the card for its
// output from where the last call ended up to now, at the device's rate,
// and queues it on the device. Machine time follows the host's monotonic
// clock, the device its own crystal; libsamplerate stretches what is
// queued by at most half a percent so that the queue stays at its level,
// and after a stall only the newest part is played. So the sound lags
// machine time by the queue and the device's buffer, while the picture
// shows the block before the newest: heard and seen stay within a block
// plus the host's output buffer of each other. A device that goes away
// gives one notice; the run goes on silent.
//
// On a sound server (pulse.h) the default output is followed: when the
// user switches outputs, or the server comes back after going away, the
// device is opened again on the server's default within a second, with
// one notice line; while the server is gone it is tried once a second.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/jacks.h"
#include "host/options.h"
#include "host/pulse.h"
#include "hw/clock.h"

// libsamplerate's converter, as its header names it.
typedef struct SRC_STATE_tag SRC_STATE;

namespace host {

class Playback {
 public:
  // `device` empty: the default output. Null with `error` when it cannot
  // be opened. `buffer_frames`: the device buffer asked for.
  static constexpr uint16_t kBufferFrames = 1024;
  // A sound server holds one device buffer of the stream; with 1024 frames
  // (21 ms) a busy machine that wakes SDL's audio thread late leaves the
  // server a few milliseconds without sound now and then, with 2048 not.
  static constexpr uint16_t kServerBufferFrames = 2048;
  static std::unique_ptr<Playback> open(const std::string& device, std::string& error,
                                        uint16_t buffer_frames = kBufferFrames);
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Called by the front end at every frame, on the machine's thread.
  void pump(hw::Nanos now);
  // Follow the sound server's default output from now on.
  void follow_default_output();

  int device_rate() const { return spec_.freq; }
  // Frames waiting in SDL's queue, and the level the queue is held at.
  size_t queued_frames() const;
  size_t target_frames() const { return target_frames_; }

  // Where the pump's frames go in place of SDL's queue, and whose level it
  // reads: a stand-in with a level of its own choosing, which outlives the
  // playback. The device stays open.
  class Queue {
   public:
    virtual ~Queue() = default;
    virtual size_t frames() const = 0;
    virtual void push(const std::vector<int16_t>& stereo) = 0;
  };
  void queue_on(Queue* queue) { queue_ = queue; }

 private:
  Playback() = default;
  void lose();
  void follow(hw::Nanos now);
  bool open_device(std::string& error);
  double stretch();
  void queue(const std::vector<int16_t>& stereo);
  void queue_raw(const std::vector<int16_t>& stereo);

  bool audio_up_ = false;
  std::string device_name_;  // SDL's name; empty: the default
  uint16_t buffer_frames_ = kBufferFrames;
  uint32_t device_ = 0;  // SDL's device id; 0: none open
  // What the device was opened with: its rate and its buffer in frames.
  struct {
    int freq = 0;
    uint16_t samples = 0;
  } spec_;
  SRC_STATE* converter_ = nullptr;
  size_t target_frames_ = 0;
  double level_ = 0;           // the queue's level, smoothed
  int64_t next_frame_ = 0;     // the next frame at the device rate, counted from power-on
  std::vector<int16_t> card_;  // the card's output, stereo
  std::vector<float> in_, out_;
  std::vector<int16_t> played_;
  std::unique_ptr<PulseDefaultWatch> watch_;
  unsigned changes_seen_ = 0;
  hw::Nanos next_try_ = 0;  // machine time of the next try while the server is gone
  Queue* queue_ = nullptr;  // null: SDL's
};

// Called by main once it knows whether a window is open: the playback that
// --listen asks for, with the output's second plugs put into `jacks`, or
// null. `notice` gets a line for stderr or stays empty. False with `error`
// when --listen names a device the host does not have (the caller exits 2).
bool start_listening(const Options& options, bool window, PluggedJacks& jacks,
                     std::unique_ptr<Playback>& playback, std::string& notice, std::string& error);

// The names --listen=DEVICE takes.
std::vector<std::string> output_device_names();

// --list-audio: one line a device on standard output, "capture",
// "monitor" or "output", two spaces, the name that capture:NAME or
// --listen=DEVICE takes; a notice on standard error when there is none.
// Returns the exit code, 0.
int print_audio_devices();

}  // namespace host
