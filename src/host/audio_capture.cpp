// Live capture through SDL2 (PulseAudio, PipeWire, ALSA ...).
//
// SDL's audio thread drops what the device delivers into a bounded ring;
// when the ring is full the oldest frames go. The card's requests take
// what has come, convert it to the card's rate with SDL's audio stream and
// read it as a queue whose backlog stays within the device's buffer and a
// margin (LiveQueue in audio_sources.h): the signal comes out whole and in
// order, and latency never builds up.
#include <algorithm>
#include <cstring>

#include "host/audio.h"
#include "host/audio_sources.h"

namespace host {
namespace {

constexpr int kWantedRate = 48000;
constexpr Uint16 kDeviceBufferFrames = 1024;
constexpr int kRingDivisor = 2;  // the ring holds 1/2 s of the device
// The backlog a request leaves: the device's buffer and this part of it.
constexpr size_t kBacklogMarginDivisor = 4;
constexpr char kMonitorPrefix[] = "Monitor of ";

// Sound servers list the application by these names.
bool audio_up(std::string& error) {
  SDL_SetHint(SDL_HINT_APP_NAME, "KORVAL");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "KORVAL");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Line input");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
  error = SDL_GetError();
  return false;
}
void audio_down() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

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
  if (!audio_up(error)) return {};
  auto names = device_names();
  audio_down();
  return names;
}

// PulseAudio and PipeWire offer each output's monitor as a recording
// device named "Monitor of " and the output's name.
std::string monitor_device_name() {
  std::string error;
  if (!audio_up(error)) return {};
  std::string default_output;
  char* name = nullptr;
  SDL_AudioSpec spec{};
  if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name) default_output = name;
  SDL_free(name);
  auto names = device_names();
  audio_down();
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
  if (!audio_up(why)) {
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
  source->device_ = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 1, &want,
                                        &source->spec_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (source->device_ == 0) {
    error = "cannot open the recording device '" + (device.empty() ? std::string("default") : device) +
            "': " + SDL_GetError();
    return nullptr;
  }
  source->queue_ = std::make_unique<LiveQueue>(source->spec_.freq, source->spec_.samples);
  SDL_PauseAudioDevice(source->device_, 0);
  return source;
}

CaptureSource::~CaptureSource() {
  if (device_) SDL_CloseAudioDevice(device_);
  if (audio_up_) audio_down();
}

// SDL's audio thread.
void SDLCALL CaptureSource::on_audio(void* self, Uint8* data, int bytes) {
  auto* s = static_cast<CaptureSource*>(self);
  size_t frames = static_cast<size_t>(std::max(bytes, 0)) / (2 * sizeof(int16_t));
  s->queue_->push(reinterpret_cast<const int16_t*>(data), frames);
}

void CaptureSource::sample(hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out) {
  queue_->sample(start, rate, channels, out);
}

// ---- the queue --------------------------------------------------------------

LiveQueue::LiveQueue(int device_rate, size_t device_buffer_frames)
    : device_rate_(std::max(device_rate, 1)),
      device_buffer_frames_(device_buffer_frames),
      ring_(static_cast<size_t>(std::max(device_rate_ / kRingDivisor, 1)) * 2, 0) {}

LiveQueue::~LiveQueue() {
  if (stream_) SDL_FreeAudioStream(stream_);
}

size_t LiveQueue::backlog_limit(uint32_t rate) const {
  size_t device_frames = device_buffer_frames_ + device_buffer_frames_ / kBacklogMarginDivisor;
  return static_cast<size_t>(static_cast<uint64_t>(device_frames) * rate / static_cast<uint64_t>(device_rate_));
}

void LiveQueue::push(const int16_t* in, size_t frames) {
  size_t n = 2 * frames;
  std::lock_guard<std::mutex> hold(lock_);
  size_t capacity = ring_.size();
  if (n > capacity) {
    in += n - capacity;
    n = capacity;
  }
  for (size_t i = 0; i < n; ++i) {
    ring_[(ring_start_ + ring_count_) % capacity] = in[i];
    if (ring_count_ < capacity)
      ++ring_count_;
    else
      ring_start_ = (ring_start_ + 1) % capacity;
  }
}

void LiveQueue::take_ring(std::vector<int16_t>& into) {
  std::lock_guard<std::mutex> hold(lock_);
  size_t capacity = ring_.size();
  into.resize(ring_count_);
  for (size_t i = 0; i < ring_count_; ++i) into[i] = ring_[(ring_start_ + i) % capacity];
  ring_start_ = ring_count_ = 0;
}

// The device's frames at the card's rate, after the pending ones.
void LiveQueue::convert(uint32_t rate, const std::vector<int16_t>& device_frames) {
  if (rate != rate_ || !stream_) {
    if (stream_) SDL_FreeAudioStream(stream_);
    stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 2, device_rate_, AUDIO_S16SYS, 2, static_cast<int>(rate));
    rate_ = rate;
    pending_.clear();
  }
  if (!stream_) return;
  if (!device_frames.empty())
    SDL_AudioStreamPut(stream_, device_frames.data(), static_cast<int>(device_frames.size() * sizeof(int16_t)));
  int available = SDL_AudioStreamAvailable(stream_);
  if (available <= 0) return;
  size_t old = pending_.size();
  pending_.resize(old + static_cast<size_t>(available) / sizeof(int16_t));
  int got = SDL_AudioStreamGet(stream_, pending_.data() + old, available);
  pending_.resize(old + static_cast<size_t>(std::max(got, 0)) / sizeof(int16_t) / 2 * 2);
}

void LiveQueue::sample(hw::Nanos, uint32_t rate, int channels, std::span<int16_t> out) {
  std::fill(out.begin(), out.end(), int16_t{0});
  size_t frames = channels > 0 ? out.size() / static_cast<size_t>(channels) : 0;
  if (rate == 0 || frames == 0) return;
  take_ring(fresh_);
  convert(rate, fresh_);
  size_t keep = frames + backlog_limit(rate);
  if (held_frames() > keep)
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>((held_frames() - keep) * 2));
  size_t shown = std::min(held_frames(), frames);
  size_t first = frames - shown;  // too little yet: silence first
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
