// A player's weapon inventory (inventory.h) in its network form: the words the snapshot carries beside the
// player state, in the order the weapon module packs them. The snapshot holds and delta-codes these words
// without looking inside them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sim::state {

inline constexpr std::size_t kInventoryWordCount = 345;
using InventoryWords = std::array<std::int32_t, kInventoryWordCount>;

}  // namespace sim::state
