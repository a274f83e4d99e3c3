/*
 * Keeps three maps in the client state in step with the lists passed in: trails by missile, smoke
 * by entity number and map-effect slots by entity number. Each update starts what is new, carries
 * on what is known and drops what has left the list or run out of time. The effects themselves
 * live in the shared pool, which can free them on its own, so the map-effect update checks a kept
 * handle before using it.
 */
#include "client/effects/mapfx.h"

#include <algorithm>
#include <limits>

#include "fx/place.h"
#include "sim/orient/orient.h"

namespace effects {
namespace {

using fx::operator+;
using fx::operator-;
using fx::operator*;

namespace roles = assets::zone::weapon_roles;

constexpr std::int32_t kMaxPeriod = std::numeric_limits<std::int32_t>::max();

// Where the snapshot carries an effect entity's values (the server's effect record writes them there).
std::uint32_t effect_index(const net::EntityState& e) { return e.model; }
// Kept in 64 bits so that looped can clamp it to 1..2147483647 before narrowing.
std::int64_t loop_period(const net::EntityState& e) { return e.move_word; }
float cull_distance(const net::EntityState& e) { return e.velocity[0]; }
std::uint32_t trigger_word(const net::EntityState& e) { return e.flags; }
std::int32_t smoke_start(const net::EntityState& e) { return static_cast<std::int32_t>(e.param_a); }
std::int32_t smoke_end(const net::EntityState& e) { return static_cast<std::int32_t>(e.param_b); }

fx::FxPlacement entity_placement(const net::EntityState& e) {
  const sim::orient::Axes axes = sim::orient::axes_from_angles(sim::to_vec3(e.angles));
  return {sim::to_vec3(e.origin), {axes.forward, axes.left, axes.up}};
}

// The signed 24-bit difference of the trigger word and now.
std::int32_t trigger_delta(std::uint32_t word, std::int32_t now) {
  // Only the low 24 bits count, so the difference wraps; the shift up and back then spreads bit 23
  // as the sign. With word 6000 and now 10000 the low bits are 0xFFF060, which gives -4000. This
  // holds for triggers within 8388607 of now.
  const std::uint32_t low = (word - static_cast<std::uint32_t>(now)) & 0xFFFFFF;
  return static_cast<std::int32_t>(low << 8) >> 8;
}

// Leaves the slot itself in place, so looped can spawn a new effect in it once the viewer is back
// in range.
void stop_handle(ClientEffects& state, MapFxSlot& slot) {
  if (slot.handle) fx::stop(state.system, *slot.handle);
  slot.handle.reset();
}

void looped(ClientEffects& state, const net::EntityState& e, MapFxSlot& slot, std::span<const std::string> names,
            const fx::Vec3& viewer, std::int32_t now) {
  const float cull = cull_distance(e);
  // A cull distance of 0 means no limit; a viewer at exactly the distance is already out.
  if (cull != 0 && fx::length(sim::to_vec3(e.origin) - viewer) >= cull) {
    stop_handle(state, slot);
    return;
  }
  // The lower bound of 1 matters: with a period of 0 the catch-up loop below would never advance.
  const std::int32_t period = static_cast<std::int32_t>(std::clamp<std::int64_t>(loop_period(e), 1, kMaxPeriod));
  // 0x1FFFFFFF is the largest period whose fourfold still fits in 32 bits.
  const std::int64_t window = period > 0x1FFFFFFF ? kMaxPeriod : std::int64_t{4} * period;
  if (slot.handle) {
    // Four periods or more behind, the missed repeats are skipped: the due time moves to now, and
    // the loop below restarts the effect once.
    if (std::int64_t{now} - slot.next_repeat >= window) {
      slot.next_repeat = now;
    } else if (now < slot.next_repeat) {
      return;
    }
    // Each missed repeat restarts at its own due time. With a period of 1000 and 2500 behind, that
    // is three restarts, and the next one is due 500 after now.
    do {
      if (!fx::restart(state.system, *slot.handle, slot.next_repeat)) {
        slot.handle.reset();
        break;
      }
      slot.next_repeat += period;
    } while (slot.next_repeat <= now);
    return;
  }
  // Reached only without a running effect, so the limit does not hold back repeats.
  if (state.system.live_elements >= kLoopedStartLimit) return;
  const fx::EffectDefRef def = script_effect_def(state, names, effect_index(e));
  if (!def) return;
  slot.handle = fx::spawn_forever(state.system, def, entity_placement(e));
  slot.next_repeat = now + period;
  count_spawn(state, "looped_fx");
}

void triggered(ClientEffects& state, const net::EntityState& e, MapFxSlot& slot, std::span<const std::string> names,
               std::int32_t now) {
  // The trigger word is decoded only when the sequence changes. With the same sequence an armed
  // slot goes on to the due check, and a slot that has fired does nothing.
  if (e.event_sequence == slot.last_sequence) {
    if (!slot.armed) return;
  } else {
    slot.last_sequence = e.event_sequence;
    slot.armed = true;
    slot.trigger_time = now + trigger_delta(trigger_word(e), now);
  }
  if (now < slot.trigger_time) return;
  // Disarmed before the lookup, so a name that cannot be resolved is not tried again until the
  // next sequence change.
  slot.armed = false;
  const fx::EffectDefRef def = script_effect_def(state, names, effect_index(e));
  if (!def) return;
  // Started at the trigger time rather than now, so an effect noticed late is already as old as it
  // should be.
  fx::spawn(state.system, def, entity_placement(e), slot.trigger_time);
  count_spawn(state, "triggered_fx");
}

}  // namespace

void update_missile_trails(ClientEffects& state, std::span<const Missile> missiles, const WeaponResolver& weapons) {
  for (const Missile& missile : missiles) {
    const fx::FxPlacement placement = fx::placement_from_dir(missile.position, missile.direction);
    if (const auto it = state.missile_trails.find(missile.entity); it != state.missile_trails.end()) {
      fx::move_to(state.system, it->second, placement);
      continue;
    }
    const auto weapon = weapons(missile.weapon);
    if (!weapon) continue;
    const fx::EffectDefRef& trail = roles::proj_trail_effect(weapon->refs);
    if (!trail) continue;
    // Kept also when the pool refused it (0): the missile does not ask again while it flies.
    state.missile_trails[missile.entity] = fx::spawn_forever(state.system, resolve_def(trail), placement);
    count_spawn(state, "missile_trail");
  }
  // Being absent from a single list is enough to stop the trail; a missile that returns gets a new
  // one.
  std::erase_if(state.missile_trails, [&](const auto& entry) {
    const bool listed = std::ranges::any_of(missiles, [&](const Missile& m) { return m.entity == entry.first; });
    if (!listed) fx::stop(state.system, entry.second);
    return !listed;
  });
}

void update_persistent_smoke(ClientEffects& state, std::span<const net::EntityState> entities,
                             const WeaponResolver& weapons, std::int32_t now) {
  // The end time itself still belongs to the window, here and in the check below: smoke ending at
  // 60000 is dropped at 60001.
  std::erase_if(state.persistent_smoke, [&](const auto& entry) { return entry.second.end < now; });
  std::uint64_t started = 0;
  for (const net::EntityState& e : entities) {
    const std::int32_t start = smoke_start(e), end = smoke_end(e);
    if (e.type != net::entity_type::kGeneral || (e.flags & kSmokeFlag) == 0 || start > now || now > end) continue;
    // The same number with a different start time is treated as new smoke and overwrites the
    // entry.
    if (const auto it = state.persistent_smoke.find(e.number);
        it != state.persistent_smoke.end() && it->second.start == start) {
      continue;
    }
    const auto weapon = weapons(e.weapon);
    if (!weapon) continue;
    const fx::EffectDefRef& def = roles::proj_explosion_effect(weapon->refs);
    if (!def) continue;
    const fx::Vec3 direction = roles::force_normal_up(weapon->numbers) != 0
                                   ? fx::Vec3{0, 0, 1}
                                   : sim::orient::axes_from_angles(sim::to_vec3(e.angles)).forward;
    // Started at the smoke's own start, so a client that joins late sees it as old as it is.
    const fx::Handle handle =
        fx::spawn(state.system, resolve_def(def), fx::placement_from_dir(sim::to_vec3(e.origin), direction), start);
    // Nothing is stored for a refused spawn, so unlike a missile trail it is tried again on the
    // next call while the window is open.
    if (handle == 0) continue;
    state.persistent_smoke[e.number] = {def, handle, start, end};
    ++started;
  }
  if (started != 0) count_spawn(state, "persistent_smoke", started);
}

void apply_map_fx(ClientEffects& state, std::span<const net::EntityState> entities, std::span<const std::string> names,
                  const fx::Vec3& viewer, std::int32_t now) {
  // Each slot met below is stamped with this call's number; the sweep at the end removes those
  // still carrying an older one.
  const std::uint32_t g = ++state.map_fx_generation;
  for (const net::EntityState& e : entities) {
    if (e.type != net::entity_type::kEffect && e.type != net::entity_type::kLoopedEffect) continue;
    MapFxSlot& slot = state.map_fx.try_emplace(e.number).first->second;
    slot.seen_generation = g;
    // Must come before looped runs: with the stale handle cleared, it can spawn a replacement in
    // this same call.
    if (slot.handle && !fx::find_slot(state.system, *slot.handle)) slot.handle.reset();
    if (e.type == net::entity_type::kLoopedEffect) {
      looped(state, e, slot, names, viewer, now);
    } else {
      triggered(state, e, slot, names, now);
    }
  }
  std::erase_if(state.map_fx, [&](const auto& entry) {
    if (entry.second.seen_generation == g) return false;
    if (entry.second.handle) fx::stop(state.system, *entry.second.handle);
    return true;
  });
}

}  // namespace effects
