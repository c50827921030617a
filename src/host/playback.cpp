// --listen: the card's output on an SDL2 playback device.
#include "host/playback.h"

#include <SDL.h>
#include <samplerate.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/audio.h"
#include "host/sdl_audio.h"
#include "hw/sblaster.h"

namespace host {
namespace {

constexpr int kWantedRate = 48000;
// The queue is held at two device buffers: the device takes a whole buffer
// at a time and the pump comes every 1/70 s, so with less it would run dry.
constexpr size_t kTargetBuffers = 2;
// A device that has stopped taking (suspended, stuck) gets no more than
// this many buffers before a pump's frames are dropped instead.
constexpr size_t kMostBuffers = 8;
// The stretch corrects the queue's error in about this time, within its
// bound; the level it sees is smoothed over some twenty pumps, as the queue
// falls by a whole buffer whenever the device takes one.
constexpr double kCorrectSeconds = 2.0;
constexpr double kMostStretch = 0.005;
constexpr double kLevelSmoothing = 0.05;

int64_t frame_at(hw::Nanos t, uint32_t rate) {
  return t / hw::kNanosPerSecond * rate + t % hw::kNanosPerSecond * rate / hw::kNanosPerSecond;
}
hw::Nanos time_of(int64_t frame, uint32_t rate) {
  return frame / rate * hw::kNanosPerSecond + frame % rate * hw::kNanosPerSecond / rate;
}

// Live sources, and auto, which may become one: what the card plays of
// them can come back in through the speakers or the output's monitor.
bool any_may_be_live(const Options& options) {
  for (const auto& source : plugged_sources(options))
    if (source_traits(source).may_be_device) return true;
  return false;
}

// auto plays files, the demo and tones in a window on the real clock, and
// not a run whose output would be silent.
bool auto_plays(const Options& options, bool window) {
  if (!window || clock_of(options) != hw::ClockKind::real || any_may_be_live(options)) return false;
  for (const auto& source : plugged_sources(options))
    if (source != "silence" && !source_traits(source).read_once) return true;
  return false;
}

std::string names_list(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += " '" + n + "'";
  return names.empty() ? " (none)" : text;
}

}  // namespace

std::unique_ptr<Playback> Playback::open(const std::string& device, std::string& error, uint16_t buffer_frames) {
  std::unique_ptr<Playback> p(new Playback);
  std::string why;
  if (!sdl_audio_up("Card output", why)) {
    error = "no sound output: " + why;
    return nullptr;
  }
  p->audio_up_ = true;
  p->device_name_ = device;
  p->buffer_frames_ = buffer_frames;
  if (!p->open_device(error)) return nullptr;
  int failure = 0;
  p->converter_ = src_new(SRC_SINC_FASTEST, 2, &failure);
  if (!p->converter_) {
    error = std::string("cannot play the card's output: ") + src_strerror(failure);
    return nullptr;
  }
  p->target_frames_ = kTargetBuffers * p->spec_.samples;
  return p;
}

bool Playback::open_device(std::string& error) {
  SDL_AudioSpec want{};
  want.freq = kWantedRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = buffer_frames_;
  const std::string& device = device_name_;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (!device_) {
    error = "cannot open the output device" + (device.empty() ? std::string() : " '" + device + "'") + ": " +
            SDL_GetError();
    return false;
  }
  spec_ = {have.freq, have.samples};
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void Playback::follow_default_output() {
  watch_ = std::make_unique<PulseDefaultWatch>();
  changes_seen_ = watch_->changes();
}

// A new default output: the device opened again goes there. SDL's
// connection to a server that went away is gone with it, so then the
// device comes back only with SDL's audio brought up again.
void Playback::follow(hw::Nanos now) {
  unsigned changes = watch_->changes();
  bool switched = changes != changes_seen_;
  bool retry = !device_ && watch_->server_up() && now >= next_try_;
  if (!switched && !retry) return;
  changes_seen_ = changes;
  next_try_ = now + hw::kNanosPerSecond;
  bool was_lost = device_ == 0;
  if (device_) SDL_CloseAudioDevice(device_);
  device_ = 0;
  std::string error;
  if (was_lost) {
    if (audio_up_) sdl_audio_down();
    audio_up_ = sdl_audio_up("Card output", error);
  }
  if (!audio_up_ || !open_device(error)) {
    if (!was_lost) lose();
    return;
  }
  if (converter_) src_reset(converter_);
  std::string sink = watch_->default_sink();
  std::fprintf(stderr, "korval: --listen: %s; the card's output plays on '%s'\n",
               was_lost ? "the sound server is back" : "the default output changed", sink.c_str());
  std::fflush(stderr);
}

Playback::~Playback() {
  watch_.reset();
  if (device_) SDL_CloseAudioDevice(device_);
  if (converter_) src_delete(converter_);
  if (audio_up_) sdl_audio_down();
}

size_t Playback::queued_frames() const {
  if (queue_) return queue_->frames();
  return device_ ? SDL_GetQueuedAudioSize(device_) / (2 * sizeof(int16_t)) : 0;
}

void Playback::pump(hw::Nanos now) {
  if (watch_) follow(now);
  if (!device_) return;
  if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) return lose();
  auto rate = static_cast<uint32_t>(spec_.freq);
  int64_t due = frame_at(now, rate);
  if (due <= next_frame_) return;
  // After a stall the device has run dry meanwhile: only the newest part
  // plays, so that the sound does not fall behind the picture.
  int64_t first = std::max(next_frame_, due - static_cast<int64_t>(target_frames_));
  next_frame_ = due;
  size_t queued = queued_frames();
  if (queued > kMostBuffers * spec_.samples) return;
  // A queue that ran dry (at the start, after a stall) gets its cushion
  // back as silence, so the device does not run dry again at its next take.
  if (queued == 0) {
    queue_raw(std::vector<int16_t>(2 * target_frames_));
    level_ = static_cast<double>(target_frames_);
  }
  card_.resize(static_cast<size_t>(2 * (due - first)));
  hw::sblaster::output(time_of(first, rate), rate, card_);
  queue(card_);
}

// The ratio that brings the queue back to its level.
double Playback::stretch() {
  level_ += (static_cast<double>(queued_frames()) - level_) * kLevelSmoothing;
  double correction = (static_cast<double>(target_frames_) - level_) / (kCorrectSeconds * spec_.freq);
  return 1.0 + std::clamp(correction, -kMostStretch, kMostStretch);
}

void Playback::queue(const std::vector<int16_t>& stereo) {
  size_t frames = stereo.size() / 2;
  double ratio = stretch();
  in_.resize(stereo.size());
  src_short_to_float_array(stereo.data(), in_.data(), static_cast<int>(stereo.size()));
  out_.resize(2 * (static_cast<size_t>(static_cast<double>(frames) * ratio) + 64));
  SRC_DATA data{};
  data.data_in = in_.data();
  data.input_frames = static_cast<long>(frames);
  data.data_out = out_.data();
  data.output_frames = static_cast<long>(out_.size() / 2);
  data.src_ratio = ratio;
  if (src_process(converter_, &data) != 0) return queue_raw(stereo);
  played_.resize(static_cast<size_t>(2 * data.output_frames_gen));
  src_float_to_short_array(out_.data(), played_.data(), static_cast<int>(played_.size()));
  queue_raw(played_);
}

void Playback::queue_raw(const std::vector<int16_t>& stereo) {
  if (queue_) return queue_->push(stereo);
  SDL_QueueAudio(device_, stereo.data(), static_cast<Uint32>(stereo.size() * sizeof(int16_t)));
}

void Playback::lose() {
  if (watch_)
    std::fprintf(stderr, "korval: --listen: the sound server is gone; the card's output is silent until it is back\n");
  else
    std::fprintf(stderr, "korval: the sound output device is gone; the run goes on without sound\n");
  std::fflush(stderr);
  if (device_) SDL_CloseAudioDevice(device_);
  device_ = 0;
}

bool start_listening(const Options& options, bool window, PluggedJacks& jacks,
                     std::unique_ptr<Playback>& playback, std::string& notice, std::string& error) {
  std::string mode = options.listen.empty() ? "auto" : options.listen;
  if (mode == "off" || (mode == "auto" && !auto_plays(options, window))) return true;
  if (clock_of(options) != hw::ClockKind::real) {
    notice = "--listen: the card's output plays on the real clock only (add --clock=real)";
    return true;
  }
  std::string device;
  PulseServer server;
  bool on_server = sound_server_wanted() && ask_pulse_server(server);
  bool named = mode != "auto" && mode != "on";
  if (named) {
    std::vector<std::string> names, matches;
    if (on_server) {
      for (const auto& sink : server.sinks) names.push_back(sink.name + " (" + sink.description + ")");
      matches = pulse_matches(server.sinks, mode);
    } else {
      names = output_device_names();
      matches = matching_names(names, mode);
    }
    if (matches.size() != 1) {
      error = (matches.empty() ? "--listen: no output device named '" : "--listen: more than one output device matches '") +
              mode + "'; the output devices are:" + names_list(names);
      return false;
    }
    // SDL names a server's outputs by their descriptions, which need not
    // be unique; the server's own name goes to its client library, which
    // takes it for the default of the streams this process opens.
    if (on_server) setenv("PULSE_SINK", matches[0].c_str(), 1);
    else device = matches[0];
  }
  playback = Playback::open(device, notice, on_server ? Playback::kServerBufferFrames : Playback::kBufferFrames);
  if (!playback) {
    notice += "; the run goes on without sound";
    return true;
  }
  if (on_server && !named) playback->follow_default_output();
  if (plug_output_jacks(options, jacks))
    notice = "--listen: raw samples from a FIFO or standard input reach the card's recording only, "
             "not its output";
  else if (any_may_be_live(options))
    notice = "--listen: live input is played back and can come in again; headphones, or the "
             "panel's output switches off for it, keep it out";
  return true;
}

std::vector<std::string> output_device_names() {
  std::string error;
  if (!sdl_audio_up("Card output", error)) return {};
  std::vector<std::string> names;
  int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
  sdl_audio_down();
  return names;
}

namespace {

// The server's devices by their own names, the defaults marked.
std::string server_devices(const PulseServer& server) {
  std::string captures, monitors, outputs;
  for (const auto& d : server.sources) {
    std::string line = d.name + "  " + d.description;
    if (d.is_monitor)
      monitors += "monitor  " + line + (d.name == server.default_monitor ? "  (the default output's)" : "") + "\n";
    else
      captures += "capture  " + line + (d.name == server.default_source ? "  (default)" : "") + "\n";
  }
  for (const auto& d : server.sinks)
    outputs += "output   " + d.name + "  " + d.description + (d.name == server.default_sink ? "  (default)" : "") + "\n";
  return captures + monitors + outputs;
}

}  // namespace

int print_audio_devices() {
  PulseServer server;
  if (sound_server_wanted() && ask_pulse_server(server)) {
    std::string text = server_devices(server);
    std::fputs(text.c_str(), stdout);
    if (text.empty()) std::fputs("korval: the sound server lists no devices\n", stderr);
    return 0;
  }
  std::string captures, monitors, outputs;
  for (const auto& n : capture_device_names()) {
    bool monitor = n.find(kMonitorPrefix) != std::string::npos;
    (monitor ? monitors : captures) += (monitor ? "monitor  " : "capture  ") + n + "\n";
  }
  for (const auto& n : output_device_names()) outputs += "output   " + n + "\n";
  std::string text = captures + monitors + outputs;
  std::fputs(text.c_str(), stdout);
  if (text.empty()) std::fputs("korval: the host's sound system lists no devices\n", stderr);
  return 0;
}

}  // namespace host
