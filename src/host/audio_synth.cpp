// The sources that are pure functions of machine time: silence, a tone and
// the demo signal.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <system_error>
#include <thread>
#include <vector>

#include "host/synth_sources.h"

namespace host {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

int16_t to_pcm(double x) {
  return static_cast<int16_t>(std::lround(std::clamp(x, -1.0, 1.0) * 32767.0));
}

// The same for a float: its value times 32767 is exact in a double, so
// adding one half is too, and the cast rounds as lround does, without the
// call into libm.
int16_t to_pcm(float x) {
  double scaled = std::clamp(static_cast<double>(x), -1.0, 1.0) * 32767.0;
  return static_cast<int16_t>(scaled >= 0 ? static_cast<int>(scaled + 0.5) : -static_cast<int>(0.5 - scaled));
}

// Half away from zero, as lround, for values well inside the int16 range.
// Without a branch: x - 0.5 rounds exactly as -(0.5 - x), so adding the
// half with x's sign and truncating is the same.
int16_t nearest(float x) { return static_cast<int16_t>(static_cast<int>(x + std::copysign(0.5f, x))); }

// Frame i of a request lies i / rate after its start.
template <typename Frame>
void render(hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out, Frame frame) {
  if (rate == 0 || channels < 1) return std::fill(out.begin(), out.end(), int16_t{0});
  double t0 = static_cast<double>(start) / hw::kNanosPerSecond;
  size_t frames = out.size() / static_cast<size_t>(channels);
  for (size_t i = 0; i < frames; ++i) {
    float left = 0, right = 0;
    frame(t0 + static_cast<double>(i) / rate, left, right);
    if (channels == 1) {
      out[i] = to_pcm((left + right) / 2.0);
    } else {
      out[i * channels] = to_pcm(left);
      out[i * channels + 1] = to_pcm(right);
    }
  }
}

// ---- the demo: an 8 s loop, 4 bars of 4 beats at 120 a minute ----------

constexpr double kBeat = 0.5;
constexpr double kEighth = kBeat / 2;
constexpr double kSixteenth = kBeat / 4;
constexpr double kBar = 4 * kBeat;
constexpr int kBars = 4;

// Am, F, C, G: the bass root and the chord, as MIDI note numbers.
struct Chord {
  int bass;
  std::array<int, 3> notes;
};
constexpr std::array<Chord, kBars> kChords{{
    {45, {57, 60, 64}},
    {41, {53, 57, 60}},
    {48, {55, 60, 64}},
    {43, {55, 59, 62}},
}};
// The bass's eighth notes within a bar, in semitones above the root.
constexpr std::array<int, 8> kBassSteps{0, 0, 12, 0, 0, 12, 0, 7};
constexpr std::array<int, 4> kArpeggio{0, 1, 2, 1};

// MIDI note numbers 0..127 in hertz.
const std::array<double, 128>& note_table() {
  static const std::array<double, 128> table = [] {
    std::array<double, 128> hz{};
    for (int note = 0; note < 128; ++note) hz[note] = 440.0 * std::exp2((note - 69) / 12.0);
    return hz;
  }();
  return table;
}
double note_hz(int note) { return note_table()[note & 127]; }

// Noise as a function of time: a hash of the 1/48000 s slot.
double noise(double t) {
  auto x = static_cast<uint64_t>(static_cast<int64_t>(std::floor(t * 48000.0)));
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  return static_cast<double>(x >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

// The sines, cosines and decays of a frame, straight from libm.
struct Direct {
  void sincos(int, int, double w, double tau, double& s, double& c) {
    double x = w * tau;
    s = std::sin(x);
    c = std::cos(x);
  }
  double sine(int voice, int key, double w, double tau) {
    double s = 0, c = 0;
    sincos(voice, key, w, tau, s, c);
    return s;
  }
  double decay(int, int, double rate, double tau) { return std::exp(-tau * rate); }
  double sine_of_cycles(int, int, double phase) { return std::sin(kTwoPi * phase); }
  double tanh(double x) { return std::tanh(x); }
};

// The voices whose sines and decays the loop's synthesis carries from one
// frame to the next.
enum Voice { kBassWave, kBassDecay, kPadSwell, kPadWave, kArpWave = kPadWave + 3, kArpDecay, kKickBend,
             kKickDecay, kKickWave, kSnareWave, kSnareNoiseDecay, kSnareWaveDecay, kHatDecay, kVoices };

// The same values for consecutive frames of the loop: a sine and cosine
// turn by one frame's angle, a decay shrinks by one frame's factor. Each
// starts afresh from libm when its note (key) changes and every
// kAnchorFrames frames, so that rounding cannot build up; what stays is
// far below what the 16-bit frames keep (the loop comes out the same as
// from Direct, which the tests check frame by frame).
class Recurrent {
 public:
  void sincos(int voice, int key, double w, double tau, double& s, double& c) {
    Value& v = values_[voice];
    if (v.key == key && v.rate == w && v.left > 0) {
      double turned_sin = v.a * v.step_a + v.b * v.step_b;
      v.b = v.b * v.step_a - v.a * v.step_b;
      v.a = turned_sin;
      --v.left;
    } else {
      if (v.rate != w) {
        v.rate = w;
        v.step_a = std::cos(w / DemoSource::kLoopRate);
        v.step_b = std::sin(w / DemoSource::kLoopRate);
      }
      direct_.sincos(voice, key, w, tau, v.a, v.b);
      v.key = key;
      v.left = kAnchorFrames - 1;
    }
    s = v.a;
    c = v.b;
  }
  double sine(int voice, int key, double w, double tau) {
    double s = 0, c = 0;
    sincos(voice, key, w, tau, s, c);
    return s;
  }
  // sin(2 pi phase) for a phase that moves by less than 1/100 of a cycle a
  // frame: the sine and cosine turn by the frame's own angle, whose sine
  // and cosine the series give to far below a double's rounding.
  double sine_of_cycles(int voice, int key, double phase) {
    Value& v = values_[voice];
    double angle = kTwoPi * phase;
    if (v.key == key && v.left > 0) {
      double d = angle - v.rate;
      double d2 = d * d;
      double sin_d = d * (1 - d2 / 6 * (1 - d2 / 20 * (1 - d2 / 42)));
      double cos_d = 1 - d2 / 2 * (1 - d2 / 12 * (1 - d2 / 30 * (1 - d2 / 56)));
      double turned_sin = v.a * cos_d + v.b * sin_d;
      v.b = v.b * cos_d - v.a * sin_d;
      v.a = turned_sin;
      --v.left;
    } else {
      v.a = std::sin(angle);
      v.b = std::cos(angle);
      v.key = key;
      v.left = kAnchorFrames - 1;
    }
    v.rate = angle;
    return v.a;
  }
  // tanh through exp, which costs a third of libm's tanh; the two differ in
  // the last bits of a double, never in the float the frame keeps.
  double tanh(double x) {
    if (x > 20) return 1;
    if (x < -20) return -1;
    return 1 - 2 / (std::exp(2 * x) + 1);
  }
  double decay(int voice, int key, double rate, double tau) {
    Value& v = values_[voice];
    if (v.key == key && v.rate == rate && v.left > 0) {
      v.a *= v.step_a;
      --v.left;
    } else {
      if (v.rate != rate) {
        v.rate = rate;
        v.step_a = std::exp(-rate / DemoSource::kLoopRate);
      }
      v.a = direct_.decay(voice, key, rate, tau);
      v.key = key;
      v.left = kAnchorFrames - 1;
    }
    return v.a;
  }

 private:
  static constexpr int kAnchorFrames = 64;
  struct Value {
    int key = -1;
    int left = 0;
    double rate = -1;               // the angle or decay a frame, or the last angle
    double a = 0, b = 0;            // sine and cosine, or the decay
    double step_a = 0, step_b = 0;  // one frame's cosine and sine, or factor
  };
  Direct direct_;
  std::array<Value, kVoices> values_{};
};

// A short attack keeps the note starts from clicking.
double pluck(double tau, double decayed) { return std::min(1.0, tau / 0.004) * decayed; }

// Five harmonics at 1/h, summed from one sine and cosine by the Chebyshev
// recurrence sin((h + 1) x) = 2 cos x sin(h x) - sin((h - 1) x).
template <typename Values>
double bass(double in_bar, int bar, const Chord& chord, Values& v) {
  int step = static_cast<int>(in_bar / kEighth);
  double tau = in_bar - step * kEighth;
  int key = bar * 8 + step;
  double sin_x = 0, cos_x = 0;
  v.sincos(kBassWave, key, kTwoPi * note_hz(chord.bass + kBassSteps[step % 8]), tau, sin_x, cos_x);
  double twice_cos = 2.0 * cos_x;
  double before = 0, now = sin_x, wave = 0;
  for (int h = 1; h <= 5; ++h) {
    wave += now / h;
    double next = twice_cos * now - before;
    before = now;
    now = next;
  }
  return 0.18 * wave * pluck(tau, v.decay(kBassDecay, key, 5.0, tau));
}

// Each note with its octave: sin x + 0.3 sin 2x = sin x (1 + 0.6 cos x).
template <typename Values>
double pad(double in_bar, int bar, const Chord& chord, Values& v) {
  double swell = std::min(1.0, in_bar / 0.08) * (0.55 + 0.45 * v.decay(kPadSwell, bar, 1.5, in_bar));
  double sum = 0;
  for (int i = 0; i < 3; ++i) {
    double sin_x = 0, cos_x = 0;
    v.sincos(kPadWave + i, bar, kTwoPi * note_hz(chord.notes[i]), in_bar, sin_x, cos_x);
    sum += sin_x * (1.0 + 0.6 * cos_x);
  }
  return 0.14 * swell * sum;
}

template <typename Values>
double arpeggio(double in_bar, int bar, const Chord& chord, Values& v) {
  int step = static_cast<int>(in_bar / kSixteenth);
  double tau = in_bar - step * kSixteenth;
  int key = bar * 16 + step;
  double hz = note_hz(chord.notes[kArpeggio[step % 4]] + 24);
  return 0.3 * v.sine(kArpWave, key, kTwoPi * hz, tau) * pluck(tau, v.decay(kArpDecay, key, 10.0, tau));
}

// A sine falling from 150 to 50 Hz.
template <typename Values>
double kick(double tau, int key, Values& v) {
  double phase = 50.0 * tau + 100.0 * (1.0 - v.decay(kKickBend, key, 30.0, tau)) / 30.0;
  return 0.4 * v.sine_of_cycles(kKickWave, key, phase) * pluck(tau, v.decay(kKickDecay, key, 9.0, tau));
}

template <typename Values>
double snare(double t, double tau, int key, Values& v) {
  return 0.3 * noise(t) * pluck(tau, v.decay(kSnareNoiseDecay, key, 22.0, tau)) +
         0.2 * v.sine(kSnareWave, key, kTwoPi * 185.0, tau) * pluck(tau, v.decay(kSnareWaveDecay, key, 30.0, tau));
}

template <typename Values>
double hihat(double t, double tau, int key, Values& v) {
  return 0.25 * (noise(t) - noise(t - 1.0 / 48000.0)) * pluck(tau, v.decay(kHatDecay, key, 70.0, tau));
}

template <typename Values>
void synthesise(double seconds, Values& v, float& left, float& right) {
  double in_loop = seconds >= 0 && seconds < kBars * kBar ? seconds : std::fmod(std::max(seconds, 0.0), kBars * kBar);
  int bar = static_cast<int>(in_loop / kBar);
  double in_bar = in_loop - bar * kBar;
  const Chord& chord = kChords[bar % kBars];
  int beat = static_cast<int>(in_bar / kBeat);
  double in_beat = in_bar - beat * kBeat;
  double in_eighth = in_beat >= kEighth ? in_beat - kEighth : -1.0;
  int beat_key = bar * 4 + beat;

  double centre = bass(in_bar, bar, chord, v) + kick(in_beat, beat_key, v);
  double chords = pad(in_bar, bar, chord, v);
  double arp = arpeggio(in_bar, bar, chord, v);
  double hat = in_eighth >= 0 ? hihat(seconds, in_eighth, beat_key, v) : 0.0;
  double snr = beat % 2 == 1 ? snare(seconds, in_beat, beat_key, v) : 0.0;

  double l = centre + chords + 0.35 * arp + hat + 0.8 * snr;
  double r = centre + 0.35 * chords + arp + 0.6 * hat + snr;
  left = static_cast<float>(v.tanh(l));
  right = static_cast<float>(v.tanh(r));
}

}  // namespace

void SilenceSource::sample(hw::Nanos, uint32_t, int, std::span<int16_t> out) {
  std::fill(out.begin(), out.end(), int16_t{0});
}

void ToneSource::sample(hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out) {
  render(start, rate, channels, out, [this](double t, float& left, float& right) {
    double cycles = hz_ * t;
    left = right = static_cast<float>(amplitude_ * std::sin(kTwoPi * (cycles - std::floor(cycles))));
  });
}

void DemoSource::frame(double seconds, float& left, float& right) {
  Direct direct;
  synthesise(seconds, direct, left, right);
}

static_assert(DemoSource::kLoopSeconds == kBars * kBar && DemoSource::kLoopFrames % DemoSource::kSegmentFrames == 0);

namespace {

// The loop's frames, L R, shared by every demo source of the process. Each
// segment is made by whichever thread claims it first; its frames depend
// on nothing but its place in the loop.
class Loop {
 public:
  static constexpr size_t kSegments = DemoSource::kLoopFrames / DemoSource::kSegmentFrames;

  static Loop& shared() {
    static Loop loop;
    return loop;
  }

  ~Loop() {
    stopping_ = true;
    for (std::thread& maker : makers_) maker.join();
  }

  // Loop frames first .. last (counted from power-on, so past the loop's
  // end they wrap) made where they are not yet; the first call sets the
  // makers going ahead from there.
  void need(uint64_t first, uint64_t last) {
    if (last - first + 1 >= DemoSource::kLoopFrames) {
      first = 0;
      last = DemoSource::kLoopFrames - 1;
    }
    start_makers(segment_of(first));
    for (uint64_t at = first - first % DemoSource::kSegmentFrames; at <= last; at += DemoSource::kSegmentFrames)
      need_segment(segment_of(at));
  }

  const int16_t* frames() const { return frames_.data(); }

 private:
  enum : uint8_t { kEmpty, kMaking, kMade };

  static size_t segment_of(uint64_t frame) {
    return static_cast<size_t>(frame % DemoSource::kLoopFrames) / DemoSource::kSegmentFrames;
  }

  // The makers go round the loop once from the first segment asked for,
  // which is the order a source playing on reads them: a few threads, since
  // a run on the virtual clock reads the loop faster than one can make it.
  void start_makers(size_t from) {
    if constexpr (!kThreads) return;
    std::call_once(started_, [&] {
      unsigned makers = std::clamp(std::thread::hardware_concurrency(), 2u, kMaxMakers + 1) - 1;
      try {
        for (unsigned m = 0; m < makers; ++m)
          makers_.emplace_back([this, from] {
            for (size_t n = next_++; n < kSegments && !stopping_; n = next_++) claim_and_make((from + n) % kSegments);
          });
      } catch (const std::system_error&) {
        // Whatever no thread makes is made when it is first read.
      }
    });
  }

  void need_segment(size_t segment) {
    if (state_[segment].load(std::memory_order_acquire) == kMade) return;
    if (claim_and_make(segment)) return;
    std::unique_lock lock(mutex_);
    made_.wait(lock, [&] { return state_[segment].load(std::memory_order_acquire) == kMade; });
  }

  // Makes the segment if no thread has claimed it yet; false if another
  // one has (it may still be making it).
  bool claim_and_make(size_t segment) {
    uint8_t expected = kEmpty;
    if (!state_[segment].compare_exchange_strong(expected, kMaking, std::memory_order_acq_rel))
      return expected == kMade;
    make(segment);
    {
      std::lock_guard lock(mutex_);
      state_[segment].store(kMade, std::memory_order_release);
    }
    made_.notify_all();
    return true;
  }

  void make(size_t segment) {
    size_t first = segment * DemoSource::kSegmentFrames;
    Recurrent recurrent;
    for (size_t i = first; i < first + DemoSource::kSegmentFrames; ++i) {
      float left = 0, right = 0;
      synthesise(static_cast<double>(i) / DemoSource::kLoopRate, recurrent, left, right);
      frames_[2 * i] = to_pcm(left);
      frames_[2 * i + 1] = to_pcm(right);
    }
  }

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  static constexpr bool kThreads = false;
#else
  static constexpr bool kThreads = true;
#endif
  static constexpr unsigned kMaxMakers = 8;

  std::vector<int16_t> frames_ = std::vector<int16_t>(2 * DemoSource::kLoopFrames);
  std::array<std::atomic<uint8_t>, kSegments> state_{};
  std::mutex mutex_;
  std::condition_variable made_;
  std::once_flag started_;
  std::atomic<size_t> next_ = 0;
  std::atomic<bool> stopping_ = false;
  std::vector<std::thread> makers_;
};

}  // namespace

void DemoSource::sample(hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out) {
  if (rate == 0 || channels < 1 || channels > 2) std::fill(out.begin(), out.end(), int16_t{0});
  if (rate == 0 || channels < 1) return;
  size_t frames = out.size() / static_cast<size_t>(channels);
  if (frames == 0) return;
  // Positions in loop frames: machine time times the loop's rate.
  double first = std::max(0.0, static_cast<double>(start) / hw::kNanosPerSecond) * kLoopRate;
  double step = static_cast<double>(kLoopRate) / rate;
  // Every frame the request reads, its last one's successor included, is
  // synthesised before the loop below reads them.
  auto first_whole = static_cast<uint64_t>(first);
  auto last_whole = static_cast<uint64_t>(first + static_cast<double>(frames - 1) * step);
  Loop& shared = Loop::shared();
  shared.need(first_whole, last_whole + 1);
  const size_t first_index = first_whole % kLoopFrames;
  const int16_t* loop = shared.frames();
  auto read = [&](auto put) {
    for (size_t i = 0; i < frames; ++i) {
      double at = first + static_cast<double>(i) * step;
      // at >= 0: the cast is floor, without a call into libm.
      auto whole_frames = static_cast<uint64_t>(at);
      auto whole = static_cast<double>(whole_frames);
      // whole % kLoopFrames, without the division.
      size_t index = first_index + static_cast<size_t>(whole_frames - first_whole);
      if (index >= kLoopFrames) index %= kLoopFrames;
      auto part = static_cast<float>(at - whole);
      const int16_t* a = loop + 2 * index;
      const int16_t* b = index + 1 == kLoopFrames ? loop : a + 2;
      put(i, a[0] + part * static_cast<float>(b[0] - a[0]), a[1] + part * static_cast<float>(b[1] - a[1]));
    }
  };
  if (channels == 1)
    read([&](size_t i, float left, float right) { out[i] = nearest((left + right) * 0.5f); });
  else
    read([&](size_t i, float left, float right) {
      out[2 * i] = nearest(left);
      out[2 * i + 1] = nearest(right);
    });
}

}  // namespace host
