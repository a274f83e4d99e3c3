// One movement step of a player as the server's client think runs it and as the client's prediction
// replays it: the weapon the command carries is chosen from the inventory, the trace mask from the
// movement type, and the moved state comes back with what the move touched. Both sides run this one
// function, so a predicted player moves bit for bit as the server moves it.
//
//   sim::pm::MoveResult r = sim::pm::run_move(ps, inventory, command, previous, speed, &weapons, params, world);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "sim/cm/trace_world.h"
#include "sim/cm/vec3.h"
#include "sim/pm/params.h"
#include "sim/state/inventory.h"
#include "sim/state/player_state.h"
#include "sim/state/user_cmd.h"
#include "sim/weapon/events.h"
#include "sim/weapon/table.h"

namespace sim::pm {

inline constexpr std::size_t kMaxTouched = 32;

struct MoveResult {
  std::array<std::uint16_t, kMaxTouched> touched{};
  std::uint32_t touched_count = 0;
  sim::weapon::WeaponEventList weapon_events;
  bool mantled = false;  // a climb started: a blocker goes where it ends
  Vec3 mantle_point{};
  std::int32_t mantle_duration = 0;
  Vec3 mins{};
  Vec3 maxs{};
  float step_height = 0;  // a stair step the move took, 0 for none
  std::int32_t step_time = 0;
};

// The trace mask of a movement type.
std::uint32_t move_mask(std::uint8_t move_type);

// `weapons` may be none ("none" only). `speed` goes into the state unless the type is 4.
MoveResult run_move(state::PlayerState& ps, state::Inventory& inventory, state::UserCmd& command,
                    const state::UserCmd& previous, std::int32_t speed, const sim::weapon::WeaponTable* weapons,
                    std::shared_ptr<const MoveParams> params, const cm::TraceWorld& world);

}  // namespace sim::pm
