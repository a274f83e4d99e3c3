/*
 * Runs one movement step on a context set up from the caller's player state, then writes the moved
 * state back and gathers the step's effects into the result. The command's weapon is settled
 * first, because the context takes its own copy of the command. After the move the weapon in hand
 * is noted in the inventory, where a later step can fall back on it.
 */
#include "sim/pm/run_move.h"

#include <algorithm>
#include <utility>

#include "sim/pm/move.h"

namespace sim::pm {

std::uint32_t move_mask(std::uint8_t move_type) {
  return move_type == 4 ? 0x800811 : move_type < 7 ? 0x2810011 : 0x810011;
}

MoveResult run_move(state::PlayerState& ps, state::Inventory& inventory, state::UserCmd& command,
                    const state::UserCmd& previous, std::int32_t speed, const sim::weapon::WeaponTable* weapons,
                    std::shared_ptr<const MoveParams> params, const cm::TraceWorld& world) {
  // A pending weapon wins without a check that it is held; the current weapon and then the noted
  // one count only if held. The command has eight bits for it, so a pending 300 becomes 0 and is
  // not cut down to 44.
  if (inventory.pending_weapon != 0) {
    command.weapon = inventory.pending_weapon < 256 ? static_cast<std::uint8_t>(inventory.pending_weapon) : 0;
  } else if (ps.weapon >= 1 && ps.weapon <= 255 && inventory.held.has(ps.weapon)) {
    command.weapon = static_cast<std::uint8_t>(ps.weapon);
  } else if (inventory.spawn_weapon >= 1 && inventory.spawn_weapon <= 255 && inventory.held.has(inventory.spawn_weapon)) {
    command.weapon = static_cast<std::uint8_t>(inventory.spawn_weapon);
  } else {
    command.weapon = 0;
  }
  MoveContext move = new_move(ps, std::move(params));
  move.cmd = command;
  move.old_cmd = previous;
  move.weapons = weapons;
  move.inventory = &inventory;
  // Read through the context, since the pointer passed in was given up to new_move.
  move.weapon_settings = weapon_settings_of(*move.params);
  // Taken before the move, so mask and speed follow the type the step began with.
  const std::uint8_t type = ps.move_type;
  move.content_mask = move_mask(type);
  if (type != 4) move.player_state.speed = speed;
  move_player(move, world);

  MoveResult result;
  const auto touched = touch_list(move);
  // With 40 touched entities the first 32 are kept and the rest dropped.
  result.touched_count = static_cast<std::uint32_t>(std::min(touched.size(), kMaxTouched));
  std::copy_n(touched.begin(), result.touched_count, result.touched.begin());
  result.weapon_events = move.weapon_events;
  result.mantled = move.mantling != 0;
  result.mantle_point = move.mantle_ledge;
  result.mantle_duration = move.mantle_duration;
  result.mins = move.mins;
  result.maxs = move.maxs;
  result.step_height = move.step_height;
  result.step_time = move.step_time;
  ps = move.player_state;
  // An empty hand leaves the earlier note in place.
  if (ps.weapon != 0 && ps.weapon < 65536) inventory.spawn_weapon = static_cast<std::uint16_t>(ps.weapon);
  return result;
}

}  // namespace sim::pm
