// What the weapon lends movement for one sub-step: its speed scales, its clip, and the aiming properties of
// the weapon actually in hand.
#include "sim/pm/detail/step.h"
#include "sim/weapon/table.h"

namespace sim::pm::detail {
namespace {

constexpr std::uint32_t kOffhandInHand = 0x2;

}  // namespace

void copy_weapon_move(MoveContext& context) {
  // The weapon step takes the settings out while it runs; the copy it makes at its end is its own.
  if (!context.weapon_settings || context.weapons == nullptr) return;
  const PlayerState& ps = context.player_state;
  const weapon::WeaponDef& w = context.weapons->def(ps.weapon);
  const weapon::WeaponDef& in_hand =
      context.weapons->def(has(ps.weapon_flags, kOffhandInHand) ? ps.offhand_weapon : ps.weapon);
  WeaponMove& m = context.weapon_move;
  m.hip_speed_scale = w.hip_move_speed_scale;
  m.ads_speed_scale = w.ads_move_speed_scale;
  m.sprint_duration_scale = w.sprint_duration_scale;
  const bool has_clip = context.inventory != nullptr && w.clip_index < context.inventory->clip.size();
  m.clip_rounds = has_clip ? context.inventory->clip[w.clip_index] : 0;
  m.ads_in_rate = in_hand.ads_in_rate;
  m.ads_out_rate = in_hand.ads_out_rate;
  m.ads_reload_lead_time = in_hand.ads_reload_lead_time;
  m.fire_freezes_move = w.fire_freezes_move;
  m.no_prone = w.move_flag;
  m.steady_aim = in_hand.steady_aim;
  m.ads_capable = in_hand.ads_capable;
  m.no_empty_ads = in_hand.no_empty_ads;
  m.present = true;
  m.segmented_reload = in_hand.segmented_reload;
  m.ads_during_rechamber = in_hand.ads_during_rechamber;
  m.ads_fire_only = in_hand.ads_fire_only;
}

}  // namespace sim::pm::detail
