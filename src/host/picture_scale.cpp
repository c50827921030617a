#include "host/picture_scale.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace host {
namespace {

constexpr uint8_t kBlackY = 16, kBlackC = 128;  // studio-range black

int even_down(int n) { return n - (n & 1); }

// The screen pixel each of `count` plane pixels shows along one axis:
// plane pixel p lies at frame pixel p x sub, which shows screen pixel
// (that - at) x screen / extent inside the picture, none (-1) outside.
std::vector<int> axis(int count, int sub, int at, int extent, int screen) {
  std::vector<int> source(static_cast<size_t>(count));
  for (int p = 0; p < count; ++p) {
    long long f = static_cast<long long>(p) * sub - at;
    source[static_cast<size_t>(p)] = f < 0 || f >= extent ? -1 : static_cast<int>(f * screen / extent);
  }
  return source;
}

// A value repeated over a 64-bit word.
template <typename Pixel>
uint64_t splat(Pixel v) {
  if constexpr (sizeof(Pixel) == 1) return v * 0x0101010101010101ull;
  else return static_cast<uint64_t>(v) << 32 | v;
}

// One screen row's runs over the lines of N planes of one map (Cb and Cr
// go together), from the screen's pixels through each plane's colour
// table: each run is `Words` 64-bit stores of its value (0: `words`, for
// runs of any length), as many as the longest run takes, each word's
// overshoot covered by the runs after it. No store waits for the one
// before, since every run's place comes from the map, so a row costs
// little more than a store per screen pixel (3 bytes a run for 960 from
// 320 columns, 6 for 1920, 12 for 3840).
template <typename Pixel, size_t N, size_t Words>
void store_runs(const uint8_t* from, const std::array<const std::array<Pixel, 256>*, N>& tables, const int* starts,
                size_t count, size_t words, const std::array<uint8_t*, N>& lines) {
  if constexpr (Words != 0) words = Words;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(starts[i]) * sizeof(Pixel);
    for (size_t p = 0; p < N; ++p) {
      const uint64_t word = splat((*tables[p])[from[i]]);
      for (size_t k = 0; k < words; ++k) std::memcpy(lines[p] + at + sizeof word * k, &word, sizeof word);
    }
  }
}

}  // namespace

Area place_picture(int width, int height, Fit fit) {
  if (fit == Fit::stretch) return {0, 0, width, height};
  // The nearest even number to num / den.
  auto even_near = [](long long num, long long den) { return static_cast<int>((num + den) / (2 * den) * 2); };
  const long long w3 = 3LL * width, h4 = 4LL * height;
  int w = width, h = height;
  if (fit == Fit::fit) {  // as large as the frame holds
    if (w3 <= h4) h = std::min(even_near(w3, 4), height);
    else w = std::min(even_near(h4, 3), width);
  } else {  // as small as covers the frame
    if (w3 >= h4) h = std::max(even_near(w3, 4), height);
    else w = std::max(even_near(h4, 3), width);
  }
  return {even_down((width - w) / 2), even_down((height - h) / 2), w, h};
}

