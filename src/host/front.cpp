#include "host/front.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

#include "common/cp437.h"
#include "host/playback.h"
#include "host/audio.h"
#include "host/input_files.h"
#include "host/jacks.h"
#include "host/png.h"
#include "host/terminal.h"
#include "host/x11_window.h"
#include "hw/clock.h"
#include "hw/keyboard.h"

namespace host {
namespace {

constexpr size_t kTraceBufferBytes = 1 << 20;
constexpr hw::Nanos kKeyWaitEnd = 10 * hw::kNanosPerSecond;
constexpr hw::Nanos kSeekStep = 10 * hw::kNanosPerSecond;
// The program's timer ticks 50 times a second and only counts them (the
// colour cycle, the random colour, the view switch), so a tick may come up
// to this much late and share the card's wake-up (or a frame's).
constexpr hw::Nanos kTickSlack = 15'000'000;
// With nothing to show a frame to (no window, video, folder of frames or
// sound played out, whose pace the frame sets), a retrace and a tick may
// wait four frames: longer than a card block of the spectrum's (24 to
// 50 ms), so that both ride on the block's wake-up; the keys typed in the
// terminal and the end of a file are then seen within that time. Ticks
// that come due together reach the program one by one (the timer holds
// each until the CPU has taken the one before), so none is lost.
constexpr hw::Nanos kUnseenSlack = 4 * hw::vga::kFrameNs;

// The clock's host slot calls the machine's Host, which is the FrontEnd.
void on_host_slot(hw::Nanos due) {
  if (hw::config().host) hw::config().host->host_event(due);
}

// The live source whose deliveries the machine's idle waits keep up.
AudioSource* g_waited_source = nullptr;
int64_t wait_on_source(int64_t until) { return g_waited_source->wait(until); }

void warn(const std::string& text) {
  std::fprintf(stderr, "korval: %s\n", text.c_str());
  std::fflush(stderr);
}

class NoScreen final : public Screen {
 public:
  bool on_desktop() const override { return false; }
  void show_frame(hw::vga::Picture&) override {}
  bool present_and_read(const hw::vga::Picture&, std::vector<uint8_t>&, int&, int&) override { return false; }
  void pump(std::vector<Key>&) override {}
  bool closed() const override { return false; }
  bool lost() const override { return false; }
  bool take_save_request() override { return false; }
  Area picture_area() const override { return {}; }
  void set_title(const std::string&) override {}
};

}  // namespace

FrontEnd::FrontEnd(const Options& options, std::unique_ptr<Window> window)
    : options_(options),
      window_(window ? std::unique_ptr<Screen>(std::move(window)) : std::make_unique<NoScreen>()) {
  for (size_t i = 0; i < options_.screenshots.size(); ++i)
    events_.push_back({options_.screenshots[i].time, What::screenshot, i});
  for (size_t i = 0; i < options_.window_shots.size(); ++i)
    events_.push_back({options_.window_shots[i].time, What::window_shot, i});
  for (size_t i = 0; i < options_.keys.size(); ++i)
    events_.push_back({options_.keys[i].time, What::key, i});
  if (options_.run_for) events_.push_back({*options_.run_for, What::end, 0});
  // At one time: pictures first (they show the moment before the key), the end last.
  std::stable_sort(events_.begin(), events_.end(), [](const Due& a, const Due& b) {
    return a.time != b.time ? a.time < b.time : a.what < b.what;
  });
}

FrontEnd::~FrontEnd() {
  x11::at_connection_lost({});
  if (trace_file_) std::fclose(trace_file_);
}

bool FrontEnd::prepare(std::string& error, AudioSource* line) {
  line_ = line;
  can_seek_ = line_ && line_->follow(seeks_);
  if (!options_.frames_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options_.frames_dir, ec);
    std::error_code unused;
    if (!std::filesystem::is_directory(options_.frames_dir, unused)) {
      error = "--frames: cannot make the folder " + options_.frames_dir +
              (ec ? ": " + ec.message() : "");
      return false;
    }
  }
  if (!options_.trace_file.empty()) {
    trace_file_ = std::fopen(options_.trace_file.c_str(), "w");
    if (!trace_file_) {
      error = "--trace: cannot write " + options_.trace_file + ": " + std::strerror(errno);
      return false;
    }
    std::setvbuf(trace_file_, nullptr, _IOFBF, kTraceBufferBytes);
  }
  terminal::finish_on_signals();
  x11::at_connection_lost([this] { finish(); });  // a headless run has no connection to lose
  if (!options_.video.file.empty()) {
    std::string input = input_that_is(options_.video.file, options_);
    if (!input.empty()) {
      error = "--video: " + options_.video.file + " is an input of this run (" + input + "); choose another file";
      return false;
    }
    // The track hears every sample of the source: a pipe's through a second
    // reader of what the card's plug reads, others from an instance of
    // their own that is read without gaps.
    std::string notice;
    std::unique_ptr<AudioSource> sound = line_ ? line_->second_reader() : nullptr;
    if (!sound) sound = make_line_source(options_, notice);
    if (!sound) {
      error = "--video: " + notice;
      return false;
    }
    seek_with(sound.get());
    VideoSettings settings = options_.video;
    settings.source_rate = sound->own_rate();
    video_ = VideoWriter::open(settings, std::move(sound), error);
    if (!video_) return false;
  }
  return true;
}

