// Radix-2 decimation-in-time FFT over bit-reversed input.
//
// Every element, temporary and twiddle factor is stored as a float; the
// products and sums are formed in double, as the x87 forms them in its
// wider registers and rounds them on the store. The twiddle factor advances
// by a complex multiplication per group, from one cosine and one sine per
// stage.
#include "display/fft.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "config/settings.h"
#include "sb/capture.h"

namespace korval {

float fft_real[2][512];
float fft_imag[2][512];

void fft_prepare_input(int16_t both_channels) {
  int16_t n = settings.fft_points;
  for (int16_t i = 0; i < n; ++i) {
    fft_real[0][i] = sample_at(static_cast<uint16_t>(2 * i));
    fft_imag[0][i] = 0;
  }
  if (both_channels != 1) return;
  for (int16_t i = 0; i < n; ++i) {
    fft_real[1][i] = sample_at(static_cast<uint16_t>(2 * i + 1));
    fft_imag[1][i] = 0;
  }
}

// 1-based in-place permutation: for n = 8 the order becomes 0 4 2 6 1 5 3 7.
void fft_bit_reverse(float* re, float* im, int16_t n) {
  int j = 1;
  for (int i = 1; i < n; ++i) {
    if (i < j) {
      std::swap(re[i - 1], re[j - 1]);
      std::swap(im[i - 1], im[j - 1]);
    }
    int k = n / 2;
    while (k < j) {
      j -= k;
      k /= 2;
    }
    j += k;
  }
}

void fft_butterflies(float* re, float* im, int16_t n) {
  int stages = 0;
  for (int size = n; size > 1; size /= 2) ++stages;
  for (int s = 0; s < stages; ++s) {
    int le = 2 << s;
    int half = le / 2;
    double theta = std::numbers::pi / le * 2.0f;
    auto wr = static_cast<float>(std::cos(theta));
    auto wi = static_cast<float>(-std::sin(theta));
    float ur = 1;
    float ui = 0;
    for (int k = 0; k < half; ++k) {
      for (int p = k; p < n; p += le) {
        int q = p + half;
        auto tr = static_cast<float>(double{ur} * re[q] - double{ui} * im[q]);
        auto ti = static_cast<float>(double{ur} * im[q] + double{ui} * re[q]);
        re[q] = re[p] - tr;
        im[q] = im[p] - ti;
        re[p] = re[p] + tr;
        im[p] = im[p] + ti;
      }
      auto next_ur = static_cast<float>(double{ur} * wr - double{ui} * wi);
      ui = static_cast<float>(double{ui} * wr + double{ur} * wi);
      ur = next_ur;
    }
  }
}

void fft_forward(float* re, float* im, int16_t n) {
  fft_bit_reverse(re, im, n);
  fft_butterflies(re, im, n);
}

void fft_magnitude(const float* re, const float* im, int16_t n, float* out) {
  for (int k = 0; k < n; ++k)
    out[k] = static_cast<float>(std::sqrt(double{im[k]} * im[k] + double{re[k]} * re[k]));
}

void fft_spectrum(int16_t channel, int16_t n) {
  float* re = fft_real[channel];
  float* im = fft_imag[channel];
  fft_forward(re, im, n);
  fft_magnitude(re, im, n, re);
  for (int k = 0; k < n; ++k) re[k] = re[k] / spectrum_divisor;
}

}  // namespace korval
