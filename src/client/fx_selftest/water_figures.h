// The figures by which the effects self-test judges a water height image and the destructible prop's shot
// count. Only the client uses it.
#pragma once

#include <cstdint>
#include <span>

namespace fx_selftest {

struct WaterFigures {
  float spread = 0;   // the population standard deviation of the bytes
  float clipped = 0;  // the share of bytes at 0 or 255
  float moved = 0;    // the mean absolute change per byte of the first image
};
// `later` is compared over the bytes both images have, the sum divided by the first image's size. Without
// bytes every figure is NaN.
WaterFigures water_figures(std::span<const std::uint8_t> first, std::span<const std::uint8_t> later);

// Shots of a weapon of `damage` that take `health` away: health / max(damage, 1) + 1.
std::int32_t prop_shots(std::int32_t health, std::int32_t damage);

}  // namespace fx_selftest
