// The weapon-step driver: one player's weapon phase run alone, sub-step by sub-step, on a weapon table of
// definitions written in the test, with every player-state event and weapon event record it raised kept in
// order beside the weapon state after each step. Tests read the log against a recorded sequence; the
// benchmark runs many players through it.
//
//   testkit::WeaponDriver d({rifle, pistol});
//   d.give("rifle_mp", 30, 90);
//   d.take_out("rifle_mp");
//   d.step(sim::pm::Buttons::FIRE);  // 50 ms with attack held
//   EXPECT_EQ(d.log.back().state, sim::weapon::WeaponState::Firing);
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/pm/move.h"
#include "sim/state/inventory.h"
#include "sim/weapon/events.h"
#include "sim/weapon/table.h"

namespace testkit {

struct WeaponStepEntry {
  std::int32_t time = 0;  // ms since the driver began, after the step
  sim::weapon::WeaponState state{};
  std::vector<std::uint8_t> events;  // codes, in order; more than four in one step lose the oldest
  std::vector<sim::weapon::WeaponEventRecord> records;
};

// Weapon definitions with believable handling times for the step's tests and benchmark, one of each way a
// weapon fires and reloads. Every weapon has its own ammunition and clip type, named after it.
namespace step_weapons {
sim::weapon::WeaponDef base(const char* name, const char* ammo, std::int32_t clip_size);
sim::weapon::WeaponDef rifle();        // "rifle_mp": single shots, whole-clip reload with an add time
sim::weapon::WeaponDef burst_rifle();  // "burst_mp": three-round bursts
sim::weapon::WeaponDef bolt_rifle();   // "bolt_mp": bolt action
sim::weapon::WeaponDef shotgun();      // "shotgun_mp": loaded shell by shell, start and end phases
sim::weapon::WeaponDef pistol();       // "pistol_mp": pistol class, so switches to it are quick
sim::weapon::WeaponDef frag();         // "frag_mp": a cookable primary offhand grenade
std::vector<sim::weapon::WeaponDef> all();
}  // namespace step_weapons

class WeaponDriver {
 public:
  explicit WeaponDriver(std::vector<sim::weapon::WeaponDef> defs, const sim::pm::MoveParams& params = {});

  std::uint16_t n(std::string_view name) const;
  // Holds the weapon with rounds in its clip and its stock.
  void give(std::string_view name, std::int32_t clip, std::int32_t stock);
  // The weapon in hand and ready, as after a finished raise; the command asks for it from now on.
  void take_out(std::string_view name);
  std::int32_t& clip(std::string_view name);
  std::int32_t& stock(std::string_view name);

  // One sub-step of the weapon phase with these buttons held; the previous command is the last step's.
  const WeaponStepEntry& step(std::uint32_t buttons = 0, std::int32_t msec = 50);
  // Steps until `ms` have passed, logging each.
  void run(std::int32_t ms, std::uint32_t buttons = 0, std::int32_t msec = 50);
  // Every event code logged since the start, in order.
  std::vector<std::uint8_t> events() const;
  std::vector<std::uint8_t> record_kinds() const;

  sim::weapon::WeaponTable table;
  sim::state::Inventory inv;
  sim::pm::MoveContext move;
  std::vector<WeaponStepEntry> log;
  std::int32_t time = 0;
  bool keep_log = true;
};

}  // namespace testkit
