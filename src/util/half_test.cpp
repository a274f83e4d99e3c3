/*
 * Checks float_to_half at its rounding, flushing and clamping edges, with expected results as bit
 * patterns so that the two zeros differ.
 */
#include "util/half.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

TEST(Half, RoundsFlushesAndHolds) {
  struct Case {
    float in;
    std::uint16_t out;
  };
  // Halves just above 1 lie 2^-10 apart, so 1 + 2^-11 is a tie, and one float step less rounds
  // down. At the top, 65519 rounds to 65504 by itself, while 65520 rounds to 0x7C00 and is held to
  // 0x7BFF.
  const Case cases[] = {
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {0.5f, 0x3800},
      {2.0f, 0x4000},
      {1.0f + 0x1p-11f, 0x3C01},          // half-way: away from zero
      {-(1.0f + 0x1p-11f), 0xBC01},
      {1.0f + 0x1p-11f - 0x1p-23f, 0x3C00},
      {2047.0f / 1024.0f + 0x1p-11f, 0x4000},  // the carry raises the exponent
      {0x1p-14f, 0x0400},                 // the smallest normal half
      {0x1p-14f - 0x1p-30f, 0x0000},      // just under it: flushed
      {-1e-6f, 0x8000},
      {1e-6f, 0x0000},
      {65504.0f, 0x7BFF},
      {65519.0f, 0x7BFF},
      {65520.0f, 0x7BFF},  // would round to 65536
      {100000.0f, 0x7BFF},
      {-100000.0f, 0xFBFF},
      {std::numeric_limits<float>::infinity(), 0x7BFF},
      {-std::numeric_limits<float>::infinity(), 0xFBFF},
      {std::numeric_limits<float>::quiet_NaN(), 0x0000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(util::float_to_half(c.in), c.out);
  }
}

}  // namespace
