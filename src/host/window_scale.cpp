#include "host/window_scale.h"

namespace host {

Area letterbox(int width, int height) {
  int w = width, h = width * 3 / 4;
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

}  // namespace host
