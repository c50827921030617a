// Live capture through SDL2 (PulseAudio, PipeWire, ALSA ...).
//
// SDL's audio thread drops what the device delivers into a bounded ring;
// when the ring is full the oldest frames go. The card's requests take
// what has come, convert it to the card's rate with a short band-limited
// filter (SDL's own converter holds back some 25 to 50 ms at these
// ratios) and read it as a queue whose backlog stays within the device's
// buffer and a margin (LiveQueue in live_queue.h): the signal comes out
// whole and in order, and latency never builds up.
#include "host/capture_source.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/audio.h"
#include "host/sdl_audio.h"

namespace host {
namespace {

constexpr int kWantedRate = 48000;
constexpr Uint16 kDeviceBufferFrames = 1024;
constexpr int kRingDivisor = 2;  // the ring holds 1/2 s of the device
// The backlog a request leaves: at most the device's buffer and this part
// of it, for the device thread's jitter.
constexpr size_t kBacklogMarginDivisor = 8;
// The jitter margin: twice the lateness seen, at least this much.
constexpr hw::Nanos kLeastMargin = 500'000;
// Pushes this close together are one delivery (PulseAudio hands a
// fragment over in two pieces, 50 us apart).
constexpr hw::Nanos kSameDelivery = 2'000'000;
// The lateness of deliveries is judged over periods of this length.
constexpr hw::Nanos kPacePeriod = 2'500'000'000;
constexpr float kSampleScale = 1.0f / 32768.0f;

std::vector<std::string> device_names() {
  std::vector<std::string> names;
  int count = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < count; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.emplace_back(name);
  return names;
}

}  // namespace

std::vector<std::string> capture_device_names() {
  std::string error;
  if (!sdl_audio_up("Line input", error)) return {};
  auto names = device_names();
  sdl_audio_down();
  return names;
}

// PulseAudio and PipeWire offer each output's monitor as a recording
// device named "Monitor of " and the output's name.
std::string monitor_device_name() {
  std::string error;
  if (!sdl_audio_up("Line input", error)) return {};
  std::string default_output;
  char* name = nullptr;
  SDL_AudioSpec spec{};
  if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name) default_output = name;
  SDL_free(name);
  auto names = device_names();
  sdl_audio_down();
  std::string wanted = kMonitorPrefix + default_output;
  for (const auto& n : names)
    if (!default_output.empty() && n == wanted) return n;
  for (const auto& n : names)
    if (n.find(kMonitorPrefix) != std::string::npos) return n;
  return {};
}

std::unique_ptr<CaptureSource> CaptureSource::open(const std::string& device, std::string& error) {
  std::unique_ptr<CaptureSource> source(new CaptureSource);
  std::string why;
  if (!sdl_audio_up("Line input", why)) {
    error = "no audio recording available: " + why;
    return nullptr;
  }
  source->audio_up_ = true;
  SDL_AudioSpec want{};
  want.freq = kWantedRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kDeviceBufferFrames;
  want.callback = on_audio;
  want.userdata = source.get();
  // Opened paused: the callback cannot run before the ring is in place.
  SDL_AudioSpec have{};
  source->device_ = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 1, &want, &have,
                                        SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (source->device_ == 0) {
    error = "cannot open the recording device '" + (device.empty() ? std::string("default") : device) +
            "': " + SDL_GetError();
    return nullptr;
  }
  source->spec_ = {have.freq, have.samples};
  source->name_ = device.empty() ? std::string("default") : device;
  source->queue_ = std::make_unique<LiveQueue>(source->spec_.freq, source->spec_.samples);
  SDL_PauseAudioDevice(source->device_, 0);
  return source;
}

CaptureSource::~CaptureSource() {
  if (device_) SDL_CloseAudioDevice(device_);
  if (audio_up_) sdl_audio_down();
}

// SDL's audio thread.
void CaptureSource::on_audio(void* self, uint8_t* data, int bytes) {
  auto* s = static_cast<CaptureSource*>(self);
  size_t frames = static_cast<size_t>(std::max(bytes, 0)) / (2 * sizeof(int16_t));
  s->queue_->push(reinterpret_cast<const int16_t*>(data), frames);
}

// An unplugged device (a USB microphone, a sound server that went away)
// delivers nothing more; the queue then gives silence, and the run goes on.
void CaptureSource::sample(hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out) {
  if (!lost_ && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) notice_a_lost_device();
  queue_->sample(start, rate, channels, out);
}

void CaptureSource::notice_a_lost_device() {
  lost_ = true;
  std::fprintf(stderr, "korval: audio: the recording device '%s' is gone; the card hears silence from now on\n",
               name_.c_str());
  std::fflush(stderr);
}

