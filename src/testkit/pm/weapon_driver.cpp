/*
 * Wires a move context to a weapon table and an inventory held by the driver, then advances the
 * weapon phase one sub-step per call. give() and take_out() prepare the player and come before
 * step(), which runs the phase and turns what it raised into a log entry. Weapons are addressed by
 * name throughout, and each name is resolved through the table on every call. events() and
 * record_kinds() flatten the log afterwards.
 */
#include "testkit/pm/weapon_driver.h"

#include <gtest/gtest.h>

#include <memory>

#include "sim/pm/phases.h"

namespace testkit {

namespace step_weapons {

// Sets what the weapons have in common: switching times and melee. Firing and reloading are left
// to the makers below, and those that set no reload time, such as the burst rifle and the pistol,
// keep the definition's default.
sim::weapon::WeaponDef base(const char* name, const char* ammo, std::int32_t clip_size) {
  sim::weapon::WeaponDef w;
  w.name = name;
  w.ammo_name = ammo;
  w.clip_name = ammo;
  w.clip_size = clip_size;
  w.drop_time = 300;
  w.raise_time = 400;
  w.quick_drop_time = 150;
  w.quick_raise_time = 200;
  w.first_raise_time = 900;
  w.empty_raise_time = 500;
  w.empty_drop_time = 250;
  w.melee_damage = 135;
  w.melee_time = 450;
  w.melee_delay = 150;
  return w;
}

sim::weapon::WeaponDef rifle() {
  sim::weapon::WeaponDef w = base("rifle_mp", "rifle_ammo", 30);
  w.fire_type = sim::weapon::FireType::Single;
  w.fire_time = 100;
  w.reload_time = 2000;
  w.reload_empty_time = 2500;
  // Falls inside both reloads, the 2000 ms one and the 2500 ms one from empty.
  w.reload_add_time = 1500;
  w.spread_per_shot = 0.1f;
  return w;
}

sim::weapon::WeaponDef burst_rifle() {
  sim::weapon::WeaponDef w = base("burst_mp", "burst_ammo", 30);
  w.fire_type = sim::weapon::FireType::Burst3;
  w.fire_time = 80;
  return w;
}

sim::weapon::WeaponDef bolt_rifle() {
  sim::weapon::WeaponDef w = base("bolt_mp", "bolt_ammo", 5);
  w.fire_type = sim::weapon::FireType::Single;
  w.bolt_action = true;
  w.fire_time = 100;
  w.rechamber_time = 1000;
  w.rechamber_delay = 600;
  return w;
}

sim::weapon::WeaponDef shotgun() {
  sim::weapon::WeaponDef w = base("shotgun_mp", "shotgun_ammo", 6);
  w.fire_type = sim::weapon::FireType::Single;
  w.weapon_class = sim::weapon::WeaponClass::Spread;
  w.fire_time = 300;
  w.segmented_reload = true;
  w.reload_amount = 1;
  w.reload_start_time = 400;
  w.reload_time = 500;
  // Lies within the 500 ms that reload_time gives a shell; the start and end times are separate
  // from it.
  w.reload_add_time = 300;
  w.reload_end_time = 300;
  return w;
}

sim::weapon::WeaponDef pistol() {
  sim::weapon::WeaponDef w = base("pistol_mp", "pistol_ammo", 15);
  w.fire_type = sim::weapon::FireType::Single;
  w.weapon_class = sim::weapon::WeaponClass::Pistol;
  w.fire_time = 120;
  return w;
}

sim::weapon::WeaponDef frag() {
  sim::weapon::WeaponDef w = base("frag_mp", "frag_ammo", 3);
  w.weapon_type = sim::weapon::WeaponType::Grenade;
  w.weapon_class = sim::weapon::WeaponClass::Grenade;
  w.inventory_type = sim::weapon::InventoryType::Offhand;
  w.offhand_class = sim::weapon::OffhandClass::Primary;
  w.cookable = true;
  w.fuse_time = 3000;
  w.hold_fire_time = 200;
  w.fire_time = 500;
  w.fire_delay = 100;
  // Takes back the melee damage that base() gave.
  w.melee_damage = 0;
  return w;
}

std::vector<sim::weapon::WeaponDef> all() { return {rifle(), burst_rifle(), bolt_rifle(), shotgun(), pistol(), frag()}; }

}  // namespace step_weapons

WeaponDriver::WeaponDriver(std::vector<sim::weapon::WeaponDef> defs, const sim::pm::MoveParams& params) {
  auto built = sim::weapon::weapon_table::build(std::move(defs));
  EXPECT_TRUE(built.has_value());
  // If the table does not build, the test is marked failed and the table stays empty, so later
  // name lookups fail too.
  if (built) table = std::move(*built);
  sim::state::PlayerState ps;
  ps.ground_entity = 0;
  move = sim::pm::new_move(ps, std::make_shared<const sim::pm::MoveParams>(params));
  // The context points at members of this object, so the driver has to stay at its address while
  // it is in use.
  move.weapons = &table;
  move.inventory = &inv;
  move.weapon_settings = sim::pm::weapon_settings_of(params);
}

std::uint16_t WeaponDriver::n(std::string_view name) const {
  const std::uint16_t w = sim::weapon::weapon_table::weapon_index(table, name);
  // Index 0 stands for a name the table does not hold. The check reports the name, but 0 is still
  // returned and used by the caller.
  EXPECT_NE(w, 0) << name;
  return w;
}

// Sets the counts, it does not add to them. They are stored by the definition's clip and
// ammunition index, so weapons that shared a clip or ammunition name would share the count.
void WeaponDriver::give(std::string_view name, std::int32_t clip_rounds, std::int32_t stock_rounds) {
  inv.held.set(n(name));
  clip(name) = clip_rounds;
  stock(name) = stock_rounds;
}

void WeaponDriver::take_out(std::string_view name) {
  auto& ps = move.player_state;
  ps.weapon = n(name);
  ps.weapon_state = 0;
  ps.weapon_time = 0;
  ps.weapon_delay = 0;
  inv.raised.set(ps.weapon);
  // Without this the next step would run with a command asking for a different weapon from the one
  // in hand.
  move.cmd.weapon = static_cast<std::uint8_t>(ps.weapon);
  move.old_cmd.weapon = move.cmd.weapon;
}

std::int32_t& WeaponDriver::clip(std::string_view name) { return inv.clip[table.def(n(name)).clip_index]; }
std::int32_t& WeaponDriver::stock(std::string_view name) { return inv.stock[table.def(n(name)).ammo_index]; }

const WeaponStepEntry& WeaponDriver::step(std::uint32_t buttons, std::int32_t msec) {
  // Must come before the new buttons are stored: a fresh press is then in cmd but not in old_cmd,
  // while a held button is in both.
  move.old_cmd = move.cmd;
  move.cmd.buttons = buttons;
  // Leaves only this step's records in the list when it is copied into the entry.
  move.weapon_events.clear();
  auto& ps = move.player_state;
  const std::uint8_t sequence = ps.event_sequence;
  sim::pm::StepFrame frame;
  frame.msec = msec;
  frame.frame_time = static_cast<float>(msec) * 0.001f;
  sim::pm::copy_weapon_move(move);
  sim::pm::weapon_step(move, frame);
  time += msec;
  // Without a log the time still advances, but nothing is recorded: the returned entry is a blank
  // one or the last one logged, and says nothing about this step.
  if (!keep_log) {
    if (log.empty()) log.emplace_back();
    return log.back();
  }
  // The reference, which is also the return value, points into the log and can dangle once another
  // step makes the vector grow.
  WeaponStepEntry& entry = log.emplace_back();
  entry.time = time;
  entry.state = static_cast<sim::weapon::WeaponState>(ps.weapon_state);
  // The cast keeps the count right when the 8-bit sequence wraps: from 254 to 1 is 3 events.
  const std::uint8_t raised = static_cast<std::uint8_t>(ps.event_sequence - sequence);
  // Skips events already overwritten in the ring of four. With six raised from sequence 254, k
  // runs from 2 to 5 and reads slots 0, 1, 2 and 3, oldest first.
  for (std::uint8_t k = raised > 4 ? static_cast<std::uint8_t>(raised - 4) : 0; k < raised; ++k) {
    entry.events.push_back(ps.events[static_cast<std::uint8_t>(sequence + k) % 4]);
  }
  for (const auto& r : sim::weapon::event_list(move.weapon_events)) entry.records.push_back(r);
  return entry;
}

void WeaponDriver::run(std::int32_t ms, std::uint32_t buttons, std::int32_t msec) {
  // Whole steps only, so the time can overshoot: 120 ms in steps of 50 takes three steps and 150
  // ms. msec must be above zero.
  for (std::int32_t t = 0; t < ms; t += msec) step(buttons, msec);
}

// Covers only steps taken while keep_log was on, and lacks the events that a crowded step had
// already lost.
std::vector<std::uint8_t> WeaponDriver::events() const {
  std::vector<std::uint8_t> all;
  for (const auto& e : log) all.insert(all.end(), e.events.begin(), e.events.end());
  return all;
}

std::vector<std::uint8_t> WeaponDriver::record_kinds() const {
  std::vector<std::uint8_t> all;
  for (const auto& e : log) {
    for (const auto& r : e.records) all.push_back(sim::weapon::kind_of(r));
  }
  return all;
}

}  // namespace testkit
