// PNG files of the monitor's picture (libpng).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hw/vga.h"

namespace host {

// Called for --screenshot and --frames: an 8-bit paletted PNG whose pixels
// are the picture's palette indices and whose palette is the DAC as shown.
// A picture without a signal (0 x 0) is written as a black 320 x 400.
// Returns false and sets `error` when the file cannot be written; a regular
// file left partly written is removed, and `error` says so.
bool write_picture_png(const std::string& path, const hw::vga::Picture& picture, std::string& error);

// Called for --frames, one file a frame: a frame the same as the one before
// (the screen holds still between two blocks the program draws) gets the
// bytes already made for that one, not a second encoding.
class FrameFiles {
 public:
  bool write(const std::string& path, const hw::vga::Picture& picture, std::string& error);

 private:
  hw::vga::Picture last_;
  std::vector<uint8_t> png_;
  bool encoded_ = false;
};

// Called by the window's read-back: 8-bit RGB rows, width x height x 3.
bool write_rgb_png(const std::string& path, int width, int height, std::span<const uint8_t> rgb,
                   std::string& error);

}  // namespace host
