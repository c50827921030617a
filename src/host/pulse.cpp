/*
 * Asks a PulseAudio server what it offers, turns the user's choice of source into a recording, and
 * keeps that recording going while the server or its defaults change. ask_pulse_server opens a
 * short connection of its own, and pulse_source decides from its answer. PulseCapture drives one
 * libpulse main loop, on its own thread or, after serve_in_machine_waits, inside wait on the
 * caller's; a one-second timer restores what is missing, and on_read moves samples into queue_.
 * PulseDefaultWatch repeats the short question on a thread and counts changes of the default
 * output under a lock.
 */
#include "host/pulse.h"

#include <poll.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host/audio.h"
#include "host/synth_sources.h"

namespace host {
namespace {

// A server that has not answered in this time counts as none.
constexpr int64_t kAnswerMicros = 2'000'000;
// The sound server is asked about its defaults and, while it is gone,
// tried again at this period.
constexpr int64_t kTickMicros = 1'000'000;
// For this long an unanswered question about the defaults holds back the next one in ask_defaults.
constexpr int64_t kGiveUpMicros = 3'000'000;
constexpr char kApplication[] = "KORVAL";
// The streams that have lost their server and not got it back.
std::atomic<int> silent_captures{0};

// The steady clock, so that setting the host's time neither stretches nor cuts a deadline.
int64_t now_micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void notice(const std::string& line) {
  std::fprintf(stderr, "korval: audio: %s\n", line.c_str());
  std::fflush(stderr);
}

// ---- one question -----------------------------------------------------------

struct Question {
  // Belongs to the caller of ask_pulse_server; the callbacks fill it in place.
  PulseServer* server;
  std::vector<std::pair<std::string, std::string>> monitors;  // sink, its monitor
  // Replies still due. Each request takes one off, at its single answer or at the end of its list.
  int pending = 0;
  // Set when a request could not be sent; the whole answer then counts as none.
  bool failed = false;
};

// A name the server does not have may come as a null pointer, from which a std::string must not be
// built.
std::string text(const char* s) { return s ? s : ""; }

void on_server_info(pa_context*, const pa_server_info* info, void* data) {
  auto* q = static_cast<Question*>(data);
  if (info) {
    q->server->default_sink = text(info->default_sink_name);
    q->server->default_source = text(info->default_source_name);
  }
  // Counted down without an info as well, or the loop would wait out its deadline.
  --q->pending;
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* q = static_cast<Question*>(data);
  // A list comes as one call an entry and a last one with eol set and no entry to read; a negative
  // eol, an error, ends it too.
  if (eol) {
    --q->pending;
    return;
  }
  // Only an output's monitor carries a sink index here. pulse_source uses the flag to tell real
  // inputs from monitors.
  q->server->sources.push_back(
      {text(info->name), text(info->description), info->monitor_of_sink != PA_INVALID_INDEX});
}

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* data) {
  auto* q = static_cast<Question*>(data);
  if (eol) {
    --q->pending;
    return;
  }
  q->server->sinks.push_back({text(info->name), text(info->description)});
  // The server info names the default sink but not its monitor, so each pair is kept and matched
  // once all replies are in.
  q->monitors.emplace_back(text(info->name), text(info->monitor_source_name));
}

}  // namespace

