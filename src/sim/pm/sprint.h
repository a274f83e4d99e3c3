// Sprinting: a timed boost started by a fresh press of the sprint button while running forward. The budget
// granted at the start runs down while the sprint lasts; afterwards one millisecond comes back per
// millisecond, after a pause when the sprint ran dry. The HUD's sprint meter reads the same two time
// functions as the movement step.
#pragma once

#include <cstdint>

#include "sim/cm/trace_world.h"
#include "sim/pm/move.h"
#include "sim/pm/params.h"

namespace sim::pm::sprint {

// The longest budget, in ms.
inline constexpr std::int32_t kLongestSprintMs = 0x3FFF;

// The full budget in ms for a weapon's sprint-duration fraction and the player's perks, 0 to 16,383.
std::int32_t max_time(const MoveParams& params, float fraction, std::uint32_t perks);
// The budget available at `now`, 0 to `limit`.
std::int32_t time_left(const PlayerState& player_state, const MoveParams& params, std::int32_t now, std::int32_t limit);
// time_left with the full budget of the player's weapon and perks.
std::int32_t time_left_now(const MoveContext& context, std::int32_t now);
// Whether a crouched or prone player would have room to stand where they are.
bool room_to_stand(const MoveContext& context, const cm::TraceWorld& world);
// The sprint phase of a sub-step.
void update(MoveContext& context, const cm::TraceWorld& world);

}  // namespace sim::pm::sprint