// ---- the queue --------------------------------------------------------------

hw::Nanos steady_nanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

LiveQueue::LiveQueue(int device_rate, size_t device_buffer_frames, HostClock host_clock)
    : host_clock_(host_clock ? host_clock : steady_nanos),
      device_{std::max(device_rate, 1), device_buffer_frames},
      ring_(static_cast<size_t>(std::max(device_.rate / kRingDivisor, 1)) * 2, 0),
      taken_(device_) {}

LiveQueue::~LiveQueue() = default;

size_t LiveQueue::ring_frames() const {
  std::lock_guard<std::mutex> hold(lock_);
  return ring_.size() / 2;
}

size_t LiveQueue::at_card_rate(hw::Nanos span, uint32_t rate) const {
  return span <= 0 ? 0 : static_cast<size_t>(span * static_cast<hw::Nanos>(rate) / hw::kNanosPerSecond);
}

size_t LiveQueue::backlog_limit(uint32_t rate) const {
  size_t device_frames = taken_.buffer_frames + taken_.buffer_frames / kBacklogMarginDivisor;
  return static_cast<size_t>(static_cast<uint64_t>(device_frames) * rate / static_cast<uint64_t>(taken_.rate));
}

void LiveQueue::push(const int16_t* in, size_t frames) {
  size_t n = 2 * frames;
  hw::Nanos now = host_clock_();
  std::lock_guard<std::mutex> hold(lock_);
  if (pace_.last_push >= 0 && now - pace_.last_push > kSameDelivery) note_delivery(pace_.last_push, pace_.open);
  pace_.frames += frames;
  auto rate = static_cast<uint64_t>(device_.rate);  // whole seconds first: no overflow in a run of any length
  pace_.open = now - static_cast<hw::Nanos>(pace_.frames / rate * hw::kNanosPerSecond +
                                            pace_.frames % rate * hw::kNanosPerSecond / rate);
  pace_.last_push = now;
  size_t capacity = ring_.size();
  if (n > capacity) {
    in += n - capacity;
    n = capacity;
  }
  // At most two runs: up to the ring's end, and on from its start.
  size_t end = (ring_start_ + ring_count_) % capacity;
  size_t first = std::min(n, capacity - end);
  std::copy(in, in + first, ring_.begin() + static_cast<ptrdiff_t>(end));
  std::copy(in + first, in + n, ring_.begin());
  size_t overflow = ring_count_ + n > capacity ? ring_count_ + n - capacity : 0;
  ring_count_ += n - overflow;
  ring_start_ = (ring_start_ + overflow) % capacity;
}

// A delivery later than the earliest offset of the last two periods came
// that much behind the pace. The periods let the pace follow a device
// clock that runs a little faster or slower than the host's.
void LiveQueue::note_delivery(hw::Nanos when, hw::Nanos offset) {
  Pace& p = pace_;
  if (p.period_start < 0) {
    p.period_start = when;
    p.earliest[0] = p.earliest[1] = offset;
  }
  p.latest[1] = std::max(p.latest[1], offset - std::min({p.earliest[0], p.earliest[1], offset}));
  p.earliest[1] = std::min(p.earliest[1], offset);
  if (when - p.period_start >= kPacePeriod) {
    p.earliest[0] = p.earliest[1];
    p.latest[0] = p.latest[1];
    p.earliest[1] = offset;
    p.latest[1] = 0;
    p.period_start = when;
    p.judged = true;
  }
}

hw::Nanos LiveQueue::jitter_margin() const {
  hw::Nanos most = static_cast<hw::Nanos>(device_.buffer_frames / kBacklogMarginDivisor) * hw::kNanosPerSecond /
                   device_.rate;
  if (!pace_.judged) return most;
  return std::clamp(2 * std::max(pace_.latest[0], pace_.latest[1]), std::min(kLeastMargin, most), most);
}

void LiveQueue::restart(int device_rate, size_t device_buffer_frames) {
  std::lock_guard<std::mutex> hold(lock_);
  device_ = {std::max(device_rate, 1), device_buffer_frames};
  pace_ = {};
  ring_.assign(static_cast<size_t>(std::max(device_.rate / kRingDivisor, 1)) * 2, 0);
  ring_start_ = ring_count_ = 0;
}

hw::Nanos LiveQueue::take_ring(std::vector<int16_t>& into) {
  std::lock_guard<std::mutex> hold(lock_);
  size_t capacity = ring_.size();
  into.resize(ring_count_);
  size_t first = std::min(ring_count_, capacity - ring_start_);
  std::copy_n(ring_.begin() + static_cast<ptrdiff_t>(ring_start_), first, into.begin());
  std::copy_n(ring_.begin(), ring_count_ - first, into.begin() + static_cast<ptrdiff_t>(first));
  ring_start_ = ring_count_ = 0;
  taken_ = device_;
  taken_margin_ = jitter_margin();
  return pace_.last_push;
}

