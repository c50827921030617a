// The screen as a picture of any size: its 4:3 picture placed in the frame
// as the fit says, each frame pixel the nearest screen pixel (no
// smoothing, so the pixel art stays sharp), black around it.
//
// Used by the video writer on its scaler thread, by the screenshots of
// --screenshot-size and by the window's F12, so that a sized screenshot
// is the very picture the video holds at that moment.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/window_scale.h"
#include "hw/vga.h"

namespace host {

// fit: the whole 4:3 picture with square pixels, centred between black
// bars; stretch: the picture over the whole frame; fill: the 4:3 picture
// over the whole frame with square pixels, its edges cut off.
enum class Fit { fit, stretch, fill };

// Where the picture lies in a width x height frame; with fill it reaches
// past the frame's edges. Bars are an even number of pixels wide, so that
// 4:2:0 colour samples never straddle the picture's edge.
Area place_picture(int width, int height, Fit fit);

class PictureScaler {
 public:
  // With `threads` above 1, each plane is written in horizontal bands by
  // the caller and threads - 1 workers of the scaler's own; the bytes are
  // the same at any count.
  PictureScaler(int width, int height, Fit fit, int threads = 1);
  ~PictureScaler();

  // `held`, where given, is the screen whose picture the planes hold
  // already, written by this scaler: only the rows of the screen rows that
  // differ from it are written again (every row, where the two differ in
  // size or palette), so that a frame buffer back from the encoder is
  // brought up to date with the stores of what changed.
  //
  // 0x00RRGGBB pixels (bgr0 in memory), `stride` bytes a row.
  void to_xrgb(const hw::vga::Picture& screen, uint8_t* plane, ptrdiff_t stride,
               const hw::vga::Picture* held = nullptr);
  // BT.601 studio-range Y, Cb and Cr planes of 4:2:0 (the frame's sides
  // even): each colour sample takes the colour of the top left of its two
  // by two pixels.
  void to_yuv420(const hw::vga::Picture& screen, uint8_t* const planes[3], const int strides[3],
                 const hw::vga::Picture* held = nullptr);
  // 8-bit RGB rows, width x 3 bytes each, for PNG files.
  std::vector<uint8_t> to_rgb(const hw::vga::Picture& screen);

  int width() const { return width_; }
  int height() const { return height_; }

  // Which screen pixels one plane's pixels show, for one screen size: a
  // black border, then runs of equal pixels, one run per screen column
  // (empty where the plane is narrower than the screen), then black.
  struct Map {
    int screen_width = 0, screen_height = 0;
    int left = 0, right = 0;    // black pixels on each side
    int first_column = 0;       // the screen column of the first run
    std::vector<int> runs;      // plane pixels per screen column
    std::vector<int> starts;    // the plane pixel each run starts at
    int widest = 0;             // the longest run
    std::vector<int> rows;      // the screen row of each plane row, -1: black
  };

 private:
  // A plane to write, and the colour table its values come through.
  template <typename Pixel>
  struct Target {
    const std::array<Pixel, 256>* table;
    uint8_t* out;
    ptrdiff_t stride;
  };
  const Map& map_for(const hw::vga::Picture& screen, int plane);
  // Per screen row, 1 where `held` has it as `screen` has (null: none).
  const uint8_t* same_rows(const hw::vga::Picture& screen, const hw::vga::Picture* held);
  template <typename Pixel, size_t N>
  struct Planes;
  template <typename Pixel, size_t N>
  Planes<Pixel, N> planes_for(const hw::vga::Picture& screen, int plane, Pixel black,
                              const std::array<Target<Pixel>, N>& targets, const uint8_t* same);
  template <typename Pixel, size_t N>
  static void scale_rows(const hw::vga::Picture& screen, const Planes<Pixel, N>& planes, int first, int end);
  template <typename... Each>
  void scale_bands(const hw::vga::Picture& screen, const Each&... planes);

  class Crew;
  int width_, height_;
  Area area_;
  std::array<Map, 2> maps_;  // the full-size planes, and those of half size (4:2:0 colour)
  int bands_ = 1;             // per plane
  std::vector<uint8_t> same_rows_;
  std::unique_ptr<Crew> crew_;
};

}  // namespace host