// The frame hook presents what the program drew; in the real clock it rides
// on the wake-up of the card's block (or of the timer's tick) when one
// comes within a frame (or four, where no one sees the frame), and the
// tick rides on the block's, so that the host wakes about once a block.
// Where no frame needs its own time (a video's, a folder's, or the pace of
// the sound played out), a live source's deliveries wake the machine's
// thread itself, and every event whose sound has come runs at that
// wake-up: the host then wakes once a delivery, not once a delivery and
// once a block, and the window shows each block as soon as its sound has
// come.
void FrontEnd::start() {
  bool frames_timed = video_ || !options_.frames_dir.empty() || playback_;
  bool frames_seen = window_->on_desktop() || frames_timed;
  hw::clock::set_slack(hw::Event::vga_frame, frames_seen ? hw::vga::kFrameNs : kUnseenSlack);
  hw::clock::set_slack(hw::Event::pit, frames_seen ? kTickSlack : kUnseenSlack);
  if (!frames_timed && line_ && hw::clock::kind() == hw::ClockKind::real && line_->serve_in_machine_waits()) {
    g_waited_source = line_;
    hw::clock::set_host_wait(wait_on_source);
  }
  hw::clock::set_handler(hw::Event::host, on_host_slot);
  schedule_next();
  std::string notice = endless_run_notice(options_, line_);
  if (!notice.empty()) warn(notice);
  auto length = planned_run_length(options_, line_);
  bool long_work = video_ || !options_.frames_dir.empty();
  progress_ = Progress(length.value_or(0), long_work && length && isatty(STDERR_FILENO));
}

bool FrontEnd::finish() {
  if (finished_) return video_good_;
  finished_ = true;
  hw::clock::set_host_wait(nullptr);
  g_waited_source = nullptr;
  progress_.clear();
  bool video_good = true;
  std::string error;
  if (video_ && !video_->close(error)) {
    if (error != video_error_told_) warn(error);  // the run may have ended for it, and said so
    video_good = false;
  }
  for (size_t i = next_event_; i < events_.size(); ++i) {
    const Due& e = events_[i];
    if (e.what == What::screenshot)
      warn(std::string(ended_by_run_for_ ? "--run-for ended the run" : "the program ended") +
           " before the screenshot " + options_.screenshots[e.index].file);
  }
  if (trace_file_) {
    if (std::fclose(trace_file_) != 0) trace_failed_ = true;
    trace_file_ = nullptr;
  }
  if (trace_failed_) warn("cannot write the whole trace to " + options_.trace_file);
  video_good_ = video_good;
  return video_good;
}

void FrontEnd::schedule_next() {
  if (next_event_ < events_.size())
    hw::clock::schedule(hw::Event::host, events_[next_event_].time);
}

