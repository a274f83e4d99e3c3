// What the weapon step starts and finishes: shots and their dry-fire and empty rules, bolt rechambers,
// reloads whole or shell by shell, putting a weapon away and taking the next out, melee attacks, the
// offhand throw from the first drop of the weapon to its return, and remote detonation. Every action sets
// the state, its two timers from the weapon's definition, the view-model animation, and the events and
// records the clients and the server's fire code read.
#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/pm/detail/weapon_run.h"
#include "sim/weapon/inventory.h"
#include "sim/weapon/reload.h"

namespace sim::pm::detail {
namespace {

using weapon::WeaponAnim;
using weapon::WeaponClass;
using weapon::WeaponDef;
using weapon::WeaponEvent;
using weapon::WeaponType;
namespace record = weapon::record;

// Added on top of any time still running, so a trigger pulled on an empty weapon cannot click
// again in the very next step.
constexpr std::int32_t kDryFirePauseMs = 500;

bool in_states(WeaponState s, std::initializer_list<WeaponState> states) {
  return std::find(states.begin(), states.end(), s) != states.end();
}

// Callers do their sums and products in 64 bits and narrow them here, so an extreme definition
// value saturates at the 32-bit limits instead of overflowing a signed integer.
std::int32_t clamp_ms(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool mounted(const PlayerState& ps) { return is_mounted(ps); }

// Shared by the ends of a throw, a melee attack, a sprint and a detonation. Both flags have to go
// together, or the player would stay marked as holding the offhand item or kept from going prone.
void leave_offhand(WeaponRun& run) {
  run.ps.weapon_flags &= ~WeaponFlags::OFFHAND_IN_HAND;
  run.ps.move_flags &= ~MoveFlags::PRONE_BLOCK;
}

// ---- Shots ----

void fire(WeaponRun& run) {
  // A delayed shot passes through here twice. The first pass sets the timers and the Firing state
  // and returns while `weapon_delay` is nonzero; the second comes with `run.expired` set, skips
  // the timers and spends the round.
  PlayerState& ps = run.ps;
  const WeaponDef& w = run.current();
  const bool grenade = is_grenade(w);
  // Read before the state becomes Firing below. It tells the first shot from the following ones,
  // both for the spread countdown and in the Fire record.
  const bool was_firing = run.state() == WeaponState::Firing;
  if (run.clip(w) <= 0) {
    if (run.stock(w) <= 0 && !grenade) {
      run.event(WeaponEvent::NoAmmo);
      run.record(record::NoAmmo{static_cast<std::uint16_t>(ps.weapon)});
    }
    // The states that lead here through `fire_check` (Ready, Firing, Rechamber) are all ones
    // `reload_start` accepts, so an empty clip with stock left turns the trigger pull into a
    // reload.
    if (run.stock(w) > 0) {
      reload_start(run);
      return;
    }
    // With nothing left to chamber, a pending bolt action is dropped, so `rechamber_rule` does not
    // start one on an empty weapon.
    run.inv.needs_rechamber.clear(ps.weapon);
    weapon::set_idle(ps);
    if (!grenade) ps.weapon_time = clamp_ms(static_cast<std::int64_t>(ps.weapon_time) + kDryFirePauseMs);
    return;
  }

  // The timers start with the shot; its delayed half, back here once the delay expired, keeps them running
  // (setting them again would hold the shot back for ever).
  if (!grenade && !run.expired) {
    ps.weapon_time = w.fire_time;
    ps.weapon_delay = w.fire_delay;
    if (w.ads_fire_only) {
      // The shot waits for the rest of the sight's way up.
      const float wait = (1.0f / w.ads_in_rate) * (1.0f - ps.ads_fraction);
      // The wait replaces `fire_delay`. With a rate of 0.004 per ms and the sight a quarter up, it
      // is 250 × 0.75 = 187.5, cut to 187 ms. A rate of 0 gives infinity, or NaN when fully aimed,
      // and then the shot is not delayed. The clamp keeps the float within what the integer cast
      // can hold.
      ps.weapon_delay = std::isfinite(wait) ? clamp_ms(static_cast<std::int64_t>(std::clamp(wait, -2e9f, 2e9f))) : 0;
    }
    // Marked as the shot starts, before a delayed round has left. `rechamber_rule` leaves the bolt
    // alone while the state is Firing and `weapon_time` still runs.
    if (w.bolt_action) run.inv.needs_rechamber.set(ps.weapon);
    if (!was_firing) {
      const std::int64_t recovery = ps.ads_fraction == 1.0f ? w.spread_recovery_ads : w.spread_recovery_hip;
      // Only the first shot of a run sets this. A fire time of 100, a recovery of 3 and a delay of
      // 20 give 100 × 3 + 20 = 320.
      ps.shot_countdown = clamp_ms(static_cast<std::int64_t>(w.fire_time) * recovery + w.fire_delay);
    }
  } else if (!run.expired) {
    // First pass of a grenade: the pin is pulled and the fuse is set, but no round is spent.
    // `weapon_time` stays 0 until the throw itself, which sets it to `fire_time` further down.
    ps.grenade_time_left = w.fuse_time;
    run.anim(WeaponAnim::PullPin);
    run.event(WeaponEvent::GrenadePin, ps.weapon);
    ps.weapon_delay = w.hold_fire_time;
    ps.weapon_time = 0;
  }
  run.set_state(WeaponState::Firing);
  run.prone_block();
  // The delayed half of a shot comes back here with the delay expired; only the start counts the shot.
  if (w.fire_type != weapon::FireType::FullAuto && !run.expired) {
    ps.weapon_flags &= ~WeaponFlags::FIRE_PRESSED;
    // The count stops at 4 however long the player keeps firing; `reload_start` puts it back to 0.
    ps.shot_count = std::min(ps.shot_count + 1, 4);
  }
  if (ps.weapon_delay != 0) return;

  std::int32_t& clip = run.clip(w);
  // The clip was above 0 on entry, so when a mounted or sustained weapon keeps its round, `last`
  // below stays false and no last-shot animation or event is given.
  if (!mounted(ps) && !run.settings.sustain_ammo) clip = std::max(clip - 1, 0);
  if (grenade) ps.weapon_time = w.fire_time;
  const bool last = clip == 0;
  const bool aimed = ps.ads_fraction > 0.75f;
  // The animation switches to the aimed one above 0.75, while the record, the breath rule and the
  // spread rule ask for exactly 1. At 0.8 the shot looks aimed but still adds spread.
  run.anim(aimed ? (last ? WeaponAnim::AdsFireLast : WeaponAnim::AdsFire)
                 : (last ? WeaponAnim::FireLast : WeaponAnim::Fire));
  run.event(last ? WeaponEvent::FireLast : WeaponEvent::Fire);
  run.record(record::Fire{static_cast<std::uint8_t>(ps.shot_count & 0xFF), !was_firing, ps.ads_fraction == 1.0f,
                          fire_type_of(w) > 1, last, static_cast<std::uint16_t>(ps.weapon)});

  if (ps.ads_fraction == 1.0f && w.steady_aim && w.weapon_class != WeaponClass::Item) {
    const std::int32_t hold = round_ms(run.settings.breath_hold_time * 1000.0);
    // A steady-aimed shot uses up breath without passing the hold limit. With a hold of 4500 ms
    // and a cost of 1000 ms, a breath time of 4000 becomes 4500, not 5000. A value already at or
    // over the limit is left as it is.
    if (ps.breath_time < hold) {
      ps.breath_time = clamp_ms(std::min<std::int64_t>(
          hold, static_cast<std::int64_t>(ps.breath_time) + round_ms(run.settings.breath_fire_delay * 1000.0)));
    }
    ps.weapon_flags &= ~WeaponFlags::BREATH_HELD;
  }
  // `spread_per_shot` is a share of the full scale of 255: 0.1 adds 25.5. The sum is capped at
  // 255, and a fully aimed shot adds nothing.
  if (ps.ads_fraction != 1.0f) ps.aim_spread = std::min(255.0f, ps.aim_spread + w.spread_per_shot * 255.0f);
  // A remotely detonated weapon is not reported empty after its last throw.
  if (last && run.stock(w) <= 0 && !w.remote_detonate) {
    run.event(WeaponEvent::NoAmmo);
    run.record(record::NoAmmo{static_cast<std::uint16_t>(ps.weapon)});
  }
}

// ---- Reloads ----

bool reload_with_rounds_left(WeaponRun& run) {
  // Weapons of other types than Bullet count as having rounds left even with an empty clip, so
  // they use the ordinary reload time and animation.
  const WeaponDef& w = run.current();
  return run.clip(w) > 0 || w.weapon_type != WeaponType::Bullet;
}

// When the rounds of the running reload enter the clip, 0 for no delay of its own.
std::int32_t reload_delay_value(WeaponRun& run) {
  const WeaponDef& w = run.current();
  // The state picks which pair of times applies, so callers set the state before asking.
  if (run.state_in(WeaponState::ReloadStart, WeaponState::ReloadStartInterrupted)) {
    return w.reload_start_add_time != 0 ? std::min(w.reload_start_add_time, w.reload_start_time) : 0;
  }
  const std::int32_t whole = reload_with_rounds_left(run) ? w.reload_time : w.reload_empty_time;
  // With a reload of 2000 ms, an add time of 1400 brings the rounds in at 1400; an add time of 0
  // or 2500 brings them in at 2000, when the reload ends.
  return w.reload_add_time != 0 && w.reload_add_time < whole ? w.reload_add_time : whole;
}

void reload_delay(WeaponRun& run) {
  PlayerState& ps = run.ps;
  const WeaponDef& w = run.current();
  const std::int32_t value = reload_delay_value(run);
  if (w.bolt_action && run.inv.needs_rechamber.has(ps.weapon)) {
    // The bolt is worked inside the reload, so the delay never exceeds the rechamber's.
    const std::int32_t base = value != 0 ? value : ps.weapon_time;
    // `weapon_time` has to be set before this call, since it stands in for a missing add time. The
    // floor of 1 keeps the delay from being 0, which would never expire and so never finish the
    // bolt.
    ps.weapon_delay = std::max(std::min(base, w.rechamber_delay), 1);
  } else if (value != 0) {
    ps.weapon_delay = value;
  }
}

void reload_proper(WeaponRun& run) {
  PlayerState& ps = run.ps;
  const WeaponDef& w = run.current();
  if (reload_with_rounds_left(run)) {
    run.event(WeaponEvent::Reload);
    run.anim(WeaponAnim::Reload);
    ps.weapon_time = w.reload_time;
  } else {
    run.event(WeaponEvent::ReloadEmpty);
    run.anim(WeaponAnim::ReloadEmpty);
    ps.weapon_time = w.reload_empty_time;
  }
  // An interruption during the opening phase carries over, so `reload_progress` ends the reload
  // after this one round instead of starting another. The state has to be set before
  // `reload_delay`, which reads it.
  run.set_state(run.state() == WeaponState::ReloadStartInterrupted ? WeaponState::ReloadingInterrupted
                                                                    : WeaponState::Reloading);
  reload_delay(run);
}

void rounds_enter(WeaponRun& run) {
  const WeaponDef& w = run.current();
  const bool starting = run.state_in(WeaponState::ReloadStart, WeaponState::ReloadStartInterrupted);
  if (starting && w.reload_start_add == 0) return;
  std::int32_t& clip = run.clip(w);
  std::int32_t& stock = run.stock(w);
  // The smaller of the stock and the room in the clip. A clip of 5 out of 8 with 20 in stock gives
  // 3; a start add of 2 then cuts it to 2, and a reload amount of 1 outside the opening phase cuts
  // it to 1. A limit of `clip_size` or more changes nothing.
  std::int64_t n = std::min<std::int64_t>(stock, static_cast<std::int64_t>(w.clip_size) - clip);
  if (starting && w.reload_start_add < w.clip_size) n = std::min<std::int64_t>(n, w.reload_start_add);
  if (!starting && w.reload_amount != 0 && w.reload_amount < w.clip_size && w.reload_amount < n) n = w.reload_amount;
  // An over-full clip or a negative stock from a damaged inventory moves nothing.
  if (n <= 0) return;
  stock -= static_cast<std::int32_t>(n);
  clip += static_cast<std::int32_t>(n);
  run.event(WeaponEvent::ReloadAddAmmo);
  run.record(record::ReloadAddAmmo{static_cast<std::uint16_t>(run.ps.weapon), static_cast<std::int32_t>(n)});
}

void reload_add(WeaponRun& run) {
  PlayerState& ps = run.ps;
  const WeaponDef& w = run.current();
  // On a weapon with its bolt pending, the first expiry works the bolt and the second brings in
  // the rounds. The mark is cleared here, so the second call goes straight to `rounds_enter`.
  if (w.bolt_action && run.inv.needs_rechamber.has(ps.weapon)) {
    run.inv.needs_rechamber.clear(ps.weapon);
    run.event(WeaponEvent::RechamberDone);
    run.record(record::RechamberDone{static_cast<std::uint16_t>(ps.weapon)});
    if (ps.weapon_time != 0) {
      const std::int32_t value = reload_delay_value(run);
      const std::int64_t rest =
          static_cast<std::int64_t>(value) - w.rechamber_delay - (w.rechamber_delay >= value ? 1 : 0);
      // With rounds due at 1400 and the bolt done at 500, 900 ms are left and the delay is armed
      // again. If the bolt takes as long as the rounds or longer, nothing is left and they enter
      // now.
      if (rest > 0) {
        ps.weapon_delay = clamp_ms(rest);
        return;
      }
    }
  }
  rounds_enter(run);
}

void reload_end(WeaponRun& run) {
  PlayerState& ps = run.ps;
  const WeaponDef& w = run.current();
  run.inv.needs_rechamber.clear(ps.weapon);
  // A segmented reload with a closing phase is not done yet; its ReloadDone record follows from
  // `complete_state` when ReloadEnd runs out.
  if (w.segmented_reload && w.reload_end_time != 0) {
    run.set_state(WeaponState::ReloadEnd);
    run.anim(WeaponAnim::ReloadEnd);
    ps.weapon_time = w.reload_end_time;
    run.event(WeaponEvent::ReloadEnd);
    return;
  }
  run.set_state(WeaponState::Ready);
  run.anim_idle();
  run.record(record::ReloadDone{static_cast<std::uint16_t>(ps.weapon)});
}

void reload_progress(WeaponRun& run) {
  const WeaponDef& w = run.current();
  // Rounds go in before the time is looked at, so when the delay and the reload end in the same
  // step the clip is filled before the reload closes.
  if (run.expired) reload_add(run);
  if (run.ps.weapon_time != 0) return;
  // Holding fire stops a shell-by-shell reload, but only once the current shell is through, since
  // this point is reached with `weapon_time` at 0.
  if (w.segmented_reload && run.held(Buttons::FIRE)) run.set_state(WeaponState::ReloadingInterrupted);
  run.inv.needs_rechamber.clear(run.ps.weapon);
  // Each shell is a full pass through `reload_proper`. The loop ends when `can_reload` says no,
  // asked after the last shell was counted, or on an interruption.
  if (w.segmented_reload && run.state() != WeaponState::ReloadingInterrupted &&
      weapon::can_reload(run.table, run.inv, run.ps.weapon)) {
    reload_proper(run);
    return;
  }
  reload_end(run);
}

void reload_start_progress(WeaponRun& run) {
  const WeaponDef& w = run.current();
  if (run.expired) reload_add(run);
  if (run.ps.weapon_time != 0) return;
  if (w.segmented_reload && run.held(Buttons::FIRE)) run.set_state(WeaponState::ReloadStartInterrupted);
  const bool can = weapon::can_reload(run.table, run.inv, run.ps.weapon);
  // A player who pressed fire during the opening phase still gets one round if the clip is empty,
  // so that there is something to fire; with rounds in the clip the reload ends here.
  const bool go_on = run.state() == WeaponState::ReloadStartInterrupted ? run.clip(w) == 0 && can : can;
  if (go_on) {
    reload_proper(run);
    return;
  }
  reload_end(run);
}

// ---- Switching ----

void raise_weapon(WeaponRun& run, bool quick) {
  PlayerState& ps = run.ps;
  const std::uint32_t asked = run.context.cmd.weapon;
  // The choice is made from the command at the end of the drop, not from the weapon named when the
  // switch began. Any failed condition leaves the player with weapon 0, empty hands.
  const bool usable = !run.mantle_lowered && asked != 0 && !has(ps.move_flags, MoveFlags::LADDER) &&
                      run.inv.held.has(asked) && !has(ps.weapon_flags, WeaponFlags::BLOCKED) &&
                      run.table.contains(asked);
  const std::uint32_t e = usable ? asked : 0;
  const std::uint32_t f = ps.weapon;
  ps.weapon = e;
  // The same weapon comes back without a raise time, an event or a ChangeDone record.
  if (e == f) {
    run.set_state(WeaponState::Ready);
    weapon::set_idle(ps);
    return;
  }
  // Has to be read before the mark is set on the next line, or no weapon would ever get its
  // first-raise animation.
  const bool raised_before = run.inv.raised.has(e);
  run.inv.raised.set(e);
  const WeaponDef& w = run.table.def(e);
  WeaponAnim anim;
  const bool sprinting = has(ps.move_flags, MoveFlags::SPRINT);
  if (f != 0 && run.table.contains(e) && !sprinting && e == run.table.def(f).alt_weapon) {
    anim = WeaponAnim::AltRaise;
    ps.weapon_time = w.alt_raise_time;
    run.set_state(WeaponState::RaisingAlt);
    // The alternate mode keeps some accuracy: spread is lifted to at least 128, while a real
    // weapon change sets it to the full 255.
    ps.aim_spread = std::max(ps.aim_spread, 128.0f);
  } else {
    run.set_state(WeaponState::Raising);
    ps.aim_spread = 255;
    WeaponEvent event;
    if (run.clip(w) > 0) {
      if (raised_before) {
        anim = quick ? WeaponAnim::QuickRaise : WeaponAnim::Raise;
        ps.weapon_time = quick ? w.quick_raise_time : w.raise_time;
        event = WeaponEvent::Raise;
      } else {
        anim = WeaponAnim::FirstRaise;
        ps.weapon_time = w.first_raise_time;
        event = WeaponEvent::FirstRaise;
      }
    } else {
      anim = WeaponAnim::EmptyRaise;
      ps.weapon_time = w.empty_raise_time;
      event = raised_before ? WeaponEvent::Raise : WeaponEvent::FirstRaise;
    }
    if (f != 0) run.event(event);
  }
  run.prone_block();
  run.anim(anim);
  // The old weapon is checked only after `ps.weapon` names the new one and the raise is set up, so
  // taking it away does not touch the weapon in hand.
  if (f != 0 && weapon::inventory::take_if_empty(run.table, run.inv, ps, f)) {
    run.record(record::WeaponUsedUp{static_cast<std::uint16_t>(f)});
  }
  run.record(record::ChangeDone{static_cast<std::uint16_t>(f), static_cast<std::uint16_t>(e)});
}

// ---- Offhand throws ----

void offhand_hold(WeaponRun& run) {
  PlayerState& ps = run.ps;
  run.set_state(WeaponState::OffhandHold);
  // With both timers at 0, `complete_state` does not wait and can check for the release on the
  // next step.
  ps.weapon_time = 0;
  ps.weapon_delay = 0;
  ps.weapon_flags |= WeaponFlags::OFFHAND_IN_HAND;
  // A grenade being thrown back keeps the fuse time it already has; only the player's own starts
  // with a full fuse.
  if (ps.throwback_entity == kNoEntity) ps.grenade_time_left = run.offhand().fuse_time;
}

void offhand_release_check(WeaponRun& run) {
  PlayerState& ps = run.ps;
  const WeaponDef& o = run.offhand();
  constexpr std::uint32_t kOffhandButtons = Buttons::PRIMARY_OFFHAND | Buttons::SECONDARY_OFFHAND;
  // The button counts as held only if both this command and the one before have it.
  const bool released = !has(run.context.cmd.buttons, kOffhandButtons) ||
                        !has(run.context.old_cmd.buttons, kOffhandButtons);
  if (!o.throw_while_held && !released) {
    ps.weapon_delay = 1;  // still in the hand, fuse running
    return;
  }
  run.set_state(WeaponState::OffhandThrow);
  ps.weapon_time = o.fire_time;
  ps.weapon_delay = o.fire_delay;
  ps.weapon_flags |= WeaponFlags::OFFHAND_IN_HAND;
  run.anim(WeaponAnim::Fire);
}

void offhand_throw(WeaponRun& run) {
  PlayerState& ps = run.ps;
  const WeaponDef& o = run.offhand();
  run.event(WeaponEvent::OffhandThrow, ps.offhand_weapon);
  // How long the fuse has burned in the hand: a fuse of 4000 with 2500 left gives 1500. A time
  // left beyond the fuse is recorded as 0.
  const std::int64_t used = static_cast<std::int64_t>(o.fuse_time) - ps.grenade_time_left;
  run.record(record::OffhandThrow{ps.offhand_weapon, ps.grenade_time_left, clamp_ms(std::max<std::int64_t>(used, 0))});
  // A grenade thrown back was never in the player's inventory, so it costs no ammunition.
  if (ps.throwback_entity == kNoEntity) {
    std::int32_t& clip = run.clip(o);
    if (static_cast<std::int64_t>(clip) + run.stock(o) == 0) {
      run.event(WeaponEvent::OffhandEmpty);
      run.record(record::OffhandEmpty{});
    } else if (!run.settings.sustain_ammo) {
      clip = std::max(clip - 1, 0);
    }
  }
  run.set_state(WeaponState::OffhandThrown);
  ps.weapon_flags |= WeaponFlags::OFFHAND_IN_HAND;
}

void offhand_end(WeaponRun& run) {
  PlayerState& ps = run.ps;
  if (ps.weapon != 0) {
    ps.weapon_time = run.current().quick_raise_time;
    ps.weapon_delay = 0;
    run.anim(WeaponAnim::QuickRaise);
  } else {
    ps.weapon_time = 0;
    // There is no weapon to raise, so a delay of 1 ms is enough to carry the OffhandEnd state to
    // Ready.
    ps.weapon_delay = 1;
  }
  ps.offhand_override = 0;
  ps.throwback_entity = kNoEntity;
  run.set_state(WeaponState::OffhandEnd);
  leave_offhand(run);
}

// ---- Detonation ----

void detonation(WeaponRun& run) {
  PlayerState& ps = run.ps;
  // The expired delay is the moment of detonation. The state stays Detonating, and a later call,
  // once both timers are 0, goes on to the lines below and returns to Ready.
  if (run.expired && ps.weapon != 0) {
    run.event(WeaponEvent::Detonate);
    run.record(record::Detonate{static_cast<std::uint16_t>(ps.weapon)});
    return;
  }
  leave_offhand(run);
  ps.weapon_time = 0;
  run.set_state(WeaponState::Ready);
  run.anim_idle();
}

void back_to_ready(WeaponRun& run) {
  leave_offhand(run);
  run.ps.weapon_time = 0;
  run.ps.weapon_delay = 0;
  run.set_state(WeaponState::Ready);
  run.anim_idle();
}

}  // namespace

std::int32_t round_ms(double value) {
  if (!std::isfinite(value)) return 0;
  // The double is clamped before the cast because converting one outside the 64-bit range is
  // undefined; `clamp_ms` then narrows it. 3e9 ends as 2147483647, and infinity or NaN is already
  // 0 above.
  return clamp_ms(static_cast<std::int64_t>(std::clamp(std::round(value), -4e9, 4e9)));
}

void fire_check(WeaponRun& run) {
  PlayerState& ps = run.ps;
  if (ps.weapon == 0) return;
  const WeaponDef& w = run.current();
  const std::uint32_t button = fire_button(w);
  const bool airborne_freeze = w.fire_freezes_move && ps.ground_entity == kNoEntity;
  // An expired delay fires even with the button released, since that shot has already begun; an
  // unfinished burst goes on in the same way.
  const bool fires = run.expired || (run.held(button) && !airborne_freeze) || burst_unfinished(ps, w);
  if (!fires) {
    if (run.state() == WeaponState::Firing) weapon::set_idle(ps);
    run.set_state(WeaponState::Ready);
    return;
  }
  if (has(ps.move_flags, MoveFlags::FROZEN)) return;
  // A cooked grenade stays in the hand while its button is held.
  if (is_grenade(w) && !w.throw_while_held && run.expired && run.held(button)) {
    // Arming the delay for 1 ms more brings the check back with `run.expired` set, until the
    // button is let go and `fire` throws.
    ps.weapon_delay = 1;
    return;
  }
  fire(run);
}

void reload_start(WeaponRun& run) {
  PlayerState& ps = run.ps;
  const WeaponState s = run.state();
  if (!run.table.contains(ps.weapon)) return;
  // A reload already running, a switch, a melee attack or a throw is not in the list, so asking
  // again during one changes nothing.
  if (!in_states(s, {WeaponState::Ready, WeaponState::Firing, WeaponState::Rechamber, WeaponState::SprintRaise,
                     WeaponState::SprintLoop, WeaponState::SprintDrop})) {
    return;
  }
  const WeaponDef& w = run.current();
  ps.shot_count = 0;
  run.event(WeaponEvent::ActionInterrupt);
  run.event(WeaponEvent::ReloadBegin);
  if (w.segmented_reload && w.reload_start_time != 0) {
    run.anim(WeaponAnim::ReloadStart);
    // Time and state both have to be in place before `reload_delay`, which derives the delay from
    // them.
    ps.weapon_time = w.reload_start_time;
    run.set_state(WeaponState::ReloadStart);
    run.event(WeaponEvent::ReloadStart);
    reload_delay(run);
    return;
  }
  reload_proper(run);
}

void begin_switch(WeaponRun& run, std::uint32_t to, bool quick) {
  PlayerState& ps = run.ps;
  if ((to != 0 && !run.inv.held.has(to)) ||
      run.state_in(WeaponState::Dropping, WeaponState::DroppingQuick)) {
    return;
  }
  if (run.table.def(to).weapon_class == WeaponClass::Pistol) quick = true;
  if (run.state_in(WeaponState::Reloading, WeaponState::ReloadEnd)) {
    // The event carries the reload state being left, so it has to be sent before the state changes
    // at the end.
    run.event(WeaponEvent::ReloadInterrupted, ps.weapon_state);
  }
  ps.weapon_delay = 0;
  run.record(record::ChangeBegin{static_cast<std::uint16_t>(ps.weapon), static_cast<std::uint16_t>(to)});
  // A weapon no longer held, or a grenade with its fuse running, has no drop to play:
  // `weapon_time` becomes 0 and the raise can follow at once.
  if (ps.weapon != 0 && run.inv.held.has(ps.weapon) && ps.grenade_time_left <= 0) {
    const WeaponDef& w = run.current();
    const bool sprinting = has(ps.move_flags, MoveFlags::SPRINT);
    ps.grenade_time_left = 0;
    if (to != 0 && !sprinting && to == w.alt_weapon) {
      run.event(WeaponEvent::DropAlt);
      run.anim(WeaponAnim::AltDrop);
      ps.weapon_time = w.alt_drop_time;
    } else {
      run.event(WeaponEvent::Drop);
      const bool empty = run.clip(w) == 0;
      // An empty clip wins over `quick` for both animation and time. While sprinting no drop
      // animation plays, but the drop takes just as long.
      if (!sprinting) run.anim(empty ? WeaponAnim::EmptyDrop : quick ? WeaponAnim::QuickDrop : WeaponAnim::Drop);
      ps.weapon_time = empty ? w.empty_drop_time : quick ? w.quick_drop_time : w.drop_time;
    }
  } else {
    ps.weapon_time = 0;
    ps.grenade_time_left = 0;
  }
  // The state remembers `quick` until the drop ends, when `complete_state` passes it on to
  // `raise_weapon`.
  run.set_state(quick ? WeaponState::DroppingQuick : WeaponState::Dropping);
  run.prone_block();
}

void melee_start(WeaponRun& run) {
  PlayerState& ps = run.ps;
  const WeaponDef& w = run.current();
  if (has(ps.move_flags, MoveFlags::LUNGE) && w.has_melee_charge && w.melee_charge_time > 0) {
    ps.weapon_time = w.melee_charge_time;
    ps.weapon_delay = w.melee_charge_delay;
    run.anim(WeaponAnim::MeleeCharge);
  } else {
    ps.weapon_time = w.melee_time;
    // The delay marks the hit and the time marks the end of the swing: its expiry takes MeleeInit
    // to MeleeFire, which then waits for `weapon_time` to run out.
    ps.weapon_delay = w.melee_delay;
    run.anim(WeaponAnim::Melee);
  }
  run.set_state(WeaponState::MeleeInit);
  run.event(WeaponEvent::Melee);
  run.prone_block();
}

void offhand_init(WeaponRun& run) {
  PlayerState& ps = run.ps;
  run.set_state(WeaponState::OffhandInit);
  ps.weapon_delay = 0;
  ps.weapon_flags &= ~WeaponFlags::OFFHAND_IN_HAND;
  // Cleared on every start, so a grenade to be thrown back has to be named after this call and
  // before `offhand_prepare` reads it.
  ps.throwback_entity = kNoEntity;
  run.event(WeaponEvent::ActionInterrupt);
  ps.move_flags &= ~MoveFlags::ADS;
  if (ps.weapon != 0) {
    run.anim(WeaponAnim::QuickDrop);
    ps.weapon_time = run.table.contains(ps.weapon) ? run.current().quick_drop_time : 0;
  } else {
    ps.weapon_time = 100;
  }
}

void offhand_prepare(WeaponRun& run) {
  PlayerState& ps = run.ps;
  run.set_state(WeaponState::OffhandPrepare);
  ps.weapon_time = run.offhand().hold_fire_time;
  ps.weapon_delay = 0;
  ps.weapon_flags |= WeaponFlags::OFFHAND_IN_HAND;
  if (ps.throwback_entity == kNoEntity) {
    run.event(WeaponEvent::OffhandPrepare, ps.offhand_weapon);
    run.anim(WeaponAnim::PullPin);
  } else {
    // A grenade thrown back has its pin out already, so there is no pin animation and no prepare
    // event.
    run.anim(WeaponAnim::AltRaise);
  }
  run.prone_block();
}

bool rechamber_rule(WeaponRun& run) {
  PlayerState& ps = run.ps;
  const WeaponDef& w = run.current();
  if (run.state_in(WeaponState::OffhandInit, WeaponState::OffhandEnd) || !w.bolt_action ||
      !run.inv.needs_rechamber.has(ps.weapon)) {
    return true;
  }
  if (run.expired && run.state() == WeaponState::Rechamber) {
    run.inv.needs_rechamber.clear(ps.weapon);
    run.event(WeaponEvent::RechamberDone);
    run.record(record::RechamberDone{static_cast<std::uint16_t>(ps.weapon)});
    // The one case that returns false: the bolt is done, but the rechamber time has not run out.
    if (ps.weapon_time != 0) return false;
    weapon::set_idle(ps);
    run.set_state(WeaponState::Ready);
    return true;
  }
  const bool busy = in_states(run.state(), {WeaponState::Firing, WeaponState::Rechamber, WeaponState::MeleeInit,
                                            WeaponState::MeleeFire, WeaponState::MeleeEnd});
  if (ps.weapon_time != 0 && (busy || ps.weapon_delay != 0)) return true;
  if (run.state() == WeaponState::Ready) {
    run.anim(ps.ads_fraction > 0.75f ? WeaponAnim::AdsRechamber : WeaponAnim::Rechamber);
    run.set_state(WeaponState::Rechamber);
    ps.weapon_time = w.rechamber_time;
    // The delay has to fall inside the rechamber time. With a time of 1000, a delay of 600 is
    // kept, while 0 or 1200 becomes 1, so the bolt counts as done almost at once.
    ps.weapon_delay = w.rechamber_delay != 0 && w.rechamber_delay < w.rechamber_time ? w.rechamber_delay : 1;
    run.event(WeaponEvent::Rechamber);
  } else if (run.state() == WeaponState::Rechamber && ps.weapon_time == 0 && ps.weapon_delay == 0) {
    weapon::set_idle(ps);
    run.set_state(WeaponState::Ready);
  }
  return true;
}

void aim_spread_rule(WeaponRun& run) {
  PlayerState& ps = run.ps;
  const bool moving = run.context.cmd.forward_move != 0 || run.context.cmd.right_move != 0;
  if (run.state_in(WeaponState::MeleeInit, WeaponState::MeleeEnd) ||
      (has(ps.move_flags, MoveFlags::PRONE) && moving && ps.ads_fraction != 1.0f)) {
    ps.aim_spread = 255;
  }
}

void complete_state(WeaponRun& run) {
  PlayerState& ps = run.ps;
  // An expired delay gets through even while `weapon_time` runs. A state can therefore be handled
  // once in its middle and again at its end, which is why the handlers look at `run.expired` and
  // `weapon_time` themselves.
  if (!run.expired && (ps.weapon_time != 0 || ps.weapon_delay != 0)) return;
  switch (run.state()) {
    case WeaponState::Dropping: raise_weapon(run, false); break;
    case WeaponState::DroppingQuick: raise_weapon(run, true); break;
    case WeaponState::Reloading:
    case WeaponState::ReloadingInterrupted: reload_progress(run); break;
    case WeaponState::ReloadStart:
    case WeaponState::ReloadStartInterrupted: reload_start_progress(run); break;
    case WeaponState::ReloadEnd:
      run.set_state(WeaponState::Ready);
      run.anim_idle();
      run.record(weapon::record::ReloadDone{static_cast<std::uint16_t>(ps.weapon)});
      break;
    case WeaponState::MeleeInit:
      run.set_state(WeaponState::MeleeFire);
      run.event(WeaponEvent::MeleeHit);
      run.record(weapon::record::Melee{static_cast<std::uint16_t>(ps.weapon)});
      run.prone_block();
      break;
    case WeaponState::MeleeFire:
      if (run.current().melee_raise) {
        run.set_state(WeaponState::MeleeEnd);
        run.anim(WeaponAnim::QuickRaise);
        ps.weapon_time = run.current().quick_raise_time;
        ps.weapon_delay = 0;
        run.prone_block();
      } else {
        leave_offhand(run);
        ps.weapon_time = 0;
        ps.weapon_delay = 0;
        run.set_state(WeaponState::Ready);
        weapon::set_idle(ps);
      }
      break;
    case WeaponState::MeleeEnd:
    case WeaponState::OffhandEnd:
    case WeaponState::SprintDrop: back_to_ready(run); break;
    case WeaponState::Raising:
    case WeaponState::RaisingAlt:
      run.set_state(WeaponState::Ready);
      run.anim_idle();
      break;
    // A throw walks through these cases in order: Init, Prepare, Hold, Throw, Thrown, End, then
    // Ready. Hold repeats until the button is released.
    case WeaponState::OffhandInit: offhand_prepare(run); break;
    case WeaponState::OffhandPrepare: offhand_hold(run); break;
    case WeaponState::OffhandThrow: offhand_throw(run); break;
    case WeaponState::OffhandHold: offhand_release_check(run); break;
    case WeaponState::OffhandThrown: offhand_end(run); break;
    case WeaponState::Detonating: detonation(run); break;
    case WeaponState::SprintRaise:
      run.set_state(WeaponState::SprintLoop);
      ps.weapon_time = 0;
      ps.weapon_delay = 0;
      run.anim(WeaponAnim::SprintLoop);
      break;
    case WeaponState::SprintLoop: break;
    case WeaponState::Timed25:
    case WeaponState::Timed26:
      // An expired delay can lead here with time still left, so the time is checked again before
      // the state is given up.
      if (ps.weapon_time == 0) run.set_state(WeaponState::Ready);
      break;
    case WeaponState::Ready:
    case WeaponState::Firing:
    case WeaponState::Rechamber: fire_check(run); break;
  }
}

}  // namespace sim::pm::detail
