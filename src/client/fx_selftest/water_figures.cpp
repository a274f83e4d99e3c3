#include "client/fx_selftest/water_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace fx_selftest {

WaterFigures water_figures(std::span<const std::uint8_t> first, std::span<const std::uint8_t> later) {
  const double n = static_cast<double>(first.size());
  double sum = 0, clipped = 0;
  for (const std::uint8_t b : first) {
    sum += b;
    if (b == 0 || b == 255) ++clipped;
  }
  const double mean = sum / n;
  double squares = 0;
  for (const std::uint8_t b : first) squares += (b - mean) * (b - mean);
  double moved = 0;
  const std::size_t compared = std::min(first.size(), later.size());
  for (std::size_t i = 0; i < compared; ++i) moved += std::abs(int{later[i]} - int{first[i]});
  // An empty image gives NaN for all three: its spread then fails, while the other two limits do not fire.
  return {.spread = static_cast<float>(std::sqrt(squares / n)),
          .clipped = static_cast<float>(clipped / n),
          .moved = static_cast<float>(moved / n)};
}

std::int32_t prop_shots(std::int32_t health, std::int32_t damage) { return health / std::max(damage, 1) + 1; }

}  // namespace fx_selftest