// A key for the end of the run, among the events still to come.
void FrontEnd::end_at(hw::Nanos when) {
  auto later = [](hw::Nanos t, const Due& d) { return t < d.time; };
  events_.insert(std::upper_bound(events_.begin() + static_cast<ptrdiff_t>(next_event_), events_.end(), when, later),
                 {when, What::end, 0});
  schedule_next();
}

// Without a window, a key the program waits for can come only from --keys
// or, on the real clock, from the terminal; with neither, the run ends as
// --run-for would, ten seconds of machine time on.
void FrontEnd::key_wait(hw::Nanos now) {
  if (window_->on_desktop() || key_wait_told_) return;
  for (size_t i = next_event_; i < events_.size(); ++i)
    if (events_[i].what == What::key) return;
  key_wait_told_ = true;
  progress_.clear();
  if (hw::clock::kind() == hw::ClockKind::real && terminal::typing())
    return warn("the program waits for a key: type it here");
  warn("the program waits for a key and --keys has none left; the run ends after 10 seconds of machine time");
  end_at(now + kKeyWaitEnd);
}

void FrontEnd::host_event(hw::Nanos due) {
  while (next_event_ < events_.size() && events_[next_event_].time <= due) {
    const Due e = events_[next_event_++];
    switch (e.what) {
      case What::screenshot: take_screenshot(options_.screenshots[e.index]); break;
      case What::window_shot: take_window_shot(options_.window_shots[e.index]); break;
      case What::key: press(options_.keys[e.index].key); break;
      case What::end:
        ended_by_run_for_ = true;
        throw hw::PowerOff{kExitRunFor};
    }
  }
  schedule_next();
}

// At a size of the user's, the picture the video would hold at that
// moment; else the screen's own palette indices.
void FrontEnd::take_screenshot(const Shot& shot) {
  hw::vga::render(picture_);
  std::string error;
  bool written = false;
  if (options_.screenshot_width > 0) {
    if (!shot_scaler_)
      shot_scaler_ = std::make_unique<PictureScaler>(options_.screenshot_width, options_.screenshot_height,
                                                     options_.video.fit);
    written = write_rgb_png(shot.file, shot_scaler_->width(), shot_scaler_->height(), shot_scaler_->to_rgb(picture_),
                            error);
  } else {
    written = write_picture_png(shot.file, picture_, error);
  }
  if (!written) end_for_a_picture(error);
}

// F12: what the window shows, at the size it shows it, as a new file in
// the current folder named by the local time.
void FrontEnd::save_window_picture() {
  Area area = window_->picture_area();
  if (area.w <= 0 || area.h <= 0) return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "korval-%Y%m%d-%H%M%S", &local);
  std::string name = std::string(stamp) + ".png";
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(name, ec)); ++n)
    name = std::string(stamp) + "-" + std::to_string(n) + ".png";
  hw::vga::render(picture_);
  PictureScaler scaler(area.w, area.h, Fit::fit);
  std::string error;
  progress_.clear();
  if (write_rgb_png(name, area.w, area.h, scaler.to_rgb(picture_), error))
    warn("saved " + name + " (" + std::to_string(area.w) + "x" + std::to_string(area.h) + ")");
  else
    warn(error);
}

// A picture the user asked for and did not get (a full disk, a folder
// gone) fails the run: going on would end with a code that says all went well.
void FrontEnd::end_for_a_picture(const std::string& error) {
  warn(error + "; the run ends");
  throw hw::PowerOff{kExitBadInput};
}

void FrontEnd::take_window_shot(const Shot& shot) {
  if (!window_->on_desktop()) return warn("no window to read back for " + shot.file);
  hw::vga::render(window_picture_);
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  std::string error;
  if (!window_->present_and_read(window_picture_, rgb, width, height))
    return warn("cannot read the window back for " + shot.file);
  if (!write_rgb_png(shot.file, width, height, rgb, error)) warn(error);
}

void FrontEnd::seek_with(AudioSource* plug) {
  if (plug && can_seek_) plug->follow(seeks_);
}

void FrontEnd::press(const Key& key) {
  if (key.seek) return seek(key.seek);
  hw::keyboard::press(key.code, key.ctrl_break);
}

