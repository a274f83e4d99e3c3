// The microphone level a meter shows: the mean of the last six peak levels (0 to 32767 each), scaled to
// 0 to 1. The caller keeps the ring and its index; any source of 16-bit peaks can feed it.
//
//   hud.record_level = audio::capture::record_level_average(hud.record_ring, hud.record_ring_index, peak);
//
// Any thread; touches only what it is given.
#pragma once

#include <array>
#include <cstdint>

namespace audio::capture {

inline constexpr std::size_t kLevelRing = 6;

// Stores the peak's share at the ring entry the index names (modulo six), moves the index on and gives the
// sum of the six entries.
float record_level_average(std::array<float, kLevelRing>& ring, std::uint64_t& index, float peak);

}  // namespace audio::capture
