// The volume falloff curve: how a positional voice's gain follows its distance from the listener. A curve
// is up to eight knots (normalised distance 0..1, gain) walked in the order given; the gain is 1 inside
// the minimum distance and 0 from the maximum distance on. Pure and allocation-free: the mixer evaluates
// it for every positional voice in every block. Client only.
//
//   const float gain = audio::curve::evaluate(alias_curve, distance, 120, 1500);
#pragma once

#include <array>
#include <cstdint>

namespace audio {

struct CurveKnot {
  float x = 0;  // normalised distance
  float y = 0;  // gain there
  bool operator==(const CurveKnot&) const = default;
};

inline constexpr std::size_t kCurveKnots = 8;

struct FalloffCurve {
  std::array<CurveKnot, kCurveKnots> knots{};
  std::uint8_t knot_count = 0;  // 2 to 8 in every curve the bank makes
  bool operator==(const FalloffCurve&) const = default;
};

// The straight fall from (0, 1) to (1, 0): the curve of an alias that brings none.
inline constexpr FalloffCurve kLinearFalloff{{{{0, 1}, {1, 0}}}, 2};

namespace curve {

float evaluate(const FalloffCurve& curve, float distance, float minimum, float maximum);

}  // namespace curve
}  // namespace audio