// Runs a private main loop on the calling thread until all replies are in, the connection fails or
// about two seconds have passed. On false `server` is empty, not half filled.
bool ask_pulse_server(PulseServer& server) {
  server = PulseServer{};
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return false;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), kApplication);
  Question q{&server, {}};
  bool asked = false, answered = false;
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    int64_t deadline = now_micros() + kAnswerMicros;
    while (now_micros() < deadline) {
      pa_context_state_t state = pa_context_get_state(context);
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      // Requests need a ready connection; `asked` keeps later rounds from sending them again.
      if (state == PA_CONTEXT_READY && !asked) {
        asked = true;
        // Set before sending, then lowered for each request that gave no operation, since no
        // callback will come for it: after one such failure the loop waits for 2.
        q.pending = 3;
        for (pa_operation* o : {pa_context_get_server_info(context, on_server_info, &q),
                                pa_context_get_source_info_list(context, on_source, &q),
                                pa_context_get_sink_info_list(context, on_sink, &q)}) {
          // Releasing the handle does not cancel the request; its callback still comes.
          if (o) pa_operation_unref(o);
          else --q.pending, q.failed = true;
        }
      }
      if (asked && q.pending == 0) {
        answered = !q.failed;
        break;
      }
      // In microseconds, at most 0.1 s a round: with 30 ms left it is 30,000, past the deadline 0.
      auto wait = static_cast<int>(std::clamp<int64_t>(deadline - now_micros(), 0, 100'000));
      if (pa_mainloop_prepare(loop, wait) < 0 ||
          pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
        break;
    }
    // Disconnecting cancels the requests still open, so no callback comes later with a pointer to
    // q, which lives on this stack.
    pa_context_disconnect(context);
  }
  if (context) pa_context_unref(context);
  pa_mainloop_free(loop);
  if (!answered) {
    server = PulseServer{};
    return false;
  }
  for (const auto& [sink, monitor] : q.monitors)
    if (sink == server.default_sink) server.default_monitor = monitor;
  return true;
}

// Names are tried first, and exactly one hit settles it. Otherwise the devices whose descriptions
// fit are added, each name once. The result holds device names, not descriptions, and two devices
// sharing a fitting description both come out, so the caller sees that the choice is ambiguous.
std::vector<std::string> pulse_matches(const std::vector<PulseDevice>& devices, const std::string& wanted) {
  std::vector<std::string> names, descriptions;
  for (const auto& d : devices) names.push_back(d.name), descriptions.push_back(d.description);
  auto by_name = matching_names(names, wanted);
  if (by_name.size() == 1) return by_name;
  std::vector<std::string> found = by_name;
  for (const auto& description : matching_names(descriptions, wanted))
    for (const auto& d : devices)
      if (d.description == description && std::find(found.begin(), found.end(), d.name) == found.end())
        found.push_back(d.name);
  return found;
}

// An unset and an empty variable mean the same, no driver forced; a driver outside the list, such
// as "dummy", gives false.
bool sound_server_wanted() {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  std::string d = driver ? driver : "";
  return d.empty() || d == "pulseaudio" || d == "pipewire" || d == "alsa";
}

// With a null result `message` is the error, otherwise a notice or empty. A string other than
// "capture", "capture:NAME" or "monitor" takes the automatic path: the default output's monitor,
// else the default input, else the demo signal. A named device or a monitor asked for outright has
// no such fallback.
std::unique_ptr<AudioSource> pulse_source(const PulseServer& server, const std::string& source,
                                            std::string& message) {
  using Target = PulseCapture::Target;
  message.clear();
  if (source == "capture") return std::make_unique<PulseCapture>(Target::default_source, "");
  if (source.starts_with("capture:")) {
    std::string wanted = source.substr(8);
    if (wanted.empty()) {
      message = "bad audio source 'capture:': no device name after the colon";
      return nullptr;
    }
    auto matches = pulse_matches(server.sources, wanted);
    // The server's own name goes on, not `wanted`, which may have fitted only a description.
    if (matches.size() == 1) return std::make_unique<PulseCapture>(Target::named, matches[0]);
    message = (matches.empty() ? "no recording device named '" : "more than one recording device matches '") +
              wanted + "'; the recording devices are:";
    for (const auto& d : server.sources) message += " '" + d.name + "' (" + d.description + ")";
    if (server.sources.empty()) message += " (none)";
    return nullptr;
  }
  bool monitor_only = source == "monitor";
  if (!server.default_monitor.empty()) {
    if (!monitor_only)
      message = "audio: recording what the host plays (" + server.default_monitor +
                ", the monitor of the default output '" + server.default_sink + "', followed when it changes)";
    // No name is passed: the capture looks up the monitor itself, again at each change, so
    // default_monitor only shows here that there is one.
    return std::make_unique<PulseCapture>(Target::default_monitor, "");
  }
  if (monitor_only) {
    message = "audio: no monitor of the default output (the sound server has no default output)";
    return nullptr;
  }
  bool any_input = std::any_of(server.sources.begin(), server.sources.end(),
                               [](const PulseDevice& d) { return !d.is_monitor; });
  if (!any_input) {
    message = "audio: no monitor of the default output and no recording device; playing the built-in demo signal";
    return std::make_unique<DemoSource>();
  }
  message = "audio: no monitor of the default output; recording the default input device";
  return std::make_unique<PulseCapture>(Target::default_source, "");
}

// ---- the recording stream ---------------------------------------------------

PulseCapture::PulseCapture(Target target, std::string source)
    : target_(target), fixed_(std::move(source)), queue_(kRate, kBufferFrames) {
  loop_ = pa_mainloop_new();
  pa_mainloop_api* api = pa_mainloop_get_api(loop_);
  timeval at{};
  // Due at once, so the first connection is tried as soon as the loop runs.
  timer_ = api->time_new(api, pa_timeval_add(pa_gettimeofday(&at), 0), on_tick, this);
  // Started last, as the thread uses loop_ and its timer from its first moment.
  thread_ = std::thread([this] { run(); });
}

PulseCapture::~PulseCapture() {
  // The thread ends first, because a plain pa_mainloop has no lock and the rest is taken apart
  // from here. The connection goes before the loop it runs on.
  end_thread();
  // A capture destroyed while silent leaves the shared count; otherwise the count could not reach
  // 0 again and no return would be told.
  if (silent_) --silent_captures;
  drop_connection();
  pa_mainloop_get_api(loop_)->time_free(timer_);
  pa_mainloop_free(loop_);
}

void PulseCapture::run() {
  // Blocks until there is something to do; the wakeup in end_thread makes it look at stop_ again.
  while (!stop_)
    if (pa_mainloop_iterate(loop_, 1, nullptr) < 0) break;
}

void PulseCapture::sample(hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out) {
  queue_.sample(start, rate, channels, out);
}

void PulseCapture::end_thread() {
  if (!thread_.joinable()) return;
  // Set before the wakeup, so that the woken loop finds it and does not go back to sleep.
  stop_ = true;
  pa_mainloop_wakeup(loop_);
  thread_.join();
  stop_ = false;
}

bool PulseCapture::serve_in_machine_waits() {
  // The thread must be gone before the poll function is changed, as both use loop_. A connection
  // and stream already up carry over and are served by wait from then on.
  end_thread();
  pa_mainloop_set_poll_func(loop_, poll_until, this);
  in_machine_waits_ = true;
  return true;
}

// One round of the connection: its timers, and whatever the server sent.
int64_t PulseCapture::wait(int64_t until) {
  // In nanoseconds of the steady clock; poll_until picks it up from here, as the loop hands it
  // only its own timeout.
  wait_until_ = until;
  if (pa_mainloop_prepare(loop_, -1) < 0 || pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0) {
    // A loop that cannot run (it never quits by itself) must not spin.
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(until)));
  }
  // Set by on_read at a delivery; a round that served only a timer or an event returns the earlier
  // value.
  return reach_;
}

