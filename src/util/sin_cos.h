// Sines and cosines taken in double precision and rounded once to f32, as the simulation shares them
// between server and client. The results are bit for bit those of static_cast<float>(std::sin(x)) and
// static_cast<float>(std::cos(x)) for every x, only faster: a short series answers whenever its double
// result lies far from the midpoint between two floats, the C library otherwise.
//
//   const util::FloatSinCos sc = util::sin_cos_to_float(degrees * kDegree);
#pragma once

#include <array>

namespace util {

struct FloatSinCos {
  float sin = 0;
  float cos = 1;
};

FloatSinCos sin_cos_to_float(double radians);
// Two at once, for about the cost of one: the same bits as two single calls.
std::array<FloatSinCos, 2> sin_cos_to_float(double radians0, double radians1);
float sin_to_float(double radians);
float cos_to_float(double radians);

}  // namespace util
