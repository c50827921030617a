// Where the machine's picture lands in the window, which of the window's
// pixels show which of the picture's (nearest-neighbour scaling, each
// picture pixel a whole block of window pixels, no smoothing), and which
// rows a new picture changed.
#pragma once

#include <vector>

#include "hw/vga.h"

namespace host {

struct Area {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Area&) const = default;
};

// The 4:3 area of a window of this size that the picture fills, centred,
// with black bars on the other two sides.
Area letterbox(int width, int height);

// The window's rows (or columns) [first, end) that show the picture's rows
// [from, to) when `source` rows are stretched over `shown` ones.
struct Span {
  int first = 0, end = 0;
};
Span shown_span(int from, int to, int source, int shown);

// For each of `shown` window pixels along one axis, the picture pixel it
// shows, out of `source`.
std::vector<int> nearest_map(int source, int shown);

// The rows [first, end) among `within` that look different between two
// pictures of one size: other indices, or an index whose colour the DAC
// changed (colour cycling changes one entry, and only the rows using it).
// Empty: none.
Span changed_rows(const hw::vga::Picture& now, const hw::vga::Picture& before, Span within);

}  // namespace host
