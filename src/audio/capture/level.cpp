/*
 * Divides each peak by the ring's size as it stores it, so the plain sum is already the mean.
 */
#include "audio/capture/level.h"

#include <numeric>

namespace audio::capture {

float record_level_average(std::array<float, kLevelRing>& ring, std::uint64_t& index, float peak) {
  ring[index % kLevelRing] = peak / 32767.0f / static_cast<float>(kLevelRing);
  ++index;
  return std::accumulate(ring.begin(), ring.end(), 0.0f);
}

}  // namespace audio::capture