// Workers that take a frame's bands beside the caller. A band is claimed
// from one word that also holds the frame's number, so a worker that
// wakes late claims nothing of the next frame's with the last one's work;
// the caller claims bands too, so a frame never waits for a worker that
// the machine has not given a core, only for bands already begun.
class PictureScaler::Crew {
 public:
  explicit Crew(int workers) {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }
  ~Crew() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // job(i) for every i below count, on the caller and the workers.
  template <typename Job>
  void run(int count, Job& job) {
    {
      std::lock_guard lock(mutex_);
      task_ = [](void* j, int i) { (*static_cast<Job*>(j))(i); };
      job_ = &job;
      count_ = count;
      done_ = 0;
      ++frame_;
      next_ = static_cast<uint64_t>(frame_) << 32;
    }
    wake_.notify_all();
    take(frame_, task_, job_, count);
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return done_ == count_; });
  }

 private:
  using Task = void (*)(void*, int);
  static constexpr int kLooks = 200;

  void work() {
    uint32_t seen = 0;
    for (;;) {
      // A render hands over frames thousands of times a second: a worker
      // that looks a little while before it sleeps is there for the next
      // one, where one woken from sleep comes when the frame is nearly done.
      for (int i = 0; i < kLooks && static_cast<uint32_t>(next_.load() >> 32) == seen; ++i) std::this_thread::yield();
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || frame_ != seen; });
      if (stop_) return;
      seen = frame_;
      Task task = task_;
      void* job = job_;
      int count = count_;
      lock.unlock();
      take(seen, task, job, count);
    }
  }

  // Bands of `frame` while any is left.
  void take(uint32_t frame, Task task, void* job, int count) {
    uint64_t claim = next_.load();
    for (;;) {
      if (static_cast<uint32_t>(claim >> 32) != frame || static_cast<int>(claim & 0xffffffffu) >= count) return;
      if (!next_.compare_exchange_weak(claim, claim + 1)) continue;
      task(job, static_cast<int>(claim & 0xffffffffu));
      std::lock_guard lock(mutex_);
      if (++done_ == count_) finished_.notify_one();
      claim = next_.load();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::vector<std::thread> threads_;
  std::atomic<uint64_t> next_ = 0;  // the frame's number, and its next band
  uint32_t frame_ = 0;
  Task task_ = nullptr;
  void* job_ = nullptr;
  int count_ = 0, done_ = 0;
  bool stop_ = false;
};

// A plane (or Cb and Cr together) ready to be written in bands: its map
// built and every run's store size worked out beforehand, so that the
// bands only read them.
template <typename Pixel, size_t N>
struct PictureScaler::Planes {
  const Map* map = nullptr;  // none: no signal
  std::array<Target<Pixel>, N> targets;
  std::array<const std::array<Pixel, 256>*, N> tables{};
  Pixel black{};
  int width = 0, rows = 0;
  size_t words = 0;  // 64-bit stores per run
  size_t whole = 0;  // the runs stored in whole words
  const uint8_t* same = nullptr;  // the screen rows left as they are, and the black
};

PictureScaler::PictureScaler(int width, int height, Fit fit, int threads)
    : width_(width), height_(height), area_(place_picture(width, height, fit)) {
  if (threads > 1) {
    // Two bands a thread, so that one slow to start leaves less to wait for.
    bands_ = std::max(1, std::min(2 * threads, height / 2));
    crew_ = std::make_unique<Crew>(threads - 1);
  }
}

PictureScaler::~PictureScaler() = default;

const PictureScaler::Map& PictureScaler::map_for(const hw::vga::Picture& screen, int plane) {
  Map& m = maps_[static_cast<size_t>(plane)];
  if (m.screen_width == screen.width && m.screen_height == screen.height) return m;
  const int sub = plane == 0 ? 1 : 2;
  const int w = plane == 0 ? width_ : width_ / 2, h = plane == 0 ? height_ : height_ / 2;
  m = Map{};
  m.screen_width = screen.width;
  m.screen_height = screen.height;
  std::vector<int> columns = axis(w, sub, area_.x, area_.w, screen.width);
  m.rows = axis(h, sub, area_.y, area_.h, screen.height);
  auto first = std::find_if(columns.begin(), columns.end(), [](int c) { return c >= 0; });
  auto last = std::find_if(first, columns.end(), [](int c) { return c < 0; });
  m.left = static_cast<int>(first - columns.begin());
  m.right = static_cast<int>(columns.end() - last);
  if (first != last) {
    m.first_column = *first;
    m.runs.assign(static_cast<size_t>(*(last - 1) - *first + 1), 0);
    for (auto c = first; c != last; ++c) ++m.runs[static_cast<size_t>(*c - *first)];
    m.starts.resize(m.runs.size());
    int at = m.left;
    for (size_t i = 0; i < m.runs.size(); ++i) {
      m.starts[i] = at;
      at += m.runs[i];
      m.widest = std::max(m.widest, m.runs[i]);
    }
  }
  return m;
}

const uint8_t* PictureScaler::same_rows(const hw::vga::Picture& screen, const hw::vga::Picture* held) {
  if (!held || held->width != screen.width || held->height != screen.height || held->palette != screen.palette ||
      held->index.size() != screen.index.size() || screen.index.size() != static_cast<size_t>(screen.width) * screen.height)
    return nullptr;
  const auto width = static_cast<size_t>(screen.width);
  same_rows_.resize(static_cast<size_t>(std::max(screen.height, 0)));
  for (size_t r = 0; r < same_rows_.size(); ++r)
    same_rows_[r] = std::memcmp(&screen.index[r * width], &held->index[r * width], width) == 0;
  return same_rows_.data();
}

// The runs whose last word would reach past the picture's right edge are
// written pixel by pixel, so nothing beyond a line's pixels is touched,
// whatever the stride.
template <typename Pixel, size_t N>
PictureScaler::Planes<Pixel, N> PictureScaler::planes_for(const hw::vga::Picture& screen, int plane, Pixel black,
                                                          const std::array<Target<Pixel>, N>& targets,
                                                          const uint8_t* same) {
  Planes<Pixel, N> p;
  p.same = same;
  p.targets = targets;
  for (size_t i = 0; i < N; ++i) p.tables[i] = targets[i].table;
  p.black = black;
  p.width = plane == 0 ? width_ : width_ / 2;
  p.rows = plane == 0 ? height_ : height_ / 2;
  if (screen.width <= 0 || screen.height <= 0) return p;
  const Map& m = map_for(screen, plane);
  p.map = &m;
  p.words = (static_cast<size_t>(m.widest) * sizeof(Pixel) + 7) / 8;
  p.whole = m.runs.size();
  const size_t picture_end = static_cast<size_t>(p.width - m.right) * sizeof(Pixel);
  while (p.whole > 0 && static_cast<size_t>(m.starts[p.whole - 1]) * sizeof(Pixel) + p.words * 8 > picture_end)
    --p.whole;
  return p;
}

// Plane rows that show the same screen row as the row above in the band
// are copies of it; only the others (and a band's first) are expanded
// from the screen, straight into the plane.
template <typename Pixel, size_t N>
void PictureScaler::scale_rows(const hw::vga::Picture& screen, const Planes<Pixel, N>& p, int first, int end) {
  const Map* m = p.map;
  const int w = p.width;
  const size_t line_bytes = static_cast<size_t>(w) * sizeof(Pixel);
  int previous = -2;
  for (int y = first; y < end; ++y) {
    std::array<uint8_t*, N> lines{};
    for (size_t i = 0; i < N; ++i) lines[i] = p.targets[i].out + static_cast<ptrdiff_t>(y) * p.targets[i].stride;
    int row = m ? m->rows[static_cast<size_t>(y)] : -1;
    if (p.same && (row < 0 || p.same[row])) {
      previous = -2;
      continue;
    }
    if (row == previous) {
      for (size_t i = 0; i < N; ++i) std::memcpy(lines[i], lines[i] - p.targets[i].stride, line_bytes);
      continue;
    }
    previous = row;
    if (row < 0) {
      for (uint8_t* line : lines) std::fill_n(reinterpret_cast<Pixel*>(line), w, p.black);
      continue;
    }
    const uint8_t* from =
        &screen.index[static_cast<size_t>(row) * static_cast<size_t>(screen.width) + static_cast<size_t>(m->first_column)];
    for (uint8_t* line : lines) std::fill_n(reinterpret_cast<Pixel*>(line), m->left, p.black);
    switch (p.words) {
      case 1: store_runs<Pixel, N, 1>(from, p.tables, m->starts.data(), p.whole, p.words, lines); break;
      case 2: store_runs<Pixel, N, 2>(from, p.tables, m->starts.data(), p.whole, p.words, lines); break;
      default: store_runs<Pixel, N, 0>(from, p.tables, m->starts.data(), p.whole, p.words, lines); break;
    }
    for (size_t i = 0; i < N; ++i) {
      auto* pixels = reinterpret_cast<Pixel*>(lines[i]);
      for (size_t r = p.whole; r < m->runs.size(); ++r)
        std::fill_n(pixels + m->starts[r], m->runs[r], (*p.tables[i])[from[r]]);
      std::fill_n(pixels + (w - m->right), m->right, p.black);
    }
  }
}

// Band b of each plane is rows [rows x b / bands, rows x (b + 1) / bands).
template <typename... Each>
void PictureScaler::scale_bands(const hw::vga::Picture& screen, const Each&... planes) {
  const int bands = bands_;
  auto band = [&](int i) {
    const int which = i / bands, b = i % bands;
    int k = 0;
    ((k++ == which ? scale_rows(screen, planes, planes.rows * b / bands, planes.rows * (b + 1) / bands) : void()), ...);
  };
  const int count = bands * static_cast<int>(sizeof...(Each));
  if (crew_) crew_->run(count, band);
  else for (int i = 0; i < count; ++i) band(i);
}

void PictureScaler::to_xrgb(const hw::vga::Picture& screen, uint8_t* plane, ptrdiff_t stride,
                            const hw::vga::Picture* held) {
  std::array<uint32_t, 256> rgb{};
  for (size_t i = 0; i < 256; ++i)
    rgb[i] = uint32_t{screen.palette[i * 3]} << 16 | uint32_t{screen.palette[i * 3 + 1]} << 8 |
             screen.palette[i * 3 + 2];
  const uint8_t* same = same_rows(screen, held);
  scale_bands(screen, planes_for<uint32_t, 1>(screen, 0, 0, {{{&rgb, plane, stride}}}, same));
}

void PictureScaler::to_yuv420(const hw::vga::Picture& screen, uint8_t* const planes[3], const int strides[3],
                              const hw::vga::Picture* held) {
  std::array<uint8_t, 256> y{}, cb{}, cr{};
  for (size_t i = 0; i < 256; ++i) {
    double r = screen.palette[i * 3], g = screen.palette[i * 3 + 1], b = screen.palette[i * 3 + 2];
    y[i] = static_cast<uint8_t>(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
    cb[i] = static_cast<uint8_t>(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255));
    cr[i] = static_cast<uint8_t>(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255));
  }
  const uint8_t* same = same_rows(screen, held);
  scale_bands(screen, planes_for<uint8_t, 1>(screen, 0, kBlackY, {{{&y, planes[0], strides[0]}}}, same),
              planes_for<uint8_t, 2>(screen, 1, kBlackC, {{{&cb, planes[1], strides[1]}, {&cr, planes[2], strides[2]}}},
                                     same));
}

std::vector<uint8_t> PictureScaler::to_rgb(const hw::vga::Picture& screen) {
  std::vector<uint8_t> xrgb(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
  to_xrgb(screen, xrgb.data(), static_cast<ptrdiff_t>(width_) * 4);
  std::vector<uint8_t> rgb(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3);
  for (size_t i = 0, n = xrgb.size() / 4; i < n; ++i) {
    uint32_t p;
    std::memcpy(&p, &xrgb[i * 4], 4);
    rgb[i * 3] = static_cast<uint8_t>(p >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(p >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(p);
  }
  return rgb;
}

}  // namespace host
