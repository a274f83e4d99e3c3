// Aiming down the sight: whether the player aims in this sub-step, and the fraction that blends the view
// and weapon from the hip to the sight. Sprinting puts the sight down; reloads and rechambering hold it
// down unless the weapon says otherwise; a steady-aim scope may drop on damage.
#include <algorithm>

#include "sim/pm/detail/step.h"
#include "sim/pm/phases.h"

namespace sim::pm {
namespace {

using detail::has;

constexpr std::uint32_t kHoldBreath = 0x2000;
constexpr std::uint32_t kNoAimWeaponFlag = 0x20;

// Weapon states that keep the sight down: raising and dropping, melee and offhand work, the grenade's pin.
bool state_blocks_aim(std::uint8_t state) {
  return (state >= 1 && state <= 4) || (state >= 12 && state <= 20) || state == 25 || state == 26;
}

bool aim_possible(const MoveContext& context, const StepFrame& frame) {
  const PlayerState& ps = context.player_state;
  const WeaponMove& weapon = context.weapon_move;
  const auto type = static_cast<MoveType>(ps.move_type);
  const bool type_ok = type == MoveType::Normal || type == MoveType::Downed || (type == MoveType::Frozen && !frame.near_ground);
  return type_ok && weapon.present && weapon.ads_capable && !state_blocks_aim(ps.weapon_state) &&
         !detail::is_mounted(ps) && !has(ps.weapon_flags, kNoAimWeaponFlag) &&
         !(weapon.no_empty_ads && weapon.clip_rounds <= 0);
}

bool reload_lets_aim(const PlayerState& ps, const WeaponMove& weapon) {
  return static_cast<std::int64_t>(ps.weapon_time) - weapon.ads_reload_lead_time <= 0;
}

bool aim_wanted(const PlayerState& ps, const WeaponMove& weapon) {
  bool wanted = has(ps.move_flags, MoveFlags::ADS);
  const std::uint8_t state = ps.weapon_state;
  if (state == 6) wanted = wanted && weapon.ads_during_rechamber;
  if (!weapon.segmented_reload) {
    if (state == 7) wanted = wanted && reload_lets_aim(ps, weapon);
  } else if (state >= 7 && state <= 10) {
    wanted = false;
  } else if (state == 11) {
    wanted = wanted && reload_lets_aim(ps, weapon);
  }
  if (weapon.ads_fire_only && state == 5 && ps.weapon_delay != 0) wanted = true;
  return wanted;
}

}  // namespace

void update_ads(MoveContext& context, const StepFrame& frame) {
  PlayerState& ps = context.player_state;
  const UserCmd& cmd = context.cmd;
  ps.move_flags &= ~MoveFlags::ADS;
  const bool possible = aim_possible(context, frame);
  if (has(cmd.buttons, Buttons::SPRINT) && !(has(cmd.buttons, kHoldBreath) && context.weapon_move.steady_aim)) {
    add_event(ps, MoveEvent::ACTION_INTERRUPT, 0);
    return;
  }
  if (!possible || !has(cmd.buttons, Buttons::ADS)) return;
  if (!has(ps.move_flags, MoveFlags::PRONE) || (context.weapon_move.steady_aim && ps.ads_fraction > 0)) {
    ps.move_flags |= MoveFlags::ADS;
    return;
  }
  // Prone, a sight held on from before does not come up while crawling; pressed anew it does, and holds
  // the player still.
  const bool crawling = cmd.forward_move != 0 || cmd.right_move != 0;
  if (has(context.old_cmd.buttons, Buttons::ADS) && crawling) return;
  ps.move_flags |= MoveFlags::ADS | MoveFlags::PRONE_BLOCK;
}

void update_ads_fraction(MoveContext& context, const StepFrame& frame) {
  PlayerState& ps = context.player_state;
  const MoveParams& params = *context.params;
  const WeaponMove& weapon = context.weapon_move;
  if (params.player_scopeExitOnDamage && ps.damage_amount != 0 && weapon.steady_aim) {
    add_event(ps, MoveEvent::ACTION_INTERRUPT, 0);
    ps.move_flags &= ~MoveFlags::ADS;
    ps.ads_fraction = 0;
    ps.ads_exit_time = 0;
    return;
  }
  if (!weapon.ads_capable || detail::is_mounted(ps)) {
    ps.ads_fraction = 0;
    ps.ads_exit_time = 0;
    return;
  }
  const bool wanted = aim_wanted(ps, weapon);
  const float t = static_cast<float>(frame.msec);
  if (ps.ads_fraction == 1 && !wanted && params.player_adsExitDelay >= 1) {
    if (ps.ads_exit_time == 0) {
      ps.ads_exit_time = static_cast<std::int32_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(ps.command_time) + params.player_adsExitDelay, INT32_MAX));
    }
    if (ps.command_time < ps.ads_exit_time) return;
    ps.ads_exit_time = 0;
    ps.ads_fraction = std::clamp(ps.ads_fraction - t * weapon.ads_out_rate, 0.0f, 1.0f);
    return;
  }
  ps.ads_exit_time = 0;
  if ((wanted && ps.ads_fraction == 1) || (!wanted && ps.ads_fraction == 0)) return;
  ps.ads_fraction = std::clamp(ps.ads_fraction + t * (wanted ? weapon.ads_in_rate : -weapon.ads_out_rate), 0.0f, 1.0f);
}

namespace detail {

void update_ads(MoveContext& context, StepFrame& frame) { pm::update_ads(context, frame); }
void update_ads_fraction(MoveContext& context, StepFrame& frame) { pm::update_ads_fraction(context, frame); }

}  // namespace detail
}  // namespace sim::pm
