// Several audio files on LINE as one run (korval a.flac b.ogg c.m4a): each
// plays in its turn, the next beginning where the one before ends, and
// --loop repeats the whole list.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/audio.h"
#include "host/file_source.h"

namespace host {

class ListSource : public AudioSource {
 public:
  // Null with a message naming the file when one cannot be read as audio,
  // or when one cannot tell its length even read through.
  static std::unique_ptr<ListSource> open(const std::vector<std::string>& paths, bool loop, std::string& error);
  void sample(hw::Nanos start, uint32_t frames_per_second, int channels, std::span<int16_t> out) override;
  bool ended() const override;
  // The files' lengths together; none with --loop.
  std::optional<hw::Nanos> length() const override;
  // The files' rate when they share one, else 0.
  int own_rate() const override;
  // The path of the file being played, up to the samples handed out.
  std::string now_playing() const override { return items_[where().first].path; }
  bool follow(std::shared_ptr<const SeekPlan> plan) override;
  // In the file being played, which a seek does not leave.
  std::optional<Place> place() const override;

 private:
  struct Item {
    std::string path;
    std::unique_ptr<FileSource> source;
    hw::Nanos start;  // machine time it begins at, in the list's first round
  };
  void play(hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out);
  // The item being played and the time into it.
  std::pair<size_t, hw::Nanos> where() const;
  ListSource(std::vector<Item> items, hw::Nanos total, bool loop)
      : items_(std::move(items)), total_(total), loop_(loop) {}

  std::vector<Item> items_;
  hw::Nanos total_;
  bool loop_;
  size_t current_ = 0;
  std::shared_ptr<const SeekPlan> plan_;  // null: never seeks
  hw::Nanos handed_ = 0;                  // machine time read up to
};

}  // namespace host
