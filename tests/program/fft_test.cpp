// The FFT against a double-precision DFT and FFTW, and the input taken from
// the block.
#include <fftw3.h>

#include <complex>

#include "views_fixture.h"

namespace views_test {
namespace {

using korval::fft_imag;
using korval::fft_real;

// Sums every sample against every bin, unscaled and with the forward sign of -2 pi, so the results
// compare directly with fft_forward and FFTW_FORWARD.
std::vector<std::complex<double>> dft(const std::vector<float>& x) {
  size_t n = x.size();
  std::vector<std::complex<double>> out(n);
  // The product k * t is reduced modulo n first, which keeps the angle below one turn and exact.
  // For n = 512 and k = t = 511 it is 261121, which leaves 1.
  for (size_t k = 0; k < n; ++k)
    for (size_t t = 0; t < n; ++t)
      out[k] += double{x[t]} * std::polar(1.0, -2 * M_PI * double(k * t % n) / double(n));
  return out;
}

// Bytes as a block would hold them, from a fixed generator.
std::vector<float> noise(int n, uint32_t seed) {
  std::vector<float> x(n);
  for (auto& v : x) {
    // The multiplication wraps modulo 2^32 by the rules for unsigned types. The sample is taken
    // from bits 16 to 23, as the low bits of such a generator repeat after a short period.
    seed = seed * 1103515245u + 12345u;
    v = static_cast<float>((seed >> 16) & 0xFF);
  }
  return x;
}

// Single precision: the error grows with log2 n and the signal's energy.
double tolerance(const std::vector<float>& x) {
  double energy = 0;
  for (float v : x) energy += double{v} * v;
  // The root of energy times n is the length of the whole spectrum vector (Parseval), and 6e-8 is
  // about the rounding error of one float operation. For 512 samples of 128 it is 65536, and the
  // limit 8 * 9 * 6e-8 * 65536, about 0.28.
  return 8 * std::log2(double(x.size())) * 6e-8 * std::sqrt(energy * double(x.size()));
}

TEST(Fft, MatchesADoublePrecisionDftAndFftwForEverySize) {
  for (int16_t n = 2; n <= 512; n = static_cast<int16_t>(n * 2)) {
    std::vector<float> x = noise(n, static_cast<uint32_t>(n));
    // The transform works in place, so it gets a copy; x is still needed for both references.
    std::vector<float> re = x, im(n, 0.0f);
    korval::fft_forward(re.data(), im.data(), n);

    std::vector<std::complex<double>> exact = dft(x);
    std::vector<fftwf_complex> in(n), out(n);
    for (int t = 0; t < n; ++t) {
      in[t][0] = x[t];
      in[t][1] = 0;
    }
    // FFTW_ESTIMATE leaves the arrays alone while planning. A measuring plan would overwrite the
    // input filled in above.
    fftwf_plan plan = fftwf_plan_dft_1d(n, in.data(), out.data(), FFTW_FORWARD, FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);

    double tol = tolerance(x);
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(re[k], exact[k].real(), tol) << "n " << n << " bin " << k;
      EXPECT_NEAR(im[k], exact[k].imag(), tol) << "n " << n << " bin " << k;
      EXPECT_NEAR(re[k], out[k][0], tol) << "n " << n << " bin " << k;
      EXPECT_NEAR(im[k], out[k][1], tol) << "n " << n << " bin " << k;
    }
  }
}

TEST(Fft, BitReversalOrdersEightValues) {
  float re[8], im[8];
  for (int i = 0; i < 8; ++i) {
    re[i] = static_cast<float>(i);
    im[i] = static_cast<float>(10 * i);
  }
  // Index 1 is 001 in three bits and trades places with 100, index 4. The imaginary values are ten
  // times the real ones, which shows that both arrays are reordered alike.
  korval::fft_bit_reverse(re, im, 8);
  const float order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(re[i], order[i]);
    EXPECT_EQ(im[i], 10 * order[i]);
  }
}

TEST(Fft, SilenceHasOnlyItsDcBin) {
  for (int16_t n : {32, 64, 128, 256, 512}) {
    std::vector<float> re(n, 128.0f), im(n, 0.0f);
    korval::fft_forward(re.data(), im.data(), n);
    // The result goes over the real input, so fft_magnitude must have read a bin before it stores
    // it.
    korval::fft_magnitude(re.data(), im.data(), n, re.data());
    EXPECT_FLOAT_EQ(re[0], 128.0f * n);
    for (int k = 1; k < n; ++k) EXPECT_NEAR(re[k], 0, 1e-6 * 128 * n) << "n " << n << " bin " << k;
  }
}

// 128 + 100 cos(2 pi 5 t / N): bins 5 and N - 5 at 50 N, 400 units for N = 128.
TEST(Fft, CosineLandsInItsTwoBins) {
  for (int16_t n : {32, 64, 128, 256, 512}) {
    for (int t = 0; t < n; ++t) {
      fft_real[0][t] = static_cast<float>(128 + 100 * std::cos(2 * M_PI * 5 * t / n));
      fft_imag[0][t] = 0;
    }
    korval::fft_spectrum(0, n);
    float expected = 50.0f * n / korval::spectrum_divisor;
    EXPECT_NEAR(fft_real[0][5], expected, 1e-4 * expected) << n;
    EXPECT_NEAR(fft_real[0][n - 5], expected, 1e-4 * expected) << n;
    EXPECT_NEAR(fft_real[0][0], 128.0f * n / korval::spectrum_divisor, 1e-3) << n;
    for (int k = 1; k < n; ++k) {
      if (k == 5 || k == n - 5) continue;
      EXPECT_NEAR(fft_real[0][k], 0, 1e-6 * 128 * n * std::log2(n) / 16) << "n " << n << " bin " << k;
    }
  }
  // The arrays still hold the last pass, N = 512. The literal 16 pins the divisor, which the
  // loop's expected values take from the program itself.
  EXPECT_NEAR(fft_real[0][5], 50.0f * 512 / 16, 1e-2);
}

class FftInputTest : public ViewsTest {};

// The first channel takes every second byte from 0, in mono too; the
// second channel the odd bytes.
TEST_F(FftInputTest, PreparesEverySecondByteOfTheBlock) {
  std::vector<uint8_t> bytes(1088);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  set_block(bytes);
  // No byte converts to -1, so entries the preparation leaves alone stay recognisable.
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 512; ++i) fft_real[c][i] = fft_imag[c][i] = -1;

  korval::settings.fft_points = 128;
  korval::fft_prepare_input(0);
  for (int i = 0; i < 128; ++i) {
    EXPECT_EQ(fft_real[0][i], bytes[2 * i]);
    EXPECT_EQ(fft_imag[0][i], 0);
  }
  EXPECT_EQ(fft_real[0][128], -1);
  EXPECT_EQ(fft_real[1][0], -1);

  korval::settings.fft_points = 512;
  // Argument 1 fills both channels, the last sample coming from byte 1023 of the 1088.
  korval::fft_prepare_input(1);
  for (int i = 0; i < 512; ++i) {
    EXPECT_EQ(fft_real[0][i], bytes[2 * i]);
    EXPECT_EQ(fft_real[1][i], bytes[2 * i + 1]);
    EXPECT_EQ(fft_imag[1][i], 0);
  }
}

}  // namespace
}  // namespace views_test
