// The background picture and its least-used colour.
//
// `pixels` is allocated exactly when `load_status` is 0. The block is
// 65,534 bytes, enough for the largest picture shown (320 x 200), taken
// before the size is known; the file is opened twice, once for the size and
// once for the picture.
#include "background/background.h"

#include "background/gif.h"
#include "config/settings.h"
#include "gfx/screen.h"

namespace korval {

BackgroundImage background = {-1, -1, 100, {}, {}};
int16_t background_loaded = 0;

namespace {

constexpr uint32_t kPictureBlock = 65534;
constexpr uint16_t kMaxWidth = 320;
constexpr uint16_t kMaxHeight = 200;
constexpr int16_t kNothingLoaded = 100;
constexpr int16_t kTooLarge = 76;
constexpr int16_t kNoMemory = 88;

}  // namespace

int16_t load_background(const char* path) {
  if (background.load_status == 0) free_background();
  hw::FarPtr block = hw::far_alloc(kPictureBlock);
  if (block.null()) return kNoMemory;
  background.load_status = gif_decode(path, {}, nullptr, &background.width, &background.height);
  if (background.load_status != 0) {
    hw::far_free(block);
    return background.load_status;
  }
  if (static_cast<uint16_t>(background.width) > kMaxWidth ||
      static_cast<uint16_t>(background.height) > kMaxHeight) {
    hw::far_free(block);
    background.load_status = kTooLarge;
    return kTooLarge;
  }
  background.load_status = gif_decode(path, block, background.palette, nullptr, nullptr);
  if (background.load_status != 0) {
    hw::far_free(block);
    return background.load_status;
  }
  background.pixels = block;
  return 0;
}

int16_t replace_background(const char* path, bool* kept_previous) {
  *kept_previous = true;
  BackgroundImage shown = background;
  background.load_status = kNothingLoaded;  // load_background must not free it
  int16_t r = load_background(path);
  if (r == 0) {
    if (shown.load_status == 0) hw::far_free(shown.pixels);
    return 0;
  }
  background = shown;
  if (r != kNoMemory || shown.load_status != 0) return r;
  *kept_previous = false;
  free_background();
  return load_background(path);
}

void free_background() {
  if (background.load_status != 0) return;
  hw::far_free(background.pixels);
  background.pixels = {};
  background.width = -1;
  background.height = -1;
  background.load_status = kNothingLoaded;
}

// The rarest colour; among equally rare ones the highest index. A count
// can reach 64,000 at most, so 16-bit counters do.
int16_t least_used_colour() {
  if (background_loaded != 1) return settings.bar_colour;
  uint16_t counts[256] = {};
  uint16_t size = static_cast<uint16_t>(background.width * background.height);
  for (uint16_t i = 0; i < size; ++i) ++counts[hw::far_byte(background.pixels, i)];
  for (uint16_t threshold = 0; threshold <= 255; ++threshold)
    for (int n = 255; n >= 0; --n)
      if (counts[n] <= threshold) return static_cast<int16_t>(n);
  return settings.bar_colour;
}

void set_trace_colour() {
  set_dac_entry(static_cast<uint8_t>(settings.bar_colour), static_cast<uint8_t>(settings.trace_red),
                static_cast<uint8_t>(settings.trace_green), static_cast<uint8_t>(settings.trace_blue));
}

}  // namespace korval
