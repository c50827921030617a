#include "web/front.h"

#include <algorithm>
#include <array>

#include "common/cp437.h"
#include "hw/clock.h"
#include "hw/keyboard.h"
#include "hw/sblaster.h"
#include "web/bridge.h"
#include "web/page_keys.h"

namespace web {
namespace {

// On the virtual clock the page sees a picture about 30 times a second of
// wall time; the machine runs on between them.
constexpr double kVirtualPostMs = 33;
// The wall clock is read every so many frames of the virtual clock: a
// frame takes some tens of microseconds there.
constexpr unsigned kVirtualFramesPerLook = 8;
// The speakers' ring is kept at most this far ahead of the machine,
// in seconds: after a stall only the newest sound plays.
constexpr double kOutAheadSeconds = 0.15;
constexpr double kOutLeadSeconds = 0.04;
// On the real clock the program's timer tick may come this much late and
// share the card's wake-up, as in the window (host/front.cpp): the worker
// then wakes about once a block instead of at every tick.
constexpr hw::Nanos kTickSlack = 15'000'000;

void on_host_slot(hw::Nanos due) {
  if (hw::config().host) hw::config().host->host_event(due);
}

}  // namespace

Front::Front(const host::Options& options, const host::AudioSource* line, bool listen)
    : options_(options), line_(line), listen_(listen) {
  for (size_t i = 0; i < options_.screenshots.size(); ++i)
    events_.push_back({options_.screenshots[i].time, What::screenshot, i});
  for (size_t i = 0; i < options_.keys.size(); ++i)
    events_.push_back({options_.keys[i].time, What::key, i});
  if (options_.run_for) events_.push_back({*options_.run_for, What::end, 0});
  // At one time: pictures first (they show the moment before the key), the end last.
  std::stable_sort(events_.begin(), events_.end(), [](const Due& a, const Due& b) {
    return a.time != b.time ? a.time < b.time : a.what < b.what;
  });
}

void Front::start() {
  hw::clock::set_slack(hw::Event::vga_frame, hw::vga::kFrameNs);
  hw::clock::set_slack(hw::Event::pit, kTickSlack);
  hw::clock::set_handler(hw::Event::host, on_host_slot);
  schedule_next();
}

void Front::schedule_next() {
  if (next_event_ < events_.size()) hw::clock::schedule(hw::Event::host, events_[next_event_].time);
}

void Front::host_event(hw::Nanos due) {
  while (next_event_ < events_.size() && events_[next_event_].time <= due) {
    const Due e = events_[next_event_++];
    switch (e.what) {
      case What::screenshot:
        hw::vga::render(shot_);
        bridge::post_picture(shot_.index.data(), shot_.width, shot_.height, shot_.palette.data(),
                             options_.screenshots[e.index].file, 0, shot_.height);
        break;
      case What::key:
        hw::keyboard::press(options_.keys[e.index].key.code, options_.keys[e.index].key.ctrl_break);
        break;
      case What::end:
        throw hw::PowerOff{host::kExitRunFor};
    }
  }
  schedule_next();
}

void Front::present() {
  if (hw::clock::kind() == hw::ClockKind::virtual_time) {
    if (++frames_unlooked_ < kVirtualFramesPerLook) return;
    frames_unlooked_ = 0;
    double now = bridge::now_ms();
    if (now - last_post_ms_ < kVirtualPostMs) return;  // the changes wait for the next post
    last_post_ms_ = now;
  }
  hw::vga::Changes changes = hw::vga::take_changes();
  if (!changes.any()) return;
  hw::vga::Lines lines = hw::vga::render_changes(shown_, changes);
  if (lines.first >= lines.end) return;
  bridge::post_picture(shown_.index.data(), shown_.width, shown_.height, shown_.palette.data(), {}, lines.first,
                       lines.end);
}

// From where the last call ended to now, at the speakers' rate; what the
// ring cannot take in time is dropped from the front, so the sound keeps
// up with the picture.
void Front::play_output(hw::Nanos now) {
  if (!listen_) return;
  int rate = bridge::out_rate();
  if (rate <= 0) return;
  // In 128 bits: nanoseconds times the rate outgrow 64 after two days.
  auto end = static_cast<int64_t>(static_cast<__int128>(now) * rate / hw::kNanosPerSecond);
  // The sound starts a little behind the machine, so that the frames'
  // jitter does not empty the ring.
  if (next_out_frame_ < 0) next_out_frame_ = end - static_cast<int64_t>(kOutLeadSeconds * rate);
  int64_t room = static_cast<int64_t>(kOutAheadSeconds * rate) - static_cast<int64_t>(bridge::out_queued());
  if (end - next_out_frame_ > room) next_out_frame_ = end - std::max<int64_t>(room, 0);
  int64_t frames = end - next_out_frame_;
  if (frames <= 0) return;
  out_pcm_.resize(static_cast<size_t>(frames) * 2);
  auto start = static_cast<hw::Nanos>(static_cast<__int128>(next_out_frame_) * hw::kNanosPerSecond / rate);
  hw::sblaster::output(start, static_cast<uint32_t>(rate), out_pcm_);
  out_float_.resize(out_pcm_.size());
  std::transform(out_pcm_.begin(), out_pcm_.end(), out_float_.begin(),
                 [](int16_t s) { return static_cast<float>(s) / 32768.0f; });
  bridge::out_write(out_float_.data(), static_cast<uint32_t>(frames));
  next_out_frame_ = end;
}

void Front::take_page_keys() {
  std::array<int32_t, 32> keys{};
  size_t n = bridge::take_keys(keys);
  for (size_t i = 0; i < n; ++i)
    if (auto key = bios_key(keys[i])) hw::keyboard::press(key->code, key->ctrl_break);
}

void Front::frame(hw::Nanos now) {
  play_output(now);
  present();
  int waiting = bridge::waiting();
  if (waiting & bridge::kKeysWaiting) take_page_keys();
  if (waiting & bridge::kFileWaiting) bridge::take_file();
  // The file has been heard and seen whole: the user would press ESC now.
  if (!options_.hold && source_end_.reached(line_) && hw::keyboard::waiting() == 0)
    hw::keyboard::press(host::kEsc);
}

void Front::console(int handle, std::string_view cp437) {
  bridge::post_console(handle, cp437::to_utf8(cp437));
}

}  // namespace web