// The loop's own timeout (its one-second timer) or the machine's, whichever
// comes first, to the nanosecond.
int PulseCapture::poll_until(pollfd* fds, unsigned long count, int timeout_ms, void* data) {
  auto* self = static_cast<PulseCapture*>(data);
  int64_t now = steady_nanos();
  int64_t end = self->wait_until_;
  // A negative timeout means the loop sets no limit. With 1000 ms from the loop and a machine
  // deadline 3 ms ahead, the wait is 3 ms; a deadline already past gives 0, a look without
  // sleeping.
  if (timeout_ms >= 0) end = std::min(end, now + int64_t{timeout_ms} * 1'000'000);
  int64_t left = std::max<int64_t>(end - now, 0);
  timespec span{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
  return ppoll(fds, static_cast<nfds_t>(count), &span, nullptr);
}

void PulseCapture::on_tick(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self) {
  timeval next{};
  // A libpulse timer fires once; without this restart a lost server would not be tried again.
  api->time_restart(e, pa_timeval_add(pa_gettimeofday(&next), kTickMicros));
  static_cast<PulseCapture*>(self)->tick();
}

// Once a second: connect when there is no connection; with one, record
// the default output's monitor or the one source when there is no stream.
void PulseCapture::tick() {
  // A failed context cannot be connected again. It is dropped here, and the next line starts a new
  // one in the same tick.
  if (context_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) drop_connection();
  if (!context_) return connect();
  // Still connecting: on_context_state calls tick again when it is ready.
  if (pa_context_get_state(context_) != PA_CONTEXT_READY) return;
  if (stream_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) drop_stream();
  if (target_ == Target::named) {
    if (!stream_) record(fixed_, queue_rate_);
    return;
  }
  if (target_ == Target::default_source) {
    // The empty name leaves the choice to the server, which may also move this stream to a new
    // default later.
    if (!stream_) record("", queue_rate_);
    return;
  }
  // With a stream, a new default output comes as the server's event.
  if (!stream_) ask_defaults();
}

// The default output and its monitor, recorded when it is not already.
void PulseCapture::ask_defaults() {
  // A question without an answer for some seconds (a busy server may drop
  // it) does not keep the next one back; an event meanwhile asks again
  // once the answer is in, as it may predate the change.
  if (asking_ && now_micros() - asked_at_ < kGiveUpMicros) {
    ask_again_ = true;
    return;
  }
  ask_again_ = false;
  asking_ = true;
  asked_at_ = now_micros();
  // Two steps: the server info names the default sink, and that sink's entry names its monitor and
  // rate. asking_ stays set across both and falls at the end of the sink's list, or where a step
  // cannot be sent. The lambdas capture nothing, as libpulse takes plain function pointers; the
  // object travels as `data`.
  auto on_info = [](pa_context* c, const pa_server_info* info, void* data) {
    auto* self = static_cast<PulseCapture*>(data);
    std::string sink = info ? text(info->default_sink_name) : "";
    auto on_sink = [](pa_context*, const pa_sink_info* s, int eol, void* data) {
      auto* self = static_cast<PulseCapture*>(data);
      if (eol) {
        self->asking_ = false;
        if (self->ask_again_) self->ask_defaults();
        return;
      }
      std::string monitor = text(s->monitor_source_name), sink_name = text(s->name);
      // The first default learned is no switch: from no name to 'a' prints nothing, from 'a' to
      // 'b' gives the notice.
      bool switched = !self->defaults_sink_.empty() && sink_name != self->defaults_sink_;
      self->defaults_sink_ = sink_name;
      // A server event need not mean a new output; a stream already on the right monitor runs on
      // without a gap.
      if (monitor.empty() || (self->stream_ && monitor == self->recording_)) return;
      if (switched)
        notice("the default output is now '" + sink_name + "'; recording its monitor '" + monitor + "'");
      self->record(monitor, s->sample_spec.rate);
    };
    pa_operation* o = sink.empty() ? nullptr : pa_context_get_sink_info_by_name(c, sink.c_str(), on_sink, self);
    if (o) pa_operation_unref(o);
    else self->asking_ = false;
  };
  pa_operation* o = pa_context_get_server_info(context_, on_info, this);
  if (o) pa_operation_unref(o);
  else asking_ = false;
}

void PulseCapture::connect() {
  context_ = pa_context_new(pa_mainloop_get_api(loop_), kApplication);
  if (!context_) return;
  // Set before connecting, so that no state change is missed; the work goes on in
  // on_context_state.
  pa_context_set_state_callback(context_, on_context_state, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    lose("the sound server does not answer", true);
    drop_connection();
  }
}

void PulseCapture::drop_connection() {
  drop_stream();
  if (!context_) return;
  // Callbacks come off first: the disconnect itself changes the state, which on_context_state
  // would report as a lost server. drop_stream keeps the same order for its stream.
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
  // The callbacks that would clear these were cancelled with the connection; left set, they would
  // hold back the first question on the next one.
  asking_ = ask_again_ = false;
}

void PulseCapture::on_context_state(pa_context* c, void* data) {
  auto* self = static_cast<PulseCapture*>(data);
  pa_context_state_t state = pa_context_get_state(c);
  if (state == PA_CONTEXT_READY && self->target_ == Target::default_monitor) {
    // The server tells of a new default output itself: no asking every
    // second while the stream runs.
    auto on_event = [](pa_context*, pa_subscription_event_type_t type, uint32_t, void* data) {
      if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
        static_cast<PulseCapture*>(data)->ask_defaults();
    };
    pa_context_set_subscribe_callback(c, on_event, self);
    if (pa_operation* o = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
      pa_operation_unref(o);
  }
  // A failed connection is only reported here, inside its own callback; the next timer tick drops
  // and replaces it.
  if (state == PA_CONTEXT_READY) self->tick();  // record at once, not a second later
  else if (!PA_CONTEXT_IS_GOOD(state)) self->lose("the sound server is gone", true);
}

void PulseCapture::record(const std::string& source, uint32_t rate) {
  drop_stream();
  // A rate outside 1,000 to 384,000 is not used: 0, for instance, gives way to the queue's present
  // rate.
  if (rate < 1'000 || rate > 384'000) rate = queue_rate_;
  asked_rate_ = rate;
  pa_sample_spec spec{PA_SAMPLE_S16LE, rate, 2};
  stream_ = pa_stream_new(context_, "Line input", &spec, nullptr);
  if (!stream_) return;
  pa_stream_set_state_callback(stream_, on_stream_state, this);
  pa_stream_set_read_callback(stream_, on_read, this);
  pa_buffer_attr attr{};
  // All ones leaves a value to the server. Only fragsize is chosen, in bytes: two channels of 16
  // bits, so 1024 frames would be 4096.
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(buffer_frames(static_cast<int>(rate)) * 2 * sizeof(int16_t));
  attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  // ask_defaults compares against this to see whether a new default needs a new stream.
  recording_ = source;
  // A source chosen by name, or followed here, stays: the server must not
  // move the stream to its new default on its own.
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_FIX_RATE |
                                              (source.empty() ? 0 : PA_STREAM_DONT_MOVE));
  if (pa_stream_connect_record(stream_, source.empty() ? nullptr : source.c_str(), &attr, flags) < 0)
    drop_stream();
}

void PulseCapture::drop_stream() {
  if (!stream_) return;
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

void PulseCapture::on_stream_state(pa_stream* s, void* data) {
  auto* self = static_cast<PulseCapture*>(data);
  pa_stream_state_t state = pa_stream_get_state(s);
  if (state == PA_STREAM_READY) self->take_rate(s);
  if (state == PA_STREAM_READY && self->silent_) {
    self->silent_ = false;
    // Only the last silent stream to return speaks: with two lost, the count goes 2, 1, 0 and the
    // notice comes at 0.
    if (--silent_captures == 0)
      notice(std::string(self->server_lost_ ? "the sound server is back" : "the recording is back") +
             "; recording '" + text(pa_stream_get_device_name(s)) + "'");
  } else if (!PA_STREAM_IS_GOOD(state) &&
             PA_CONTEXT_IS_GOOD(pa_context_get_state(pa_stream_get_context(s)))) {
    // Reached only while the connection is good; a stream that ends with its server is left to
    // on_context_state, which names the right cause.
    self->lose("the recording of '" + self->recording_ + "' stopped", false);
  }
}

// The rate the server gave the stream: its source's, where the rate asked
// was a guess; the fragments then keep their time at it.
void PulseCapture::take_rate(pa_stream* s) {
  const pa_sample_spec* spec = pa_stream_get_sample_spec(s);
  if (!spec || spec->rate == 0) return;
  const pa_buffer_attr* granted = pa_stream_get_buffer_attr(s);
  // Asked for 44,100 and given 48,000, the stream's fragments would be sized for the wrong rate,
  // so their bytes are worked out again.
  if (granted && spec->rate != asked_rate_) {
    pa_buffer_attr attr = *granted;
    attr.fragsize = static_cast<uint32_t>(buffer_frames(static_cast<int>(spec->rate)) * 2 * sizeof(int16_t));
    if (pa_operation* o = pa_stream_set_buffer_attr(s, &attr, nullptr, nullptr)) pa_operation_unref(o);
  }
  // A new stream at the rate the queue already has leaves the queue alone.
  if (spec->rate == queue_rate_) return;
  queue_rate_ = spec->rate;
  queue_.restart(static_cast<int>(spec->rate), buffer_frames(static_cast<int>(spec->rate)));
}

void PulseCapture::on_read(pa_stream* s, size_t, void* data) {
  auto* self = static_cast<PulseCapture*>(data);
  const void* bytes = nullptr;
  size_t length = 0;
  bool delivered = false;
  // A hole in the recording comes as a null pointer with a length: nothing is pushed, but it must
  // still be dropped, or peek would give it again. Length 0 means nothing is left, and then there
  // is nothing to drop.
  while (pa_stream_peek(s, &bytes, &length) == 0 && length > 0) {
    if (bytes) {
      self->queue_.push(static_cast<const int16_t*>(bytes), length / (2 * sizeof(int16_t)));
      delivered = true;
    }
    pa_stream_drop(s);
  }
  if (delivered && self->in_machine_waits_) {
    // Now plus the time kBufferFrames take at kRate, multiplied before dividing so that the
    // integer division loses less than a nanosecond.
    self->reach_ = steady_nanos() + static_cast<int64_t>(kBufferFrames) * hw::kNanosPerSecond / kRate;
  }
}

// One notice for each loss, also when the card's recording and its output
// each have a stream of the same source; the queue gives silence meanwhile.
void PulseCapture::lose(const std::string& why, bool server) {
  // Each failed try to reconnect may come here again; only the first since the last good stream
  // counts.
  if (silent_) return;
  silent_ = true;
  server_lost_ = server;
  if (silent_captures++ == 0) notice(why + "; the card hears silence until it is back (trying again every second)");
}

// ---- the default output, watched ------------------------------------------

PulseDefaultWatch::PulseDefaultWatch() {
  // Without a pipe the watch still runs, but its sleep cannot be cut short.
  if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { run(); });
}

PulseDefaultWatch::~PulseDefaultWatch() {
  stop_ = true;
  // Ends the pause in run at once; a question already under way is still waited for by the join.
  if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
  thread_.join();
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

std::string PulseDefaultWatch::default_sink() const {
  // Returns a copy made under the lock, as run replaces the string on its own thread.
  std::lock_guard<std::mutex> hold(lock_);
  return sink_;
}

void PulseDefaultWatch::run() {
  bool seen = false;
  while (!stop_) {
    PulseServer server;
    // Asked outside the lock: it can take about two seconds, and default_sink would wait as long.
    bool up = ask_pulse_server(server);
    {
      std::lock_guard<std::mutex> hold(lock_);
      // A question that went unanswered (a busy server) changes nothing:
      // only a new default does. A server that went away and came back is
      // for the output to notice, which then lost its device.
      bool changed = seen && up && server.default_sink != sink_;
      // Answers 'a', none, 'b' keep sink_ at 'a' through the gap and count one change; the very
      // first answer counts none.
      if (up) sink_ = server.default_sink, seen = true;
      up_ = up;
      if (changed) ++changes_;
    }
    pollfd wake{wake_[0], POLLIN, 0};
    if (wake_[0] < 0) {
      usleep(static_cast<useconds_t>(kTickMicros));
      continue;
    }
    // Readable only once the destructor has written its byte; otherwise this is the pause between
    // two questions.
    if (poll(&wake, 1, static_cast<int>(kTickMicros / 1000)) > 0) break;
  }
}

}  // namespace host
