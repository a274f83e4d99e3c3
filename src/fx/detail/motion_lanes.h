// Free flight side by side: the sub-steps of elements that touch nothing outside themselves (no collision,
// no body, no emission, no first action) run several elements at once, one to a lane. Each lane takes the
// scalar sub-step's float operations in the same order, so what it leaves is what the scalar steps leave,
// to the bit. The emission step gathers such elements as its walk meets them and moves a batch before the
// next element that may trace, draw or ask for something, so that all of that stays in element order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "fx/spawn.h"
#include "fx/system.h"
#include "util/saturate.h"

namespace fx::detail {

// Sub-steps are at most this long.
inline constexpr std::int32_t kMaxStepMsec = 16;
// An element moves at most this many sub-steps in one update: a second's worth at kMaxStepMsec. Moving
// further at once (an element born long before it first moves: an effect started far in the past, a damaged
// definition's endless life) takes longer sub-steps, as the 16 ms ones cost a frame in proportion to its
// length and an element's time to catch up has no bound.
inline constexpr std::int64_t kMaxSubSteps = 64;

// Whether the definition's elements act once when they first come up (start an effect, ask for a sound,
// take a rigid body), which only the scalar step does.
bool has_first_action(const FxElemDef& d);

// How many elements move side by side.
inline constexpr std::size_t kFlightLanes = 4;

// Moves up to kFlightLanes free-flying elements of one definition to the smaller of `now` and their death,
// as the scalar sub-steps would, and marks them started.
using LaneMover = void (*)(const FxElemDef& d, std::span<FxElem* const> elems, std::int32_t now);

// How a definition's free-flying elements move, worked out once for a run of its elements: the mover when
// they go to the lanes, none when they stay on the scalar path.
struct FreeFlightDef {
  LaneMover move = nullptr;
  bool has_velocity_curve = false;
};
FreeFlightDef free_flight_def(const FxElemDef& d);

// When an element's life is over. Times wrap like the clock; unsigned, as signed overflow is undefined.
inline std::int32_t death_of(const FxElem& e) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(e.birth_msec) +
                                   static_cast<std::uint32_t>(util::saturating_int(e.life_msec)));
}

// Whether a born, living element of a definition with a mover goes to the lanes this update: it moves, in free
// flight, by more than standing still (an element with no gravity, no curve and no velocity makes one
// sub-step ever, which the scalar step takes), and its times fit the lanes.
inline bool takes_lane(const FxElem& e, const FxElemDef& d, const FreeFlightDef& kind, std::int32_t now) {
  if (e.at_rest || e.body) return false;
  const std::int64_t until = std::min(now, death_of(e));
  if (until <= e.updated_msec || e.updated_msec < e.birth_msec ||
      until - e.birth_msec > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  return kind.has_velocity_curve || 800.0f * at(d.gravity, e.random[15]) != 0 || !(e.velocity == Vec3{});
}

}  // namespace fx::detail
