// Water spectra for tests: the h0 and w_term grids of a water texture slot, made from waves whose heights
// are known in closed form, so a test can compare what the water code computes with a cosine. The same
// spectrum becomes the in-memory record (`water`) and the zone writer's description (`zone_water`), so a
// fastfile test reads back exactly what an in-memory test feeds in.
//
//   const testkit::WaterWave wave{.row_frequency = 1, .column_frequency = -2, .amplitude = 0.5f};
//   const auto spectrum = testkit::water_of_waves(8, 16, std::span(&wave, 1));
//   auto record = std::make_shared<const assets::zone::Water>(spectrum.water());
//   spectrum.height(row, column, t);  // 0.5 cos(2π(row / 8 − 2 column / 16))
//
// The water code's convention, which this inverts: at time t each cell k = (r, c) holds
// h0[k] e^{iθ} + conj(h0[k′]) e^{−iθ} with θ = w_term[k] t and k′ the mirrored cell (−r, −c); the grid goes
// through an unscaled inverse transform (positive exponent) and the height is its real part, negated where
// r + c is odd.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "assets/zone/material.h"
#include "testkit/zone_writer.h"

namespace testkit {

// height(row, column, t) = amplitude × cos(2π (row_frequency × row / m + column_frequency × column / n)
//                                           + angular_frequency × t + phase).
// Frequencies count whole waves across the grid, from −m/2 (−n/2) up to below m/2 (n/2).
struct WaterWave {
  std::int32_t row_frequency = 0;
  std::int32_t column_frequency = 0;
  float amplitude = 1;
  float phase = 0;
  float angular_frequency = 0;
};

struct WaterSpectrum {
  std::int32_t m = 1;  // rows
  std::int32_t n = 1;  // columns
  std::vector<std::array<float, 2>> h0;
  std::vector<float> w_term;
  // What the grids were made from: the waves, or the heights at time 0 (m × n, row-major).
  std::vector<WaterWave> waves;
  std::vector<float> heights_at_zero;

  // The height the spectrum stands for, in double precision.
  double height(std::int32_t row, std::int32_t column, double t) const;
  // The record with both grids of m × n cells.
  assets::zone::Water water() const;
  ZoneWriter::Water zone_water() const;
};

// The sum of the waves. Waves with one frequency, or with mirrored ones ((r, c) and (−r, −c)), share their
// cells: give them one angular frequency.
WaterSpectrum water_of_waves(std::int32_t m, std::int32_t n, std::span<const WaterWave> waves);

// A still field (w_term 0) whose heights are these at every time, m × n row-major.
WaterSpectrum water_of_heights(std::int32_t m, std::int32_t n, std::span<const float> heights);

}  // namespace testkit