// From where the card has been handed the file, within the file being
// played; the shift is whole seconds (seek.h), so a seek to the start or
// the end lands within a second of it.
void FrontEnd::seek(int steps) {
  auto place = can_seek_ ? line_->place() : std::nullopt;
  if (!place) {
    if (seek_told_) return;
    seek_told_ = true;
    progress_.clear();
    std::string source = source_title(audio_of(options_));
    return warn((source == "-" ? "standard input" : source) +
                " cannot seek: Ctrl+Left and Ctrl+Right seek in sound files only");
  }
  hw::Nanos target = std::clamp<hw::Nanos>(place->at + steps * kSeekStep, 0,
                                           place->length.value_or(std::numeric_limits<hw::Nanos>::max()));
  hw::Nanos by = (target - place->at) / hw::kNanosPerSecond * hw::kNanosPerSecond;
  if (by != 0) seeks_->shift_from(place->handed, seeks_->shift_at(place->handed) + by);
}

// The keys of the window and the terminal, and a closed window: the user
// leaves the program with ESC, pressed for them whenever the BIOS buffer
// has room, until the program has ended.
void FrontEnd::press_typed_keys() {
  typed_.clear();
  window_->pump(typed_);
  if (window_->take_save_request()) save_window_picture();
  terminal::poll(typed_);
  if (terminal::take_break()) typed_.push_back({0, true});
  for (const Key& key : typed_) press(key);
  if (int sig = terminal::end_signal()) {
    progress_.clear();
    throw hw::PowerOff{128 + sig};
  }
  if (window_->lost()) {
    warn("the window was destroyed from outside; the run ends");
    throw hw::PowerOff{kExitWindowLost};
  }
  if (window_->closed() && hw::keyboard::waiting() == 0) press({kEsc});
}

void FrontEnd::record_video(hw::Nanos now) {
  std::string error;
  if (video_->frame(now, picture_, error)) return;
  progress_.clear();
  warn(error);
  video_error_told_ = error;
  throw hw::PowerOff{kExitBadInput};
}

void FrontEnd::frame(hw::Nanos now) {
  if (playback_) playback_->pump(now);
  // Of the frames one wake-up runs early, the window shows the last: the
  // others would be replaced at once.
  if (!hw::clock::comes_in_this_wake(hw::Event::vga_frame)) window_->show_frame(window_picture_);
  if (video_ || !options_.frames_dir.empty()) hw::vga::render(picture_);
  if (video_) record_video(now);
  if (!options_.frames_dir.empty()) {
    char name[16];
    std::snprintf(name, sizeof name, "%06u.png", ++frame_count_);
    std::string error;
    if (!frame_files_.write(options_.frames_dir + "/" + name, picture_, error)) end_for_a_picture(error);
  }
  press_typed_keys();
  // The file has been heard and seen whole: the user would press ESC now.
  if (!options_.hold && source_end_.reached(line_) && hw::keyboard::waiting() == 0) press({kEsc});
  if (line_ && window_->on_desktop()) show_title();
  progress_.update(now);
}

// The file being played and where in it, once a second or at a seek.
void FrontEnd::show_title() {
  auto place = line_->place();
  if (place) {
    place->at -= place->at % hw::kNanosPerSecond;
    place->handed = 0;
  }
  std::string playing = line_->now_playing();
  bool same_place = place.has_value() == title_place_.has_value() &&
                    (!place || (place->at == title_place_->at && place->length == title_place_->length));
  if (playing == now_playing_ && same_place) return;
  now_playing_ = playing;
  title_place_ = place;
  window_->set_title(window_title(options_, now_playing_,
                                  place ? play_position(place->at, place->length) : std::string()));
}

void FrontEnd::console(int handle, std::string_view cp437) {
  progress_.clear();  // the program's text does not land inside it; it is drawn again later
  FILE* out = handle == 2 ? stderr : stdout;
  std::string text = cp437::to_utf8(cp437);
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

void FrontEnd::trace(std::string_view line) {
  if (!trace_file_) return;
  std::fwrite(line.data(), 1, line.size(), trace_file_);
  if (std::fputc('\n', trace_file_) == EOF) trace_failed_ = true;
}

}  // namespace host
