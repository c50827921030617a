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
  // The path of the file the latest request took its samples from.
  std::string now_playing() const override { return items_[current_].path; }

 private:
  struct Item {
    std::string path;
    std::unique_ptr<FileSource> source;
    hw::Nanos start;  // machine time it begins at, in the list's first round
  };
  ListSource(std::vector<Item> items, hw::Nanos total, bool loop)
      : items_(std::move(items)), total_(total), loop_(loop) {}

  std::vector<Item> items_;
  hw::Nanos total_;
  bool loop_;
  size_t current_ = 0;
};

}  // namespace host
