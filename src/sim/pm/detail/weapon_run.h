// One run of the weapon step, shared by the step and the actions it starts: the context and its pieces,
// the command time left after the perks' speed-ups, and whether the weapon delay ran out in this step.
#pragma once

#include <cstdint>

#include "sim/pm/detail/step.h"
#include "sim/weapon/events.h"
#include "sim/weapon/table.h"

namespace sim::pm::detail {

using weapon::WeaponState;

struct WeaponRun {
  MoveContext& context;
  PlayerState& ps;
  const weapon::WeaponTable& table;
  state::Inventory& inv;
  const WeaponSettings& settings;
  const StepFrame& frame;
  std::int32_t msec = 0;
  bool expired = false;
  bool mantle_lowered = false;  // the climb keeps the weapon down this step

  WeaponState state() const { return static_cast<WeaponState>(ps.weapon_state); }
  void set_state(WeaponState s) { ps.weapon_state = static_cast<std::uint8_t>(s); }
  bool state_in(WeaponState lo, WeaponState hi) const { return state() >= lo && state() <= hi; }

  const weapon::WeaponDef& current() const { return table.def(ps.weapon); }
  const weapon::WeaponDef& offhand() const { return table.def(ps.offhand_weapon); }
  std::int32_t& clip(const weapon::WeaponDef& w) { return inv.clip[w.clip_index]; }
  std::int32_t& stock(const weapon::WeaponDef& w) { return inv.stock[w.ammo_index]; }
  bool held(std::uint32_t buttons) const { return (context.cmd.buttons & buttons) != 0; }
  bool pressed(std::uint32_t buttons) const {
    return (context.cmd.buttons & buttons) != 0 && (context.old_cmd.buttons & buttons) == 0;
  }
  void record(const weapon::WeaponEventRecord& r) { context.weapon_events.add(r); }
  void event(weapon::WeaponEvent e, std::uint32_t parm = 0) {
    weapon::raise_event(ps, e, static_cast<std::uint8_t>(parm & 0xFF));
  }
  void anim(weapon::WeaponAnim a) { weapon::set_anim(ps, a); }
  // Idle whatever plays, as long as the player holds weapons at all.
  void anim_idle() { weapon::set_anim(ps, weapon::WeaponAnim::Idle); }
  void prone_block() {
    if (has(ps.move_flags, MoveFlags::PRONE)) ps.move_flags |= MoveFlags::PRONE_BLOCK;
  }
};

// Bits of the player state's `weapon_flags`.
struct WeaponFlags {
  static constexpr std::uint32_t RELOAD_REQUESTED = 0x1;
  static constexpr std::uint32_t OFFHAND_IN_HAND = 0x2;
  static constexpr std::uint32_t BREATH_HELD = 0x4;
  static constexpr std::uint32_t NIGHT_VISION = 0x40;
  static constexpr std::uint32_t BLOCKED = 0x80;
  static constexpr std::uint32_t FIRE_PRESSED = 0x100;
};

inline constexpr std::uint16_t kNoEntity = 1023;

inline bool is_grenade(const weapon::WeaponDef& w) { return w.weapon_type == weapon::WeaponType::Grenade; }
inline int fire_type_of(const weapon::WeaponDef& w) { return static_cast<int>(w.fire_type); }
// A remote-detonated grenade throws with its own button; attack then sets off what it threw.
inline std::uint32_t fire_button(const weapon::WeaponDef& w) {
  return is_grenade(w) && w.remote_detonate ? Buttons::REMOTE_ATTACK : Buttons::FIRE;
}
// Shots of a burst still to come.
inline bool burst_unfinished(const PlayerState& ps, const weapon::WeaponDef& w) {
  const int fire_type = fire_type_of(w);
  return fire_type >= 2 && ps.shot_count >= 1 && ps.shot_count <= fire_type - 1;
}
// Milliseconds from seconds of a tunable, rounded, held inside the 32-bit range.
std::int32_t round_ms(double value);

// The actions the step starts; each sets the state, its timers, the animation, the events and records.
void fire_check(WeaponRun& run);
void reload_start(WeaponRun& run);
void begin_switch(WeaponRun& run, std::uint32_t to, bool quick);
void melee_start(WeaponRun& run);
void offhand_init(WeaponRun& run);
void offhand_prepare(WeaponRun& run);
// The bolt-action rule ahead of the completions; false when the step ends with it.
bool rechamber_rule(WeaponRun& run);
void aim_spread_rule(WeaponRun& run);
// Finishes the current state when its delay expired or both timers ran out.
void complete_state(WeaponRun& run);

}  // namespace sim::pm::detail
