// FFT and magnitude spectrum of the block being displayed.
//
// on_block fills the input of one or both channels, the spectrum views
// transform it in place and read |X| / spectrum_divisor from fft_real.
// Single precision throughout, as the FPU stores it; used only from
// on_block, inside the card's interrupt handler.
#pragma once

#include <cstdint>

namespace korval {

inline constexpr int16_t spectrum_divisor = 16;

// Channel 0 is the first (or only) channel, 1 the second in stereo.
extern float fft_real[2][512];
extern float fft_imag[2][512];

// Input of n = fft_points values: channel 0 from bytes 0, 2, 4 ... (in mono
// too), channel 1 (when both_channels is 1) from bytes 1, 3, 5 ...
void fft_prepare_input(int16_t both_channels);

void fft_bit_reverse(float* re, float* im, int16_t n);
void fft_butterflies(float* re, float* im, int16_t n);
// Unscaled forward transform of n complex values in place, natural order;
// n a power of two from 2 to 512.
void fft_forward(float* re, float* im, int16_t n);
// out[k] = sqrt(im[k]^2 + re[k]^2); out may be re.
void fft_magnitude(const float* re, const float* im, int16_t n, float* out);

// The views' common first steps for one channel: transform, magnitude into
// fft_real[channel], every value divided by spectrum_divisor.
void fft_spectrum(int16_t channel, int16_t n);

}  // namespace korval
