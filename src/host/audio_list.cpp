// A list of files as one source. Requests are split where a file ends, in
// frames at the request's rate, so that the card's blocks and the video's
// sound track find each boundary at the same frame of machine time.
#include <algorithm>
#include <limits>

#include "host/list_source.h"

namespace host {

using machine_time::frame_at;
using machine_time::time_of;

// Opens and measures every file before playing; one that cannot be opened or measured fails the
// whole list. Each item starts at the sum of the lengths before it: files of 10 s and 5 s start at
// 0 and 10 s, and the total is 15 s.
std::unique_ptr<ListSource> ListSource::open(const std::vector<std::string>& paths, bool loop, std::string& error) {
  std::vector<Item> items;
  hw::Nanos total = 0;
  for (const std::string& path : paths) {
    // Not looped even when the list is, since play() does the wrapping.
    auto source = FileSource::open(path, false, error);
    if (!source) return nullptr;
    auto length = source->read_length();
    if (!length) {
      error = "cannot tell the length of '" + path + "', which a list needs to play the next file after it";
      return nullptr;
    }
    items.push_back({path, std::move(source), total});
    total += *length;
  }
  if (items.empty()) {
    error = "no files in the list";
    return nullptr;
  }
  return std::unique_ptr<ListSource>(new ListSource(std::move(items), total, loop));
}

void ListSource::sample(hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out) {
  sample_through(plan_.get(), start, rate, channels, out, handed_,
                 [&](hw::Nanos time, std::span<int16_t> part) { play(time, rate, channels, part); });
}

// Each pass fills the part of the block that lies in one file. At 48000 Hz with a second file
// starting at 10 s, 1000 frames from frame 479500 take 500 from the first file, then 500 from the
// second at its own time 0.
void ListSource::play(hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out) {
  size_t frames = channels > 0 ? out.size() / static_cast<size_t>(channels) : 0;
  if (rate == 0 || frames == 0) return std::fill(out.begin(), out.end(), int16_t{0});
  int64_t round = frame_at(total_, rate);
  int64_t frame = frame_at(start, rate);
  size_t done = 0;
  while (done < frames) {
    int64_t in_round = loop_ && round > 0 ? frame % round : frame;
    // Searching from the back passes over a file of zero length, which shares its start with the
    // next.
    size_t i = items_.size() - 1;
    while (i > 0 && frame_at(items_[i].start, rate) > in_round) --i;
    current_ = i;
    int64_t begin = frame_at(items_[i].start, rate);
    // Without looping the last file has no end here: its source fills what follows with silence.
    int64_t end = i + 1 < items_.size() ? frame_at(items_[i + 1].start, rate) : (loop_ ? round : std::numeric_limits<int64_t>::max());
    size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(frames - done), end - in_round));
    auto part = out.subspan(done * static_cast<size_t>(channels), n * static_cast<size_t>(channels));
    items_[i].source->sample(time_of(in_round - begin, rate), rate, channels, part);
    done += n;
    frame += static_cast<int64_t>(n);
  }
}

bool ListSource::follow(std::shared_ptr<const SeekPlan> plan) {
  plan_ = std::move(plan);
  return true;
}

std::pair<size_t, hw::Nanos> ListSource::where() const {
  hw::Nanos at = handed_ + (plan_ ? plan_->shift_at(handed_) : 0);
  if (loop_ && total_ > 0) at %= total_;
  at = std::min(at, total_);
  size_t i = items_.size() - 1;
  while (i > 0 && items_[i].start > at) --i;
  // The end of one file is the start of the next; the list's end, its last file's.
  return {i, at - items_[i].start};
}

std::optional<AudioSource::Place> ListSource::place() const {
  auto [i, at] = where();
  hw::Nanos end = i + 1 < items_.size() ? items_[i + 1].start : total_;
  return Place{at, end - items_[i].start, handed_};
}

// The last source alone cannot tell: after a step back to an earlier file it still reports its
// end, so the file played last counts too.
bool ListSource::ended() const { return !loop_ && current_ + 1 == items_.size() && items_.back().source->ended(); }

std::optional<hw::Nanos> ListSource::length() const {
  if (loop_) return std::nullopt;
  return total_;
}

int ListSource::own_rate() const {
  // There is a first item because open() refuses an empty list; 0 means the files differ in rate.
  int rate = items_[0].source->own_rate();
  for (const Item& item : items_)
    if (item.source->own_rate() != rate) return 0;
  return rate;
}

}  // namespace host
