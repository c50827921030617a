/*
 * Stateless integer arithmetic that fits a 4:3 picture into a window, maps pixels between the two,
 * and narrows a redraw to the rows that changed. shown_span inverts nearest_map's rounding, so the
 * two must change together.
 */
#include "host/window_scale.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace host {

Area letterbox(int width, int height) {
  int w = width, h = width * 3 / 4;
  // A 1000x600 window first gives h = 750, too tall, so height decides: 800x600 at x = 100.
  if (h > height) {
    h = height;
    w = height * 4 / 3;
  }
  return {(width - w) / 2, (height - h) / 2, w, h};
}

// Window pixel d shows picture pixel d * source / shown (rounded down), so
// picture pixel s covers the window pixels from ceil(s * shown / source) on.
Span shown_span(int from, int to, int source, int shown) {
  auto first_showing = [&](int s) {
    // Rounds up: with 200 rows over 480, row 1 starts at (480 + 199) / 200 = 3, as window row 2
    // still shows row 0.
    return static_cast<int>((static_cast<long long>(s) * shown + source - 1) / source);
  };
  return {first_showing(from), first_showing(to)};
}

std::vector<int> nearest_map(int source, int shown) {
  std::vector<int> map(shown > 0 ? shown : 0);
  for (int d = 0; d < shown; ++d)
    map[d] = static_cast<int>(static_cast<long long>(d) * source / shown);
  return map;
}

Span changed_rows(const hw::vga::Picture& now, const hw::vga::Picture& before, Span within) {
  std::array<bool, 256> recoloured{};
  bool any_recoloured = false;
  for (int i = 0; i < 256; ++i) {
    recoloured[i] = std::memcmp(&now.palette[i * 3], &before.palette[i * 3], 3) != 0;
    any_recoloured = any_recoloured || recoloured[i];
  }
  const size_t width = static_cast<size_t>(now.width);
  auto differs = [&](int y) {
    const uint8_t* row = &now.index[y * width];
    if (std::memcmp(row, &before.index[y * width], width) != 0) return true;
    if (!any_recoloured) return false;
    // The indices are equal here, so scanning the new row alone finds recoloured pixels.
    return std::any_of(row, row + width, [&](uint8_t v) { return recoloured[v]; });
  };
  // Clamping keeps differs inside the picture; trimming only the ends leaves unchanged rows
  // between changed ones in the span.
  Span rows{std::max(within.first, 0), std::min(within.end, now.height)};
  while (rows.first < rows.end && !differs(rows.first)) ++rows.first;
  while (rows.end > rows.first && !differs(rows.end - 1)) --rows.end;
  return rows;
}

}  // namespace host
