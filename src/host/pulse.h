// The desktop's sound server through libpulse: PulseAudio, and PipeWire,
// whose pulse server speaks the same protocol.
//
// SDL names a server's devices by their descriptions, which need not be
// unique (two null outputs are both "Null Output"), and it cannot say which
// recording device is the default output's monitor. The server's own names
// can: its default output ("speakers") and that output's monitor
// ("speakers.monitor"). So what the host plays is recorded through libpulse
// whenever a server answers, and SDL records only where none does (ALSA
// alone, or PipeWire without its pulse server).
//
// No call here starts a server (the connections never autospawn), and a
// server that does not answer within two seconds counts as none.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "host/audio.h"
#include "host/live_queue.h"

struct pa_context;
struct pa_mainloop;
struct pa_mainloop_api;
struct pa_stream;
struct pa_time_event;
struct pollfd;

namespace host {

struct PulseDevice {
  std::string name;         // the server's name: what capture:NAME and --listen=NAME take
  std::string description;  // what desktops show
  bool is_monitor = false;  // a source that records an output
};

struct PulseServer {
  std::string default_sink, default_source;
  std::string default_monitor;  // the default sink's monitor source, or empty
  std::vector<PulseDevice> sources, sinks;
};

// One question to the server: its defaults and devices. False when no
// server answers.
bool ask_pulse_server(PulseServer& server);

// The devices among `devices` that `wanted` names, by name or description
// (matching_names in audio.h): their server names.
std::vector<std::string> pulse_matches(const std::vector<PulseDevice>& devices, const std::string& wanted);

// Whether live sound goes through the server when one answers: yes unless
// SDL_AUDIODRIVER names a driver that does not reach one (SDL's file or
// dummy driver, JACK, OSS), which the user or a test chose over it.
bool sound_server_wanted();

// auto, monitor, capture and capture:NAME through `server`, as
// make_audio_source (audio.h) makes them; null with the error in `message`.
std::unique_ptr<AudioSource> pulse_source(const PulseServer& server, const std::string& source,
                                            std::string& message);

// A recording stream from the server into a LiveQueue, kept up on a thread
// of its own:
// - following the default output, it records that output's monitor and
//   moves to the new one within a second of the user switching outputs;
// - with a source named, it records that one;
// - with neither, the server's default source.
// A server that goes away gives one notice; the card hears silence, and
// the source connects again, one try a second, until the server is back.
// Where nothing on the machine needs its exact time, the machine's idle
// waits may keep it up instead of its thread (serve_in_machine_waits).
class PulseCapture : public AudioSource {
 public:
  enum class Target { default_monitor, named, default_source };
  PulseCapture(Target target, std::string source);
  ~PulseCapture() override;
  PulseCapture(const PulseCapture&) = delete;
  PulseCapture& operator=(const PulseCapture&) = delete;
  void sample(hw::Nanos start, uint32_t frames_per_second, int channels,
              std::span<int16_t> out) override;
  // The thread ends, and each wait runs the connection until `until` or a
  // delivery. A block the card ends within a buffer's time after a
  // delivery has all its sound by then (the queue lags the input by a
  // buffer and its margin), so the wait lets the machine's events up to
  // there run at once.
  bool serve_in_machine_waits() override;
  int64_t wait(int64_t until) override;

  // The stream records at its source's own rate, so that the server does
  // not resample for us (and the card's rate is then often a simple
  // ratio of it); kRate is only what is asked before that rate is known.
  // The buffer keeps its time, 1024 frames at kRate, at any rate.
  static constexpr int kRate = 48'000;
  static constexpr size_t kBufferFrames = 1024;
  static size_t buffer_frames(int rate) { return kBufferFrames * static_cast<size_t>(rate) / kRate; }

 private:
  void run();
  void end_thread();
  static void on_tick(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
  void tick();
  void ask_defaults();
  void connect();
  void drop_connection();
  void record(const std::string& source, uint32_t rate);
  void drop_stream();
  void lose(const std::string& why, bool server);
  static void on_context_state(pa_context*, void* self);
  static void on_stream_state(pa_stream*, void* self);
  static void on_read(pa_stream*, size_t bytes, void* self);
  void take_rate(pa_stream* s);
  static int poll_until(::pollfd* fds, unsigned long count, int timeout_ms, void* self);

  Target target_;
  std::string fixed_;  // the named source
  LiveQueue queue_;
  std::atomic<bool> stop_{false};
  // The loop's thread only, after the constructor.
  pa_mainloop* loop_ = nullptr;
  pa_time_event* timer_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::string recording_;        // the source of stream_
  uint32_t asked_rate_ = kRate;  // the rate stream_ was asked for
  uint32_t queue_rate_ = kRate;  // the device rate the queue takes
  std::string defaults_sink_;    // the default output last seen
  bool asking_ = false;          // a question about the defaults is on its way
  int64_t asked_at_ = 0;         // since when, in microseconds of the steady clock
  bool ask_again_ = false;       // the defaults changed while a question was on its way
  bool silent_ = false;          // lost, the notice given; a stream ready again ends it
  bool server_lost_ = false;     // what was lost: the server, or only the stream
  // Kept up by the machine's waits: where the current one ends, and how
  // far the newest delivery lets the machine run (steady-clock ns).
  bool in_machine_waits_ = false;
  int64_t wait_until_ = 0;
  int64_t reach_ = -1;
  std::thread thread_;
};

// The server's default output, asked once a second on a thread of its own,
// for the card's output to follow it. changes() counts the times the
// default output changed; server_up() says whether the last question had
// an answer.
class PulseDefaultWatch {
 public:
  PulseDefaultWatch();
  ~PulseDefaultWatch();
  PulseDefaultWatch(const PulseDefaultWatch&) = delete;
  PulseDefaultWatch& operator=(const PulseDefaultWatch&) = delete;
  unsigned changes() const { return changes_.load(); }
  bool server_up() const { return up_.load(); }
  std::string default_sink() const;

 private:
  void run();
  std::atomic<bool> stop_{false};
  std::atomic<unsigned> changes_{0};
  std::atomic<bool> up_{false};
  mutable std::mutex lock_;
  std::string sink_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace host
