/*
 * Builds h0 and w_term grids by running the water transform backwards, either from a list of
 * cosine waves or from a grid of heights. Each wave goes straight into the one cell that carries
 * its frequency, while heights go through a direct forward transform. Both builders also keep
 * their input in the result, so height can give the expected answer without touching the grids.
 * The two export methods copy the same grids into the in-memory record and the zone writer's
 * description.
 */
#include "testkit/water/water_spectrum.h"

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>

#include "util/check.h"

namespace testkit {
namespace {

// Both sides are widened before multiplying, so a large grid cannot overflow 32-bit arithmetic.
std::size_t cell_count(std::int32_t m, std::int32_t n) {
  ORVIK_CHECK(m > 0 && n > 0, "water spectrum: the grid needs rows and columns");
  return static_cast<std::size_t>(m) * static_cast<std::size_t>(n);
}

// The remainder of a negative value is negative in C++, so size is added back to land in 0 to size
// - 1: wrap(-3, 8) is 5.
std::int32_t wrap(std::int64_t value, std::int32_t size) {
  const std::int64_t r = value % size;
  return static_cast<std::int32_t>(r < 0 ? r + size : r);
}

}  // namespace

double WaterSpectrum::height(std::int32_t row, std::int32_t column, double t) const {
  // Given heights take precedence and t is ignored, because their w_term is all zero. Row and
  // column must lie inside the grid here, whereas the waves below repeat beyond it.
  if (!heights_at_zero.empty()) return heights_at_zero[static_cast<std::size_t>(row) * n + column];
  double sum = 0;
  for (const WaterWave& wave : waves) {
    const double spatial = 2 * std::numbers::pi *
                           (double(wave.row_frequency) * row / m + double(wave.column_frequency) * column / n);
    sum += double(wave.amplitude) * std::cos(spatial + double(wave.angular_frequency) * t + double(wave.phase));
  }
  return sum;
}

assets::zone::Water WaterSpectrum::water() const {
  assets::zone::Water record;
  record.m = m;
  record.n = n;
  record.h0 = std::make_shared<const std::vector<assets::zone::F32Pair>>(h0.begin(), h0.end());
  record.w_term = std::make_shared<const std::vector<float>>(w_term);
  return record;
}

ZoneWriter::Water WaterSpectrum::zone_water() const {
  ZoneWriter::Water record;
  record.m = m;
  record.n = n;
  record.h0 = h0;
  record.w_term = w_term;
  return record;
}

WaterSpectrum water_of_waves(std::int32_t m, std::int32_t n, std::span<const WaterWave> waves) {
  WaterSpectrum out;
  out.m = m;
  out.n = n;
  const std::size_t cells = cell_count(m, n);
  std::vector<std::complex<double>> h0(cells);
  out.w_term.assign(cells, 0.0f);
  for (const WaterWave& wave : waves) {
    // The sign flip of odd cells moves every frequency by half the grid: cell r carries frequency r + m/2.
    const std::int32_t r = wrap(std::int64_t{wave.row_frequency} - m / 2, m);
    // On an 8 by 16 grid, frequency (1, -2) gives r = wrap(-3, 8) = 5 and c = wrap(-10, 16) = 6,
    // so k = 86 and the mirror (3, 10) is 58.
    const std::int32_t c = wrap(std::int64_t{wave.column_frequency} - n / 2, n);
    const std::size_t k = static_cast<std::size_t>(r) * n + c;
    const std::size_t mirrored = static_cast<std::size_t>(wrap(-std::int64_t{r}, m)) * n + wrap(-std::int64_t{c}, n);
    // The cell and its mirror make 2 Re(h0 e^{iθ} E): half the amplitude goes in.
    h0[k] += double(wave.amplitude) / 2 * std::complex<double>(std::cos(wave.phase), std::sin(wave.phase));
    // Amplitudes add up in a shared cell but the angular frequency is overwritten, so the last
    // wave wins. The mirror needs it too, or the conjugate half would not turn with time.
    out.w_term[k] = wave.angular_frequency;
    out.w_term[mirrored] = wave.angular_frequency;
  }
  out.h0.reserve(cells);
  for (const auto& value : h0) out.h0.push_back({static_cast<float>(value.real()), static_cast<float>(value.imag())});
  out.waves.assign(waves.begin(), waves.end());
  return out;
}

WaterSpectrum water_of_heights(std::int32_t m, std::int32_t n, std::span<const float> heights) {
  const std::size_t cells = cell_count(m, n);
  ORVIK_CHECK(heights.size() == cells, "water spectrum: one height per cell");
  WaterSpectrum out;
  out.m = m;
  out.n = n;
  out.w_term.assign(cells, 0.0f);
  out.heights_at_zero.assign(heights.begin(), heights.end());
  // h0 = F / 2N, F the forward transform of the heights with odd cells negated: the cell and its mirror
  // then add up to F / N, which the unscaled inverse transform turns back into the heights.
  out.h0.reserve(cells);
  for (std::int32_t r = 0; r < m; ++r) {
    for (std::int32_t c = 0; c < n; ++c) {
      std::complex<double> sum = 0;
      for (std::int32_t y = 0; y < m; ++y) {
        for (std::int32_t x = 0; x < n; ++x) {
          const double value = heights[static_cast<std::size_t>(y) * n + x] * ((x + y) % 2 != 0 ? -1.0 : 1.0);
          const double angle = -2 * std::numbers::pi * (double(r) * y / m + double(c) * x / n);
          sum += value * std::complex<double>(std::cos(angle), std::sin(angle));
        }
      }
      // On a 2 by 2 grid of ones, the sum at cell (1, 1) is 4 and becomes 4 / 8 = 0.5; that cell
      // is its own mirror, so it counts twice and gives 1.
      sum /= 2.0 * double(cells);
      out.h0.push_back({static_cast<float>(sum.real()), static_cast<float>(sum.imag())});
    }
  }
  return out;
}

}  // namespace testkit
