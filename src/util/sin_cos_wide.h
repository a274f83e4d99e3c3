// Rounded sines and cosines four or eight at a time, for code that needs several of them at once (the
// frames of two sets of angles, the idle sway's three phases). The lanes run in AVX2 registers where the
// machine has them, chosen once at start-up, and in SSE2 pairs otherwise; every lane holds the bits of a
// single util::sin_cos_to_float.
//
//   const auto [pitch, yaw, roll, unused] = util::sin_cos_to_float(p, y, r, 0.0);
#pragma once

#include <array>

#include "util/sin_cos.h"

namespace util {

std::array<FloatSinCos, 4> sin_cos_to_float(double radians0, double radians1, double radians2, double radians3);
std::array<FloatSinCos, 8> sin_cos_to_float(double radians0, double radians1, double radians2, double radians3,
                                            double radians4, double radians5, double radians6, double radians7);

}  // namespace util
