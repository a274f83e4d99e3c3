// The weapon phase of a movement sub-step: runs the weapon's timers down, reads the command's buttons and
// weapon choice, and starts or finishes what the weapon does next. Server and client run it on the same
// commands, so it reads nothing but the context, and keeps nothing outside the player state and the
// inventory.
#include <algorithm>
#include <cmath>

#include "sim/pm/detail/weapon_run.h"
#include "sim/pm/phases.h"
#include "sim/weapon/inventory.h"
#include "sim/weapon/reload.h"

namespace sim::pm::detail {
namespace {

using weapon::OffhandClass;
using weapon::WeaponAnim;
using weapon::WeaponDef;
using weapon::WeaponEvent;

constexpr std::uint32_t kExtraQuickSwitch = 0x10;
constexpr std::uint32_t kPerkFastReload = 0x4;
constexpr std::uint32_t kPerkFastFire = 0x8;
constexpr std::uint32_t kPerkExtraBreath = 0x10;
constexpr std::int32_t kLungeDistanceCap = 141;
constexpr std::size_t kMeleeChargeYaw = 0;  // of the command's float parameters

const WeaponDef& in_hand(const WeaponRun& run) {
  return has(run.ps.weapon_flags, WeaponFlags::OFFHAND_IN_HAND) ? run.offhand() : run.current();
}

// These ranges follow the order of WeaponState's values, so a state added or moved in that
// enumeration can change what they cover.
bool in_offhand_states(const WeaponRun& run) { return run.state_in(WeaponState::OffhandInit, WeaponState::OffhandEnd); }
bool in_reload_states(const WeaponRun& run) { return run.state_in(WeaponState::Reloading, WeaponState::ReloadEnd); }
bool in_timed_states(const WeaponRun& run) { return run.state_in(WeaponState::Timed25, WeaponState::Timed26); }
bool in_sprint_states(const WeaponRun& run) { return run.state_in(WeaponState::SprintRaise, WeaponState::SprintDrop); }

// breath_time counts up while the breath is held and down otherwise, and a new hold starts only
// from 0, so letting go early still has to be waited out. With a 1000 ms hold and a 1000 ms gasp,
// 50 ms steps reach 1000 in step 20; step 21 would make 1050, so it sets 2000 and drops the hold.
void breath(WeaponRun& run) {
  PlayerState& ps = run.ps;
  const WeaponSettings& s = run.settings;
  std::int64_t hold = round_ms(s.breath_hold_time * 1000.0);
  if (has(ps.perks, kPerkExtraBreath)) hold += round_ms(s.extra_breath * 1000.0);
  const std::int64_t total = hold + round_ms(s.breath_gasp_time * 1000.0);
  if (hold < 1) {
    ps.weapon_flags &= ~WeaponFlags::BREATH_HELD;
    ps.breath_scale = 1.0f;
    ps.breath_time = 0;
    return;
  }
  const WeaponDef& a = in_hand(run);
  // The sight must be exactly all the way up; at an ads_fraction of 0.99 a running hold ends.
  const bool may_hold = a.steady_aim && a.weapon_class != weapon::WeaponClass::Item && ps.ads_fraction == 1.0f &&
                        run.held(Buttons::HOLD_BREATH);
  if (!may_hold) {
    ps.weapon_flags &= ~WeaponFlags::BREATH_HELD;
  } else if (ps.breath_time == 0) {
    ps.weapon_flags |= WeaponFlags::BREATH_HELD;
  }
  if (has(ps.weapon_flags, WeaponFlags::BREATH_HELD)) {
    const std::int64_t held_for = static_cast<std::int64_t>(ps.breath_time) + run.frame.msec;
    if (held_for > hold) {
      // Breath runs out: the whole gasp follows.
      ps.breath_time = static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
      ps.weapon_flags &= ~WeaponFlags::BREATH_HELD;
    } else {
      ps.breath_time = static_cast<std::int32_t>(held_for);
    }
  } else {
    ps.breath_time = std::max(ps.breath_time - std::max(run.frame.msec, 0), 0);
  }
  const bool holding = has(ps.weapon_flags, WeaponFlags::BREATH_HELD);
  // Holding at full aim gives 0. Otherwise the target slides back to 1 as breath_time runs out:
  // with a gasp scale of 3, full aim and 1000 of 2000 ms left it is 1 + 1 * 2 * 0.5 = 2.
  const float target =
      holding ? 1.0f - ps.ads_fraction
              : 1.0f + ps.ads_fraction * (s.breath_gasp_scale - 1.0f) * static_cast<float>(ps.breath_time) /
                           static_cast<float>(std::max<std::int64_t>(total, 1));
  const float difference = target - ps.breath_scale;
  const float move = run.frame.frame_time * (holding ? s.breath_hold_lerp : s.breath_gasp_lerp) * difference;
  // The target is taken outright when it is within 0.001, when the move would reach or overshoot
  // it, or when the move is not a finite number, which would otherwise stay in breath_scale from
  // step to step.
  if (std::fabs(difference) <= 0.001f || std::fabs(move) >= std::fabs(difference) || !std::isfinite(move)) {
    ps.breath_scale = target;
  } else {
    ps.breath_scale += move;
  }
}

// True when the grenade went off and the step ends.
bool grenade_in_hand(WeaponRun& run) {
  // The fuse burns in unscaled time, because run_step calls this before speed_up_timers. It ends
  // at -1 rather than 0, and the check for values of 0 or less then keeps the same grenade from
  // going off again.
  PlayerState& ps = run.ps;
  const WeaponDef& g = in_hand(run);
  if (!is_grenade(g) || !g.cookable || ps.grenade_time_left <= 0) return false;
  ps.grenade_time_left -= std::min(run.msec, ps.grenade_time_left);
  if (ps.grenade_time_left >= 1) return false;
  ps.grenade_time_left = -1;
  run.event(WeaponEvent::GrenadeExplodeInHand, ps.offhand_weapon);
  run.record(weapon::record::GrenadeExplodeInHand{g.index});
  if (ps.throwback_entity == kNoEntity && !run.settings.sustain_ammo) {
    std::int32_t& clip = run.clip(g);
    clip = std::max(clip - 1, 0);
  }
  return true;
}

// The perks change the milliseconds this step takes off the timers and leave the stored times
// alone. A reload multiplier of 0.5 turns a 50 ms step into 100, so 2000 ms of reload pass in
// 1000.
void speed_up_timers(WeaponRun& run) {
  PlayerState& ps = run.ps;
  float multiplier;
  if (in_reload_states(run) && has(ps.perks, kPerkFastReload)) {
    multiplier = run.settings.reload_multiplier;
  } else if (run.state_in(WeaponState::Firing, WeaponState::Rechamber) && has(ps.perks, kPerkFastFire)) {
    multiplier = run.settings.rate_multiplier;
  } else {
    return;
  }
  // No time at all: the timers end at once.
  if (multiplier == 0) {
    run.msec = std::max(ps.weapon_time, ps.weapon_delay);
    return;
  }
  run.msec = round_ms(static_cast<double>(run.msec) / multiplier);
}

// The trigger of the shot is done: a single shot fired, or a whole burst, and not pressed anew since.
bool trigger_done(const PlayerState& ps, const WeaponDef& w) {
  // From 2 upwards the fire type is the number of rounds in a burst. A type of 0 matches neither
  // test below, so a held trigger does not hold back its next shot.
  const int fire_type = fire_type_of(w);
  if (has(ps.weapon_flags, WeaponFlags::FIRE_PRESSED)) return false;
  return (fire_type == 1 && ps.shot_count > 0) || (fire_type >= 2 && ps.shot_count >= fire_type);
}

// False when the burst is over and the cooldown begins: the delay is not run down in this step.
bool weapon_time(WeaponRun& run) {
  PlayerState& ps = run.ps;
  if (ps.weapon_time == 0) return true;
  ps.weapon_time = static_cast<std::int32_t>(std::max<std::int64_t>(
      static_cast<std::int64_t>(ps.weapon_time) - run.msec, INT32_MIN));
  if (ps.weapon_time > 0) return true;
  const WeaponDef& w = run.current();
  const int fire_type = fire_type_of(w);
  if (run.state() == WeaponState::Firing && fire_type > 1 && !burst_unfinished(ps, w)) {
    const std::int32_t cooldown = round_ms(run.settings.burst_fire_cooldown * 1000.0);
    // A cooldown of 0 becomes 1 ms, because a zero time would count as no timer; the wait is then
    // over in the next step.
    ps.weapon_time = cooldown != 0 ? cooldown : 1;
    weapon::set_idle(ps);
    run.set_state(WeaponState::Ready);
    return false;
  }
  const bool done = trigger_done(ps, w);
  const bool trigger_waits = is_grenade(w) ? done || w.throw_while_held : done;
  if (run.held(Buttons::FIRE) && run.context.cmd.weapon == ps.weapon && !in_offhand_states(run) &&
      trigger_waits && run.clip(w) != 0) {
    // The next shot waits for the trigger to come up.
    ps.weapon_time = 1;
    if (in_reload_states(run)) {
      ps.weapon_time = 0;
      ps.shot_count = 0;
    } else if (run.state_in(WeaponState::Firing, WeaponState::Rechamber) ||
               run.state_in(WeaponState::MeleeInit, WeaponState::MeleeEnd)) {
      weapon::set_idle(ps);
      run.set_state(WeaponState::Ready);
    }
    // Left at 1, the time runs out again in the next step and the same test is made, so the wait
    // lasts while the trigger stays down. The delay still runs down meanwhile.
    return true;
  }
  // A held automatic trigger keeps its count; the count starts over once the trigger is up or
  // pressed anew, and not in the middle of a burst.
  if ((has(ps.weapon_flags, WeaponFlags::FIRE_PRESSED) || !run.held(Buttons::FIRE)) &&
      !burst_unfinished(ps, w)) {
    ps.shot_count = 0;
  }
  // What the step overshot is dropped, so a time ends on a step boundary: 120 ms lasts three steps
  // of 50.
  ps.weapon_time = 0;
  return true;
}

// expired is set in the step in which a delay reaches zero; a delay that was already 0 does not
// set it. melee_and_detonation starts no melee in such a step.
void weapon_delay(WeaponRun& run) {
  PlayerState& ps = run.ps;
  if (ps.weapon_delay == 0) return;
  ps.weapon_delay = static_cast<std::int32_t>(std::max<std::int64_t>(
      static_cast<std::int64_t>(ps.weapon_delay) - run.msec, INT32_MIN));
  if (ps.weapon_delay <= 0) {
    ps.weapon_delay = 0;
    run.expired = true;
  }
}

void night_vision(WeaponRun& run) {
  if (!run.pressed(Buttons::NIGHT_VISION)) return;
  run.ps.weapon_flags ^= WeaponFlags::NIGHT_VISION;
  const bool on = has(run.ps.weapon_flags, WeaponFlags::NIGHT_VISION);
  run.event(on ? WeaponEvent::NightVisionOn : WeaponEvent::NightVisionOff);
  run.record(weapon::record::NightVision{on});
}

// Sprinting cuts a reload short and drops its pending delay. Once the weapon is in SprintDrop
// neither branch applies, so a sprint begun again has to wait until that drop is over.
void sprint_transition(WeaponRun& run) {
  PlayerState& ps = run.ps;
  if (run.context.cmd.weapon == 0) return;
  if (!(run.state() == WeaponState::Ready || in_reload_states(run) || run.state_in(WeaponState::Detonating,
                                                                                   WeaponState::SprintDrop))) {
    return;
  }
  const WeaponDef& w = run.current();
  const bool sprinting = has(ps.move_flags, MoveFlags::SPRINT);
  if (sprinting && !in_sprint_states(run)) {
    run.set_state(WeaponState::SprintRaise);
    run.anim(WeaponAnim::SprintIn);
    ps.weapon_time = w.sprint_in_time;
    ps.weapon_delay = 0;
  } else if (!sprinting && run.state_in(WeaponState::SprintRaise, WeaponState::SprintLoop)) {
    run.set_state(WeaponState::SprintDrop);
    run.anim(WeaponAnim::SprintOut);
    ps.weapon_time = w.sprint_out_time;
    ps.weapon_delay = 0;
  }
}

void offhand_selection(WeaponRun& run) {
  PlayerState& ps = run.ps;
  const WeaponDef& g = in_hand(run);
  // While the grenade in hand has its button held, no other pick is made, unless that grenade is
  // marked throw_while_held.
  if (has(ps.weapon_flags, WeaponFlags::BLOCKED) || has(ps.move_flags, MoveFlags::SPRINT) ||
      (is_grenade(g) && !g.throw_while_held && run.held(fire_button(g))) ||
      run.state_in(WeaponState::OffhandInit, WeaponState::OffhandThrown) || in_timed_states(run)) {
    return;
  }
  const std::uint8_t asked = run.context.cmd.offhand;
  if (asked != 0 && run.inv.held.has(asked)) ps.offhand_weapon = asked;
  OffhandClass wanted;
  if (run.held(Buttons::PRIMARY_OFFHAND)) {
    wanted = OffhandClass::Primary;
  } else if (run.held(Buttons::SECONDARY_OFFHAND)) {
    wanted = ps.offhand_secondary == 0 ? OffhandClass::Smoke : OffhandClass::Flash;
  } else {
    return;
  }
  const std::uint16_t found = weapon::inventory::first_offhand_of_class(run.table, run.inv, ps, wanted);
  if (found == 0) {
    run.event(WeaponEvent::OffhandEmpty);
    run.record(weapon::record::OffhandEmpty{});
    // The second event is for a player who still holds a weapon of this class that cannot be
    // picked; one who holds none gets the first event alone. The break keeps it to one event
    // however many kinds are held.
    for (std::uint32_t w = 1; w <= run.table.count(); ++w) {
      if (!run.inv.held.has(w) || run.table.def(w).offhand_class != wanted) continue;
      run.event(wanted == OffhandClass::Primary ? WeaponEvent::NoFragGrenade : WeaponEvent::NoSpecialGrenade);
      break;
    }
    return;
  }
  run.event(WeaponEvent::OffhandSelect, found);
  ps.offhand_weapon = found;
  if (!is_grenade(run.table.def(found))) return;
  // With a weapon up or something carried, offhand_init comes first; in the tests the rifle's way
  // down takes 150 ms. Empty hands, or the end of an earlier throw, go straight to preparing the
  // grenade.
  if ((ps.weapon != 0 && run.state() != WeaponState::OffhandEnd) || ps.carried_entity != kNoEntity) {
    offhand_init(run);
  } else {
    offhand_prepare(run);
  }
}

void put_away_if_not_held(WeaponRun& run) {
  const std::uint32_t w = run.ps.weapon;
  if (w != 0 && (w > 255 || !run.inv.held.has(w))) begin_switch(run, 0, false);
}

// The checks are ranked: ladder and mantle first, then a blocked weapon, then the command's
// choice, so a choice made on a ladder does nothing but leave the hands empty.
void switching(WeaponRun& run) {
  PlayerState& ps = run.ps;
  if (run.state_in(WeaponState::MeleeInit, WeaponState::OffhandEnd) || in_timed_states(run)) return;
  if (ps.weapon_time != 0 && run.state() == WeaponState::Firing) return;
  if (!run.state_in(WeaponState::Rechamber, WeaponState::ReloadEnd) && ps.weapon_delay != 0) return;
  if (run.mantle_lowered || has(ps.move_flags, MoveFlags::LADDER)) {
    if (ps.weapon != 0) begin_switch(run, 0, true);
    return;
  }
  if (has(ps.weapon_flags, WeaponFlags::BLOCKED)) {
    if (ps.weapon != 0) begin_switch(run, 0, false);
    return;
  }
  const std::uint32_t asked = run.context.cmd.weapon;
  if (asked == ps.weapon) {
    if (run.state_in(WeaponState::Dropping, WeaponState::DroppingQuick)) {
      // The weapon asked for is the one going down: it comes straight back.
      ps.weapon_flags &= ~(WeaponFlags::OFFHAND_IN_HAND | WeaponFlags::BLOCKED);
      ps.move_flags &= ~MoveFlags::PRONE_BLOCK;
      ps.weapon_time = 0;
      ps.weapon_delay = 0;
      run.set_state(WeaponState::Ready);
      weapon::set_anim_no_toggle(ps, WeaponAnim::Cancelled);
    } else {
      put_away_if_not_held(run);
    }
    return;
  }
  const bool frozen = has(ps.move_flags, MoveFlags::FROZEN_FIRE | MoveFlags::FROZEN) && ps.weapon != 0;
  if (frozen || (asked != 0 && !run.inv.held.has(asked))) {
    put_away_if_not_held(run);
    return;
  }
  begin_switch(run, asked, has(ps.extra_flags, kExtraQuickSwitch));
}

void reload(WeaponRun& run) {
  PlayerState& ps = run.ps;
  if (run.state_in(WeaponState::MeleeInit, WeaponState::OffhandEnd)) return;
  bool asked = run.held(Buttons::RELOAD);
  // The request is spent on the first step that gets here; during melee and offhand states it
  // stays set, because the return above comes before it is read.
  if (has(ps.weapon_flags, WeaponFlags::RELOAD_REQUESTED)) {
    ps.weapon_flags &= ~WeaponFlags::RELOAD_REQUESTED;
    asked = true;
  }
  const WeaponDef& w = run.current();
  const WeaponState s = run.state();
  if (w.segmented_reload && run.pressed(Buttons::FIRE)) {
    if (s == WeaponState::Reloading) {
      run.set_state(WeaponState::ReloadingInterrupted);
    } else if (s == WeaponState::ReloadStart && w.reload_start_time != 0) {
      // A press early in the first phase is lost.
      const double passed = static_cast<double>(static_cast<std::int64_t>(w.reload_start_time) - ps.weapon_time);
      // With a 400 ms start phase and 200 left, 200 / 400 = 0.5 and the press counts; with 250
      // left it is 0.375 and does not.
      if (passed / w.reload_start_time > 0.4) run.set_state(WeaponState::ReloadStartInterrupted);
    }
  }
  const WeaponState now = run.state();
  // A segmented reload is busy once interrupted or ending, while a plain one is busy through the
  // whole reload range.
  const bool busy = w.segmented_reload
                        ? run.state_in(WeaponState::Raising, WeaponState::DroppingQuick) ||
                              now == WeaponState::ReloadingInterrupted ||
                              now == WeaponState::ReloadStartInterrupted || now == WeaponState::ReloadEnd
                        : run.state_in(WeaponState::Raising, WeaponState::DroppingQuick) || in_reload_states(run);
  if (busy) return;
  const std::int32_t clip = run.clip(w);
  const std::int32_t stock = run.stock(w);
  const bool can = weapon::can_reload(run.table, run.inv, ps.weapon);
  // With rounds in the clip, a shot still running or no stock, the player has to ask. An empty
  // clip with stock reloads by itself, but during a sprint it too waits to be asked.
  if (clip > 0 || now == WeaponState::Firing || stock <= 0) {
    if (asked && can) reload_start(run);
  } else if (!(in_sprint_states(run) && !(asked && can))) {
    reload_start(run);
  }
}

void melee_and_detonation(WeaponRun& run) {
  PlayerState& ps = run.ps;
  const WeaponDef& w = run.current();
  const UserCmd& cmd = run.context.cmd;
  const bool melee_state_ok = !run.state_in(WeaponState::MeleeInit, WeaponState::OffhandEnd) && !in_timed_states(run);
  if (melee_state_ok && !run.expired && w.melee_damage != 0 && run.pressed(Buttons::MELEE) &&
      (in_reload_states(run) || ps.weapon_delay == 0) &&
      (run.state() == WeaponState::Ready || run.state() > WeaponState::DroppingQuick) &&
      (ps.ads_fraction <= 0 || !w.steady_aim)) {
    // A lunge needs a finite yaw and a distance other than zero; the other branch wipes an earlier
    // lunge, so melee_start does not find old values. A distance of 200 is cut to 141.
    const float yaw = cmd.float_params[kMeleeChargeYaw];
    if (std::isfinite(yaw) && cmd.melee_charge_distance != 0) {
      ps.move_flags |= MoveFlags::LUNGE;
      ps.lunge_yaw = yaw;
      ps.lunge_distance = std::min<std::int32_t>(cmd.melee_charge_distance, kLungeDistanceCap);
      ps.lunge_time = 0;
    } else {
      ps.move_flags &= ~MoveFlags::LUNGE;
      ps.lunge_yaw = 0;
      ps.lunge_distance = 0;
    }
    melee_start(run);
  }
  if (is_grenade(w) && w.remote_detonate && (run.state() == WeaponState::Ready || in_sprint_states(run)) &&
      run.held(Buttons::FIRE)) {
    run.set_state(WeaponState::Detonating);
    ps.weapon_time = w.detonate_time;
    ps.weapon_delay = w.detonate_delay;
    run.anim(WeaponAnim::Detonate);
  }
  constexpr std::uint32_t kOffhandButtons = Buttons::PRIMARY_OFFHAND | Buttons::SECONDARY_OFFHAND;
  // Letting go of both offhand buttons while such a grenade is prepared cancels it without
  // touching the clip, and the current weapon comes back up.
  if (run.state() == WeaponState::OffhandPrepare && run.offhand().throw_while_held && !run.held(kOffhandButtons)) {
    if (ps.weapon != 0) {
      ps.weapon_time = w.quick_raise_time;
    } else {
      ps.weapon_time = 0;
      // With no weapon to raise, a delay of 1 ms makes the next step set expired, which a delay of
      // 0 would not do.
      ps.weapon_delay = 1;
    }
    run.anim(WeaponAnim::QuickRaise);
    ps.offhand_override = 0;
    ps.throwback_entity = kNoEntity;
    run.set_state(WeaponState::OffhandEnd);
    ps.weapon_flags &= ~WeaponFlags::OFFHAND_IN_HAND;
    ps.move_flags &= ~MoveFlags::PRONE_BLOCK;
  }
  if (run.state() == WeaponState::Firing && is_grenade(w) && w.throw_while_held && !run.held(fire_button(w))) {
    run.set_state(WeaponState::Ready);
    ps.weapon_time = 0;
    ps.weapon_delay = 0;
    weapon::set_anim_no_toggle(ps, WeaponAnim::Cancelled);
    ps.weapon_flags &= ~WeaponFlags::OFFHAND_IN_HAND;
    ps.move_flags &= ~MoveFlags::PRONE_BLOCK;
  }
}

// The order matters. Aiming is updated before breath reads it, the fuse burns before perks scale
// the step, and a new trigger press is noted before weapon_time looks for one. An unfinished burst
// skips the six calls from night_vision to melee_and_detonation, so neither a switch nor a reload
// breaks into it.
void run_step(WeaponRun& run) {
  PlayerState& ps = run.ps;
  if (ps.move_type > static_cast<std::uint8_t>(MoveType::Downed)) {
    ps.weapon = 0;
    return;
  }
  if (has(ps.move_flags, MoveFlags::FROZEN_FIRE) || is_mounted(ps)) return;
  pm::update_ads_fraction(run.context, run.frame);
  breath(run);
  const MoveParams& params = *run.context.params;
  run.mantle_lowered = params.mantle_enable && has(ps.move_flags, MoveFlags::MANTLE) && ps.mantle_anim < 5;
  if (grenade_in_hand(run)) return;
  const WeaponDef& w = run.current();
  if (fire_type_of(w) > 1 && run.pressed(Buttons::FIRE)) ps.weapon_flags |= WeaponFlags::FIRE_PRESSED;
  ps.shot_countdown = std::max(ps.shot_countdown - std::max(run.msec, 0), 0);
  speed_up_timers(run);
  if (weapon_time(run)) weapon_delay(run);
  if (!burst_unfinished(ps, w)) {
    night_vision(run);
    sprint_transition(run);
    offhand_selection(run);
    switching(run);
    reload(run);
    melee_and_detonation(run);
  }
  if (!rechamber_rule(run)) return;
  aim_spread_rule(run);
  complete_state(run);
}

}  // namespace

void weapon_step(MoveContext& context, StepFrame& frame) {
  // The settings are out of the context while the step runs: a nested call finds none and returns.
  if (!context.weapon_settings || context.weapons == nullptr || context.inventory == nullptr) return;
  const WeaponSettings settings = *context.weapon_settings;
  context.weapon_settings.reset();
  WeaponRun run{context, context.player_state, *context.weapons, *context.inventory, settings, frame};
  run.msec = frame.msec;
  run_step(run);
  // copy_weapon_move returns at once on empty settings, so they go back before it is called. The
  // early returns in run_step lead here too.
  context.weapon_settings = settings;
  detail::copy_weapon_move(context);
}

}  // namespace sim::pm::detail

namespace sim::pm {

void copy_weapon_move(MoveContext& context) { detail::copy_weapon_move(context); }
void weapon_step(MoveContext& context, StepFrame& frame) { detail::weapon_step(context, frame); }

}  // namespace sim::pm
