// The channel equaliser's biquad bands: the design that turns a band (kind, gain, frequency, Q) into five
// coefficients normalised by a0 (the audio EQ cookbook's forms, in single precision), the band kinds by
// name, and one sample through a band in transposed direct form II. Pure and allocation-free: the mixer
// designs a band on the device thread whenever it changes and filters every sample of an equalised voice.
// Client only.
//
//   const auto c = audio::filter::coefficients({.gain_db = 6, .frequency_hz = 2'000, .q = 0.7f,
//                                              .kind = audio::FilterKind::Bell}, 48'000);
//   y = audio::filter::run(c, memory, x);
#pragma once

#include <cstdint>
#include <string_view>

namespace audio {

// Numbered as the client's sound commands send them; Off marks a band that is never designed.
enum class FilterKind : std::uint8_t { Lowpass = 0, Highpass = 1, Lowshelf = 2, Highshelf = 3, Bell = 4, Off = 255 };

struct FilterBand {
  float gain_db = 0;  // shelves and bell only
  float frequency_hz = 1'000;
  float q = 0.707f;
  FilterKind kind = FilterKind::Off;
  bool operator==(const FilterBand&) const = default;
};

// Already divided by a0, in the order the mixer stores them.
struct BiquadCoefficients {
  float a1 = 0, a2 = 0, b0 = 1, b1 = 0, b2 = 0;
  bool operator==(const BiquadCoefficients&) const = default;
};

// The two values a band remembers per signal.
struct BiquadMemory {
  float z1 = 0, z2 = 0;
};

namespace filter {

// For kinds 0 to 4; any other kind designs a band that passes the signal unchanged.
BiquadCoefficients coefficients(const FilterBand& band, std::uint32_t sample_rate);
// "lowpass", "highpass", "lowshelf", "highshelf", "bell" in any ASCII case; Off for anything else.
FilterKind parse_kind(std::string_view name);

inline float run(const BiquadCoefficients& c, BiquadMemory& m, float x) {
  const float y = c.b0 * x + m.z1;
  m.z1 = c.b1 * x - c.a1 * y + m.z2;
  m.z2 = c.b2 * x - c.a2 * y;
  return y;
}

}  // namespace filter
}  // namespace audio
