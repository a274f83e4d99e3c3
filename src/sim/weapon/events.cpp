/*
 * Writes weapon events into a ring of four slots in the player state, and packs the view-model
 * animation code with its restart bit into one field.
 */
#include "sim/weapon/events.h"

#include "util/check.h"

namespace sim::weapon {
namespace {

// Players above this movement type are dead or spectating and have no view model.
constexpr std::uint8_t kLastArmedMoveType = 6;

}  // namespace

void raise_event(state::PlayerState& ps, WeaponEvent event, std::uint8_t parm) {
  // 256 is a multiple of 4, so the slot order survives the counter's wrap: 255 uses slot 3, then 0
  // uses slot 0.
  const std::size_t slot = ps.event_sequence % 4;
  ps.events[slot] = static_cast<std::uint8_t>(event);
  ps.event_parms[slot] = parm;
  ps.event_sequence = static_cast<std::uint8_t>(ps.event_sequence + 1);
}

void set_anim(state::PlayerState& ps, WeaponAnim anim) {
  if (ps.move_type > kLastArmedMoveType) return;
  // Keeps nothing but the flipped toggle: 0x202 with Fire becomes 0x002.
  ps.weapon_anim = static_cast<std::uint16_t>(((ps.weapon_anim & kAnimToggle) ^ kAnimToggle) |
                                              static_cast<std::uint16_t>(anim));
}

void set_anim_no_toggle(state::PlayerState& ps, WeaponAnim anim) {
  if (ps.move_type > kLastArmedMoveType) return;
  ps.weapon_anim = static_cast<std::uint16_t>((ps.weapon_anim & kAnimToggle) | static_cast<std::uint16_t>(anim));
}

void set_idle(state::PlayerState& ps) {
  // The toggle is masked out, so 0x200 counts as idle too.
  if ((ps.weapon_anim & kAnimCodeMask) == 0) return;
  set_anim(ps, WeaponAnim::Idle);
}

std::span<const WeaponEventRecord> event_list(const WeaponEventList& events) {
  ORVIK_CHECK(events.count <= WeaponEventList::kCapacity, "a command raises at most 16 weapon events");
  return {events.records.data(), events.count};
}

}  // namespace sim::weapon
