// The 320 x 400 unchained VGA screen and the drawing primitives.
//
// Everything the program shows is drawn through these: the mode screens and
// live views (display/), text and symbols (gfx/), the panel and the chooser.
// They are called from the main flow and from on_block and on_tick inside
// interrupt handlers. Nothing is clipped: pixel (x, y) lives in plane x & 3
// at offset 80 * y + x / 4, computed in 16-bit unsigned arithmetic, so an
// off-screen coordinate lands wherever that offset falls.
#pragma once

#include <cstdint>

#include "hw/cpu.h"
#include "hw/ports.h"

namespace korval {

// Start-up after the load report, the panel and the chooser: mode 0x13
// unchained with all 256 KB cleared, then each memory line on its own scan
// line. Shutdown and Ctrl-Break: BIOS text mode 3.
void set_unchained_mode();
void set_400_lines();
void set_text_mode();

// Where pixel (x, y) is stored, and the map mask word that selects its plane.
inline uint16_t pixel_offset(int16_t x, int16_t y) {
  return static_cast<uint16_t>(80u * static_cast<uint16_t>(y) + (static_cast<uint16_t>(x) >> 2));
}
inline uint16_t pixel_map_mask(int16_t x) {
  return static_cast<uint16_t>((1u << (static_cast<uint16_t>(x) & 3)) << 8 | 0x02);
}

// The map mask write and the store belong together: a handler drawing in
// between would move the mask to its own plane. Inside the handlers the
// flag is already clear. Inline: the live views plot up to 60,000 pixels
// per block from inside the card's handler. The word goes to the
// sequencer's index port 0x3C4: index 0x02 (map mask), the plane's bit.
inline void put_pixel(int16_t x, int16_t y, uint8_t colour) {
  hw::outw_store8_uninterrupted(0x3C4, pixel_map_mask(x), pixel_offset(x, y), colour);
}
// Every byte of all four planes, displayed or not.
void clear_screen(uint8_t colour);
// 0 blanks the display; anything else shows it.
void screen_enable(int16_t on);
// Returns as soon as the display is not in vertical retrace.
void wait_retrace();
// Bresenham, both end points included (see walk_line).
void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
// The lines from point j to point j + 1 for every j + 1 < points, in that
// order, each as draw_line draws it; point j is (x_of(j), y_of(j)). The
// machine gets all of their pixels as one run.
template <typename X, typename Y>
void draw_polyline(int16_t points, X&& x_of, Y&& y_of, uint8_t colour);
// Outline and filled rectangle; the corners may come in any order.
void draw_frame(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void fill_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void set_dac_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

// The points of a line in the order draw_line plots them, handed to
// plot(x, y). The live views erase a line by walking it again with a
// restoring plot, so draw_line and the erase must agree point for point.
// The major axis is x unless dy > dx; a line plots major + 1 points and
// always ends exactly on (x2, y2).
template <typename Plot>
[[gnu::always_inline]] inline void walk_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, Plot&& plot) {
  int dx = x2 > x1 ? x2 - x1 : x1 - x2;
  int dy = y2 > y1 ? y2 - y1 : y1 - y2;
  int sx = x2 > x1 ? 1 : -1;
  int sy = y2 > y1 ? 1 : -1;
  int x = x1;
  int y = y1;
  // The error term never reaches twice the major axis, so a minor step
  // comes at most once per point.
  if (dy > dx) {
    if (dx == 0) {
      for (int n = 0; n < dy; ++n, y += sy) plot(static_cast<int16_t>(x), static_cast<int16_t>(y));
    } else if (dx == 1) {
      // The minor step comes after the first half (rounded up) of the points.
      int before = (dy + 1) / 2;
      for (int n = 0; n < before; ++n, y += sy) plot(static_cast<int16_t>(x), static_cast<int16_t>(y));
      x += sx;
      for (int n = before; n < dy; ++n, y += sy) plot(static_cast<int16_t>(x), static_cast<int16_t>(y));
    } else {
      int err = 2 * dx - dy;
      for (int n = 0; n < dy; ++n) {
        plot(static_cast<int16_t>(x), static_cast<int16_t>(y));
        if (err >= 0) {
          x += sx;
          err -= 2 * dy;
        }
        y += sy;
        err += 2 * dx;
      }
    }
  } else {
    int err = 2 * dy - dx;
    for (int n = 0; n < dx; ++n) {
      plot(static_cast<int16_t>(x), static_cast<int16_t>(y));
      if (err >= 0) {
        y += sy;
        err -= 2 * dx;
      }
      x += sx;
      err += 2 * dy;
    }
  }
  plot(x2, y2);
}

// draw_line's pixels as steps of `run`.
[[gnu::always_inline]] inline void run_line(hw::OutwStore8Run& run, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                                            uint8_t colour) {
  int dx = x2 > x1 ? x2 - x1 : x1 - x2;
  int dy = y2 > y1 ? y2 - y1 : y1 - y2;
  auto points = static_cast<uint32_t>((dy > dx ? dy : dx) + 1);
  run.steps(points, [&](auto step) __attribute__((always_inline)) {
    walk_line(x1, y1, x2, y2, [&](int16_t x, int16_t y) __attribute__((always_inline)) {
      step(pixel_map_mask(x), pixel_offset(x, y), colour);
    });
  });
}

template <typename X, typename Y>
void draw_polyline(int16_t points, X&& x_of, Y&& y_of, uint8_t colour) {
  hw::OutwStore8Run run(0x3C4);
  for (int16_t j = 0; j + 1 < points; ++j)
    run_line(run, x_of(j), y_of(j), x_of(static_cast<int16_t>(j + 1)), y_of(static_cast<int16_t>(j + 1)), colour);
}

}  // namespace korval