// The device's frames at the card's rate, after the pending ones. At the
// device's own rate they pass as they are. A card that records mono hears
// the channels' mean, so they are mixed before the filter, which then
// weighs one channel, not two; its frames wait as stereo (both alike), so
// that a card going stereo meanwhile takes them as they are.
void LiveQueue::convert(uint32_t rate, int channels, const std::vector<int16_t>& device_frames) {
  auto device_rate = static_cast<uint32_t>(taken_.rate);
  int converted = channels == 1 ? 1 : 2;
  if (rate != rate_ || taken_.rate != converted_from_) {
    rate_ = rate;
    converted_from_ = taken_.rate;
    pending_.clear();
    converter_channels_ = 0;
  }
  if (rate == device_rate) {
    pending_.insert(pending_.end(), device_frames.begin(), device_frames.end());
    return;
  }
  if (converted != converter_channels_) {
    converter_channels_ = converted;
    history_.clear();
    position_ = 0;
  }
  size_t frames = device_frames.size() / 2;
  size_t old = history_.size();
  history_.resize(old + frames * static_cast<size_t>(converted));
  float* to = history_.data() + old;
  for (size_t f = 0; f < frames; ++f) {
    int l = device_frames[2 * f], r = device_frames[2 * f + 1];
    if (converted == 1) {
      to[f] = static_cast<float>((l + r) / 2) * kSampleScale;
    } else {
      to[2 * f] = static_cast<float>(l) * kSampleScale;
      to[2 * f + 1] = static_cast<float>(r) * kSampleScale;
    }
  }
  // Every frame at the card's rate whose taps have all come: those whose
  // position lies more than the filter's reach before the newest.
  double step = static_cast<double>(device_rate) / rate;
  int reach = converter_.reach_at(step);
  auto held = static_cast<double>(history_.size() / static_cast<size_t>(converted));
  double room = held - reach - position_;
  size_t count = room > 0 ? static_cast<size_t>(std::ceil(room / step)) : 0;
  if (count == 0) return;
  out_.resize(count * static_cast<size_t>(converted));
  converter_.read(history_.data(), static_cast<size_t>(held), converted, position_, step, converted, out_);
  if (converted == 2) {
    pending_.insert(pending_.end(), out_.begin(), out_.end());
  } else {
    size_t at = pending_.size();
    pending_.resize(at + 2 * count);
    for (size_t f = 0; f < count; ++f) pending_[at + 2 * f] = pending_[at + 2 * f + 1] = out_[f];
  }
  // What the next frames' taps no longer reach goes.
  position_ += static_cast<double>(count) * step;
  auto gone = static_cast<size_t>(std::clamp(std::floor(position_) - reach + 1, 0.0, held));
  history_.erase(history_.begin(), history_.begin() + static_cast<ptrdiff_t>(gone * static_cast<size_t>(converted)));
  position_ -= static_cast<double>(gone);
}

void LiveQueue::sample(hw::Nanos, uint32_t rate, int channels, std::span<int16_t> out) {
  std::fill(out.begin(), out.end(), int16_t{0});
  size_t frames = channels > 0 ? out.size() / static_cast<size_t>(channels) : 0;
  if (rate == 0 || frames == 0) return;
  hw::Nanos delivered = take_ring(fresh_);
  convert(rate, channels, fresh_);
  // What was captured less than a buffer's time ago stays for the next
  // request; the jitter margin stays too.
  hw::Nanos buffer_span = static_cast<hw::Nanos>(taken_.buffer_frames) * hw::kNanosPerSecond / taken_.rate;
  hw::Nanos since = delivered < 0 ? buffer_span : std::clamp<hw::Nanos>(host_clock_() - delivered, 0, buffer_span);
  size_t keep = frames + std::min(backlog_limit(rate), at_card_rate(buffer_span - since + taken_margin_, rate));
  if (held_frames() > keep)
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>((held_frames() - keep) * 2));
  size_t shown = std::min(held_frames(), frames);
  size_t first = frames - shown;  // too little yet: silence first
  short_frames_ += first;
  for (size_t f = 0; f < shown; ++f) {
    int16_t l = pending_[2 * f], r = pending_[2 * f + 1];
    if (channels == 1) {
      out[first + f] = static_cast<int16_t>((l + r) / 2);
    } else {
      out[(first + f) * channels] = l;
      out[(first + f) * channels + 1] = r;
    }
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(shown * 2));
}

}  // namespace host
