// The sources that are pure functions of machine time: silence, a tone and
// the demo signal.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "host/synth_sources.h"

namespace host {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

int16_t to_pcm(double x) {
  return static_cast<int16_t>(std::lround(std::clamp(x, -1.0, 1.0) * 32767.0));
}

// Half away from zero, as lround, for values well inside the int16 range.
int16_t nearest(float x) {
  return static_cast<int16_t>(x >= 0 ? static_cast<int>(x + 0.5f) : -static_cast<int>(0.5f - x));
}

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

// A short attack keeps the note starts from clicking.
double pluck(double tau, double decay) { return std::min(1.0, tau / 0.004) * std::exp(-tau * decay); }

// Five harmonics at 1/h, summed from one sine and cosine by the Chebyshev
// recurrence sin((h + 1) x) = 2 cos x sin(h x) - sin((h - 1) x).
double bass(double in_bar, const Chord& chord) {
  int step = static_cast<int>(in_bar / kEighth);
  double tau = in_bar - step * kEighth;
  double x = kTwoPi * note_hz(chord.bass + kBassSteps[step % 8]) * tau;
  double twice_cos = 2.0 * std::cos(x);
  double before = 0, now = std::sin(x), wave = 0;
  for (int h = 1; h <= 5; ++h) {
    wave += now / h;
    double next = twice_cos * now - before;
    before = now;
    now = next;
  }
  return 0.18 * wave * pluck(tau, 5.0);
}

// Each note with its octave: sin x + 0.3 sin 2x = sin x (1 + 0.6 cos x).
double pad(double in_bar, const Chord& chord) {
  double swell = std::min(1.0, in_bar / 0.08) * (0.55 + 0.45 * std::exp(-in_bar * 1.5));
  double sum = 0;
  for (int note : chord.notes) {
    double x = kTwoPi * note_hz(note) * in_bar;
    sum += std::sin(x) * (1.0 + 0.6 * std::cos(x));
  }
  return 0.14 * swell * sum;
}

double arpeggio(double in_bar, const Chord& chord) {
  int step = static_cast<int>(in_bar / kSixteenth);
  double tau = in_bar - step * kSixteenth;
  double hz = note_hz(chord.notes[kArpeggio[step % 4]] + 24);
  return 0.3 * std::sin(kTwoPi * hz * tau) * pluck(tau, 10.0);
}

// A sine falling from 150 to 50 Hz.
double kick(double tau) {
  double phase = 50.0 * tau + 100.0 * (1.0 - std::exp(-30.0 * tau)) / 30.0;
  return 0.4 * std::sin(kTwoPi * phase) * pluck(tau, 9.0);
}

double snare(double t, double tau) {
  return 0.3 * noise(t) * pluck(tau, 22.0) + 0.2 * std::sin(kTwoPi * 185.0 * tau) * pluck(tau, 30.0);
}

double hihat(double t, double tau) { return 0.25 * (noise(t) - noise(t - 1.0 / 48000.0)) * pluck(tau, 70.0); }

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
  double in_loop = std::fmod(std::max(seconds, 0.0), kBars * kBar);
  int bar = static_cast<int>(in_loop / kBar);
  double in_bar = in_loop - bar * kBar;
  const Chord& chord = kChords[bar % kBars];
  int beat = static_cast<int>(in_bar / kBeat);
  double in_beat = in_bar - beat * kBeat;
  double in_eighth = in_beat >= kEighth ? in_beat - kEighth : -1.0;

  double centre = bass(in_bar, chord) + kick(in_beat);
  double chords = pad(in_bar, chord);
  double arp = arpeggio(in_bar, chord);
  double hat = in_eighth >= 0 ? hihat(seconds, in_eighth) : 0.0;
  double snr = beat % 2 == 1 ? snare(seconds, in_beat) : 0.0;

  double l = centre + chords + 0.35 * arp + hat + 0.8 * snr;
  double r = centre + 0.35 * chords + arp + 0.6 * hat + snr;
  left = static_cast<float>(std::tanh(l));
  right = static_cast<float>(std::tanh(r));
}

static_assert(DemoSource::kLoopSeconds == kBars * kBar && DemoSource::kLoopFrames % DemoSource::kSegmentFrames == 0);

void DemoSource::fill_segment(size_t segment) {
  if (loop_.empty()) {
    loop_.assign(2 * kLoopFrames, 0);
    filled_.assign(kLoopFrames / kSegmentFrames, false);
  }
  size_t first = segment * kSegmentFrames;
  for (size_t i = first; i < first + kSegmentFrames; ++i) {
    float left = 0, right = 0;
    frame(static_cast<double>(i) / kLoopRate, left, right);
    loop_[2 * i] = to_pcm(left);
    loop_[2 * i + 1] = to_pcm(right);
  }
  filled_[segment] = true;
}

const int16_t* DemoSource::loop_frame(size_t index) {
  size_t segment = index / kSegmentFrames;
  if (loop_.empty() || !filled_[segment]) fill_segment(segment);
  return &loop_[2 * index];
}

void DemoSource::sample(hw::Nanos start, uint32_t rate, int channels, std::span<int16_t> out) {
  if (rate == 0 || channels < 1 || channels > 2) std::fill(out.begin(), out.end(), int16_t{0});
  if (rate == 0 || channels < 1) return;
  // Positions in loop frames: machine time times the loop's rate.
  double first = std::max(0.0, static_cast<double>(start) / hw::kNanosPerSecond) * kLoopRate;
  double step = static_cast<double>(kLoopRate) / rate;
  size_t frames = out.size() / static_cast<size_t>(channels);
  for (size_t i = 0; i < frames; ++i) {
    double at = first + static_cast<double>(i) * step;
    double whole = std::floor(at);
    auto index = static_cast<size_t>(static_cast<uint64_t>(whole) % kLoopFrames);
    auto part = static_cast<float>(at - whole);
    const int16_t* a = loop_frame(index);
    const int16_t* b = loop_frame(index + 1 == kLoopFrames ? 0 : index + 1);
    float left = a[0] + part * static_cast<float>(b[0] - a[0]);
    float right = a[1] + part * static_cast<float>(b[1] - a[1]);
    if (channels == 1) {
      out[i] = nearest((left + right) * 0.5f);
    } else {
      out[i * channels] = nearest(left);
      out[i * channels + 1] = nearest(right);
    }
  }
}

}  // namespace host
