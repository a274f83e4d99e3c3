/*
 * Compares the filter design with a second one computed in double precision, by the gain each has
 * at chosen frequencies rather than by coefficient. The remaining tests pin down how out-of-range
 * inputs are clamped, that a bell of 0 dB returns its input bit for bit, and which names are
 * recognised as band kinds.
 */
#include "audio/curve/filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace audio {
namespace {

constexpr std::uint32_t kRate = 48'000;

// The cookbook's forms again, in double precision, as the reference the single-precision design is held to.
struct Reference {
  // Not yet divided by a0, unlike BiquadCoefficients, so magnitude has to be given a0 as well.
  double b0, b1, b2, a0, a1, a2;
};

Reference reference(const FilterBand& band, double rate) {
  // The same limits as in the tested design; at 48,000 Hz the ceiling is 21,600 Hz.
  const double f = std::clamp(static_cast<double>(band.frequency_hz), 10.0, 0.45 * rate);
  const double w0 = 2 * std::numbers::pi * f / rate;
  const double c = std::cos(w0), s = std::sin(w0);
  const double alpha = s / (2 * std::max(static_cast<double>(band.q), 0.05));
  const double a = std::pow(10.0, band.gain_db / 40.0);
  const double r = 2 * std::sqrt(a) * alpha;
  switch (band.kind) {
    case FilterKind::Lowpass:
      return {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
    case FilterKind::Highpass:
      return {(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha};
    case FilterKind::Lowshelf:
      return {a * ((a + 1) - (a - 1) * c + r), 2 * a * ((a - 1) - (a + 1) * c), a * ((a + 1) - (a - 1) * c - r),
              (a + 1) + (a - 1) * c + r,       -2 * ((a - 1) + (a + 1) * c),    (a + 1) + (a - 1) * c - r};
    case FilterKind::Highshelf:
      return {a * ((a + 1) + (a - 1) * c + r), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - r),
              (a + 1) - (a - 1) * c + r,       2 * ((a - 1) - (a + 1) * c),      (a + 1) - (a - 1) * c - r};
    case FilterKind::Bell:
      return {1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a};
    default:
      return {1, 0, 0, 1, 0, 0};
  }
}

// Gain of the filter at one frequency: the transfer function is evaluated on the unit circle, with
// z1 standing for a delay of one sample and z2 for two, and the absolute value is taken.
double magnitude(double b0, double b1, double b2, double a0, double a1, double a2, double hz) {
  const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * hz / kRate);
  const std::complex<double> z2 = z1 * z1;
  return std::abs((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2));
}

// Normalised coefficients have an implied a0 of 1.
double magnitude(const BiquadCoefficients& c, double hz) { return magnitude(c.b0, c.b1, c.b2, 1, c.a1, c.a2, hz); }

TEST(Biquad, EachKindMatchesTheDoublePrecisionDesign) {
  const FilterKind kinds[] = {FilterKind::Lowpass, FilterKind::Highpass, FilterKind::Lowshelf, FilterKind::Highshelf,
                              FilterKind::Bell};
  const float frequencies[] = {300, 1'000, 5'000, 12'000};
  const float gains[] = {-9, 6};
  const float qs[] = {0.7f, 2};
  for (const FilterKind kind : kinds) {
    for (const float f : frequencies) {
      // Lowpass and highpass ignore the gain, so for them both values must lead to the same
      // response.
      for (const float gain : gains) {
        for (const float q : qs) {
          const FilterBand band{gain, f, q, kind};
          SCOPED_TRACE(::testing::Message() << "kind " << int(kind) << ", " << f << " Hz, " << gain << " dB, Q " << q);
          const BiquadCoefficients ours = filter::coefficients(band, kRate);
          const Reference ref = reference(band, kRate);
          // Probes both sides of the band frequency and the frequency itself. The cap matters for
          // 12,000 Hz, where four times the frequency would be 48,000, above the Nyquist limit of
          // 24,000.
          for (const double at : {f / 4.0, f * 0.9, static_cast<double>(f), f * 1.1, std::min(f * 4.0, 23'000.0)}) {
            const double want = magnitude(ref.b0, ref.b1, ref.b2, ref.a0, ref.a1, ref.a2, at);
            // The tolerance is absolute up to a gain of 1 and relative above it: a wanted gain of
            // 2 may be missed by 0.002.
            EXPECT_NEAR(magnitude(ours, at), want, 1e-3 * std::max(1.0, want)) << "at " << at << " Hz";
          }
        }
      }
    }
  }
}

TEST(Biquad, DesignClampsItsInputs) {
  struct Case {
    const char* what;
    FilterBand asked, designed;
  };
  const Case cases[] = {
      {"above the ceiling", {0, 30'000, 1, FilterKind::Lowpass}, {0, 21'600, 1, FilterKind::Lowpass}},
      {"below the floor", {3, 2, 1, FilterKind::Lowshelf}, {3, 10, 1, FilterKind::Lowshelf}},
      {"Q of 0", {-4, 800, 0, FilterKind::Bell}, {-4, 800, 0.05f, FilterKind::Bell}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Exact equality is meant: once clamped, both bands feed identical values into the same
    // arithmetic.
    EXPECT_EQ(filter::coefficients(c.asked, kRate), filter::coefficients(c.designed, kRate));
  }
  // The 21,600 Hz design is a real one, not the pass-through of an unknown kind.
  EXPECT_NE(filter::coefficients(cases[0].designed, kRate), BiquadCoefficients{});
}

TEST(Biquad, AFlatBellPassesTheSignalUnchanged) {
  const BiquadCoefficients c = filter::coefficients({0, 1'500, 1.4f, FilterKind::Bell}, kRate);
  // At 0 dB the factor a is 1, so numerator and denominator of the bell are the same and each b
  // equals its a after the division.
  EXPECT_EQ(c.b0, 1.0f);
  EXPECT_EQ(c.b1, c.a1);
  EXPECT_EQ(c.b2, c.a2);
  // Starting from zero memory, y equals x, the b and a products cancel, and both cells stay zero
  // for the next sample.
  BiquadMemory memory;
  std::uint32_t noise = 12'345;
  for (int i = 0; i < 4'096; ++i) {
    // The unsigned multiplication wraps by definition, and the fixed seed makes a failing sample
    // repeatable. Read as signed and divided by 2^31, the value lies between -1 and 1.
    noise = noise * 1'664'525u + 1'013'904'223u;
    const float x = static_cast<float>(static_cast<std::int32_t>(noise)) / 2147483648.0f;
    ASSERT_EQ(filter::run(c, memory, x), x) << "sample " << i;
  }
}

TEST(Biquad, KindNames) {
  struct Case {
    std::string_view name;
    FilterKind kind;
  };
  // Case is ignored but the whole name has to match, so an inner space or an extra letter gives
  // Off.
  const Case cases[] = {{"lowpass", FilterKind::Lowpass}, {"HighPass", FilterKind::Highpass},
                        {"LowShelf", FilterKind::Lowshelf}, {"LOWSHELF", FilterKind::Lowshelf},
                        {"lowshelf", FilterKind::Lowshelf}, {"highshelf", FilterKind::Highshelf},
                        {"Bell", FilterKind::Bell},         {"low shelf", FilterKind::Off},
                        {"", FilterKind::Off},              {"bells", FilterKind::Off},
                        {"peak", FilterKind::Off}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filter::parse_kind(c.name), c.kind);
  }
}

}  // namespace
}  // namespace audio
