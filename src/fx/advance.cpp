#include "fx/advance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <variant>

#include "fx/elem_flags.h"
#include "fx/body.h"
#include "fx/detail/motion_lanes.h"
#include "fx/detail/vis.h"
#include "fx/draw.h"
#include "fx/place.h"
#include "fx/spawn.h"
#include "logging/log.h"
#include "util/saturate.h"

namespace fx {
namespace {

namespace z = assets::zone;

constexpr std::string_view kTarget = "fx";
using detail::death_of;
using detail::kMaxStepMsec;
using detail::kMaxSubSteps;
constexpr std::int64_t kCatchUpMsec = 128;

std::uint32_t flags_of(const FxElemDef& def) { return static_cast<std::uint32_t>(def.flags); }

Vec3 vec(const z::Vec3f& v) { return {v[0], v[1], v[2]}; }

// The entry of a visuals list an element uses.
template <class T>
const T* pick(const z::SharedArray<T>& list, const FxElem& e) {
  if (!list || list->empty()) return nullptr;
  const float n = static_cast<float>(list->size());
  const std::int32_t at = std::max(util::saturating_int(n * e.random[21]), 0);
  return &(*list)[std::min<std::size_t>(list->size() - 1, static_cast<std::size_t>(at))];
}

std::uint32_t sampled_light(const FxEffect& effect, FxWorld& world) {
  const bool lit = std::ranges::any_of(*effect.def->elems, [](const FxElemDef& d) { return d.lighting_frac != 0; });
  if (!lit) return kNeutralLight;
  const std::uint32_t sampled = world.sample_light(effect.placement.origin);
  std::uint32_t color = 0;
  for (int k = 0; k < 3; ++k) {
    // Each channel keeps its top five bits and repeats its top three below them.
    const std::uint32_t c = (sampled >> (8 * k)) & 0xFF;
    color |= ((c & 0xF8) | (c >> 5)) << (8 * k);
  }
  return color;
}

std::int32_t time_at(std::int32_t from, double offset) {
  return util::saturating_int(static_cast<double>(from) + offset);
}

void apply_pending_move(FxSystem& system, FxEffect& effect, std::int32_t now) {
  const FxPlacement a = effect.placement;
  const FxPlacement b = *effect.pending_placement;
  effect.pending_placement.reset();
  const auto& elems = *effect.def->elems;
  const float moved = length(b.origin - a.origin);
  const float d0 = effect.distance_moved;
  const float d1 = d0 + moved;
  const float elapsed = static_cast<float>(std::int64_t{now} - effect.last_update_msec);
  for (std::size_t i = 0; i < elems.size() && moved != 0; ++i) {
    if (!is_trail_def(elems[i])) continue;
    const float split = elems[i].trail->split_dist < 2 ? 1.0f : static_cast<float>(elems[i].trail->split_dist);
    const float first = std::floor(d0 / split);
    float previous = -std::numeric_limits<float>::infinity();
    for (float j = 1;; ++j) {
      const float d = (first + j) * split;
      // A distance too far out for float steps to tell apart ends the run rather than repeating itself.
      if (!(d <= d1) || !(d > previous)) break;
      previous = d;
      const float f = (d - d0) / moved;
      effect.placement = {a.origin * (1 - f) + b.origin * f, lerp_axes(a.axes, b.axes, f)};
      spawn_trail_point(system, effect, i, time_at(effect.last_update_msec, f * elapsed), d);
    }
  }
  effect.placement = b;
  effect.distance_moved = d1;
  effect.last_update_msec = now;
  // The newest point of each trail stays at the emitter, so the ribbon reaches it.
  for (std::size_t i = 0; i < elems.size(); ++i) {
    if (!is_trail_def(elems[i])) continue;
    for (auto it = effect.elements.rbegin(); it != effect.elements.rend(); ++it) {
      if (it->def_index != i || !it->is_trail_segment) continue;
      it->origin = spawn_point(elems[i], it->random, b).position;
      it->trail_distance = effect.distance_moved;
      it->trail_axis_1 = b.axes[1];
      it->trail_axis_2 = b.axes[2];
      break;
    }
  }
}

void run_emitters(FxSystem& system, FxEffect& effect, std::int32_t now) {
  const auto& elems = *effect.def->elems;
  const std::size_t count = std::min(effect.next_spawn_msec.size(), elems.size());
  for (std::size_t i = 0; i < count; ++i) {
    const FxElemDef& def = elems[i];
    if (is_trail_def(def)) continue;
    const std::int64_t period = def.spawn[0] < 2 ? 1 : def.spawn[0];
    const std::int32_t total = def.spawn[1];
    const bool endless = total == kForever;
    const std::int32_t horizon = endless ? std::min(effect.loop_end_msec, now) : now;
    std::int32_t& next = effect.next_spawn_msec[i];
    std::uint32_t& spawned = effect.spawn_count[i];
    if (endless) {
      const std::int64_t behind = std::int64_t{horizon} - next;
      if (behind > kCatchUpMsec) {
        // Spawns whose elements would already be gone are jumped over, not made and dropped.
        const std::int64_t lasts = effect_length(*system.library, def, false, behind);
        const std::int64_t skip = behind - (lasts + 1);
        if (skip > 0) {
          const std::int64_t k = skip / period + 1;
          spawned = static_cast<std::uint32_t>(std::min<std::int64_t>(std::int64_t{spawned} + k, 4294967295));
          next = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{next} + k * period, kForever));
        }
      }
    }
    while (next <= horizon) {
      const Spawned made = try_spawn_elem(system, effect, i, next);
      if (spawned != std::numeric_limits<std::uint32_t>::max()) ++spawned;
      if (!endless && std::int64_t{spawned} >= total) {
        next = kForever;
        break;
      }
      // The last representable time is "never": an emitter there stops rather than spinning.
      if (next == kForever) break;
      next = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{next} + period, kForever));
      // After a spawn that made nothing, the rest of this update's are counted, not tried: an effect started
      // long ago (a placed effect's delay) with a damaged count would otherwise try up to 2^31 in one frame.
      if (made != Spawned::Made && next <= horizon && horizon < kForever) {
        std::int64_t left = (std::int64_t{horizon} - next) / period + 1;
        if (!endless) left = std::min<std::int64_t>(left, std::int64_t{total} - spawned);
        if (made == Spawned::Refused) system.dropped += static_cast<std::uint64_t>(left);
        spawned = static_cast<std::uint32_t>(std::min<std::int64_t>(std::int64_t{spawned} + left, 4294967295));
        next = !endless && std::int64_t{spawned} >= total
                   ? kForever
                   : static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{next} + left * period, kForever));
        break;
      }
    }
  }
}

// A named effect for an element's impact or emission; missing ones are reported once per name.
EffectDefRef referenced(const FxSystem& system, const z::SharedText& name, logging::dedup::DedupSite& site,
                        std::string_view text) {
  if (!name || name->empty()) return nullptr;
  EffectDefRef found = find_def(*system.library, *name);
  if (!found) logging::warn(site, *name, kTarget, text, {{"effect", std::string_view(*name)}});
  return found;
}

// The one-time action of a special element; true when it consumed the element.
bool first_action(FxSystem& system, FxEffect& effect, FxElem& e, const FxElemDef& d,
                  std::vector<FxSpawnRequest>& pending_spawns) {
  if (const auto* effects = std::get_if<z::FxEffects>(&d.visuals);
      effects && d.elem_type == elem_type::kRunner && effects->list && !effects->list->empty()) {
    const z::SharedText* name = pick(effects->list, e);
    if (*name && !(*name)->empty()) {
      if (EffectDefRef def = find_def(*system.library, **name)) {
        pending_spawns.push_back({std::move(def), {e.origin, effect.placement.axes}, e.birth_msec});
      }
    }
    return true;
  }
  if (const auto* sounds = std::get_if<z::FxSounds>(&d.visuals);
      sounds && d.elem_type == elem_type::kSound && sounds->list && !sounds->list->empty()) {
    const z::SharedText* alias = pick(sounds->list, e);
    if (*alias && !(*alias)->empty()) system.pending_sounds.push_back({*alias, e.origin});
    return true;
  }
  if (const auto* models = std::get_if<z::FxModels>(&d.visuals);
      models && d.elem_type == elem_type::kModel && models->list && !models->list->empty() &&
      (flags_of(d) & elem_flag::kPhysics)) {
    const std::shared_ptr<const z::XModel>* model = pick(models->list, e);
    if (!*model || !(*model)->phys_preset) {
      static logging::dedup::DedupSite site;
      logging::warn(site, "no-phys-preset", kTarget, "model element dropped: its model has no PhysPreset");
      return true;
    }
    const z::XModel& m = **model;
    const BodyHull hull = hull_from_bounds(vec(m.mins), vec(m.maxs), m.phys_geoms.get());
    const float p = at(d.spawn_angles[0], e.random[12]);
    const float y = at(d.spawn_angles[1], e.random[13]);
    const float r = at(d.spawn_angles[2], e.random[14]);
    const float cp = std::cos(p), sp = std::sin(p), cy = std::cos(y), sy = std::sin(y), cr = std::cos(r),
                sr = std::sin(r);
    const Axes rows{Vec3{cp * cy, cp * sy, -sp}, Vec3{sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, sr * cp},
                    Vec3{cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp}};
    Axes frame{};
    for (std::size_t k = 0; k < 3; ++k) {
      frame[k] = rows[k][0] * e.axes[0] + rows[k][1] * e.axes[1] + rows[k][2] * e.axes[2];
    }
    e.body = body_from_frame(*m.phys_preset, hull, e.origin, frame, vel_at(d, e, 0));
    e.body->angular_velocity = Vec3{at(d.angular_velocity[2], e.random[5]), at(d.angular_velocity[0], e.random[3]),
                                    at(d.angular_velocity[1], e.random[4])} *
                               1000.0f;
  }
  return false;
}

void step_with_body(FxSystem& system, FxElem& e, float dt, FxWorld& world) {
  RigidBody& body = *e.body;
  step_body(body, dt, [&](const Vec3& s, const Vec3& end, const Vec3& lo, const Vec3& hi) {
    return world.trace_body(s, end, lo, hi);
  });
  if (body.impact) {
    body.impact = false;
    if (body.sound_prefix) {
      system.pending_impacts.push_back(
          {body.sound_prefix, body.impact_position, body.impact_normal, body.impact_strength});
    }
  }
  e.origin = body_point_to_world(body);
  e.at_rest = body.asleep ? 1 : 0;
}

// Effects dropped along a path of length `distance` from `from` toward `to`, spaced by the element's
// emission distance; what is left of the last gap carries into the next sub-step.
void emit_along(FxSystem& system, FxElem& e, const FxElemDef& d, const EffectDefRef& emitted, const Vec3& from,
                const Vec3& to, std::int32_t step, std::vector<FxSpawnRequest>& pending_spawns) {
  const Vec3 path = to - from;
  const float distance = length(path);
  if (distance == 0) return;
  const Vec3 dir = path * (1.0f / distance);
  const float ax = std::fabs(dir[0]), ay = std::fabs(dir[1]), az = std::fabs(dir[2]);
  const Vec3 ref = ax <= ay && ax <= az ? Vec3{1, 0, 0} : ay <= az ? Vec3{0, 1, 0} : Vec3{0, 0, 1};
  const Vec3 a1 = normalise(ref - dot(ref, dir) * dir);
  const Vec3 a2 = cross(dir, a1);
  const float spacing = at(d.emit_dist, e.random[20]) + d.emit_dist_variance.base;
  const float spread = d.emit_dist_variance.amplitude;
  float gap = spacing + random_float(system) * spread;
  float x = -e.emit_carry;
  // An update cannot ask for more effects than the pool holds: what the list holds past that would be refused.
  // Each sub-step of every element may emit, so without this bound a damaged definition's spacing fills the
  // list by the million in one frame.
  while (pending_spawns.size() < kMaxEffects) {
    if (!(gap > 0)) break;
    const float next = std::max(x + gap, 0.0f);
    if (next > distance || !(next > x)) break;
    const float f = next / distance;
    pending_spawns.push_back(
        {emitted, {from + f * path, {dir, a1, a2}}, time_at(e.updated_msec, static_cast<double>(f * static_cast<float>(step)))});
    x = next;
    gap = spacing + random_float(system) * spread;
  }
  e.emit_carry = std::min(std::max(spacing + spread, 0.0f), std::max(distance - x, 0.0f));
}

// What a free-flying element's sub-steps share: none of it changes while the element moves.
struct FreeFlight {
  FreeFlight(const FxElemDef& d, const FxElem& e, bool curve)
      : gravity(800.0f * at(d.gravity, e.random[15])), has_velocity_curve(curve) {}
  float gravity;
  bool has_velocity_curve;
};

// What the elements of one definition share, worked out when an element of another one comes up (an
// effect's elements mostly come in runs of one definition).
struct DefMotion {
  const FxElemDef* def = nullptr;
  detail::FreeFlightDef flight;
};

// Whether the element's next free-flight sub-steps would change nothing: with no gravity, no velocity
// curve, nothing to hit and nothing to emit, only its own velocity moves it, and once that is zero a
// sub-step adds zeros to its origin and velocity. After one sub-step (where a negative zero may turn
// positive) that leaves both as they are.
bool stands_still(const FxElemDef& d, const FreeFlight& flight, const FxElem& e) {
  return flight.gravity == 0 && !flight.has_velocity_curve && e.velocity == Vec3{} &&
         !(flags_of(d) & elem_flag::kCollides) && !(d.effect_emitted && !d.effect_emitted->empty());
}

// The one sub-step that matters of an element standing still: what step_free works out for it, with the
// parts it skips for such an element left out. Kept out of line: built into the effect's loop it would
// only crowd the common path.
[[gnu::noinline]] void stand_still(FxElem& e, const FreeFlight& flight) {
  const float dt = static_cast<float>(kMaxStepMsec) * 0.001f;
  const float g = flight.gravity;
  const Vec3 v = Vec3{} + e.velocity;
  Vec3 p = e.origin + dt * v;
  p[2] -= 0.5f * g * dt * dt;
  e.velocity[2] -= g * dt;
  e.origin = p;
}

// One free-flight sub-step of `step` ms: gravity, a collision with what it may bounce off, rest, impact
// effects, or effects emitted along the way.
// Built into its caller, as the element's own step is: a call for each sub-step costs more than its work.
[[gnu::always_inline]] inline void step_free(FxSystem& system, FxElem& e, const FxElemDef& d, const FreeFlight& flight,
                                             std::int32_t step, FxWorld& world,
                                             std::vector<FxSpawnRequest>& pending_spawns) {
  const float dt = static_cast<float>(step) * 0.001f;
  Vec3 curve{};
  if (flight.has_velocity_curve) {
    const float u = std::clamp(static_cast<float>(std::int64_t{e.updated_msec} - e.birth_msec) / e.life_msec,
                               0.0f, 0.999999f);
    curve = detail::velocity_at(d, e, u);
  }
  // The sum is kept even with no curve: zero plus a negative zero is a positive one.
  const Vec3 v = curve + e.velocity;
  const float g = flight.gravity;
  Vec3 p = e.origin + dt * v;
  p[2] -= 0.5f * g * dt * dt;
  e.velocity[2] -= g * dt;

  if (flags_of(d) & elem_flag::kCollides) {
    const FxTrace tr = world.trace_element(e.origin, p, vec(d.coll_mins), vec(d.coll_maxs), d.use_item_clip);
    if (tr.hit) {
      const Vec3 n = tr.normal;
      const float f = tr.fraction;
      ++system.collision_count;
      e.origin = e.origin + f * (p - e.origin);
      static logging::dedup::DedupSite impact_site;
      const EffectDefRef impact =
          referenced(system, d.effect_on_impact, impact_site, "impact effect is not in the library");
      const std::int32_t hit_time = time_at(e.updated_msec, static_cast<double>(f * static_cast<float>(step)));
      if (flags_of(d) & elem_flag::kDiesOnImpact) {
        if (impact) pending_spawns.push_back({impact, placement_from_dir(e.origin, n), hit_time});
        e.dead = 1;
        return;
      }
      const float rest = static_cast<float>(std::int64_t{step} - (std::int64_t{hit_time} - e.updated_msec)) * 0.001f;
      const float t = dt - rest;
      // Gravity acts only up to the hit.
      e.velocity[2] += g * rest;
      const Vec3 vh{v[0], v[1], v[2] - g * t};
      const float b = at(d.reflection_factor, e.random[16]);
      if (impact && dot(vh, vh) > 1) pending_spawns.push_back({impact, placement_from_dir(e.origin, n), hit_time});
      const Vec3 w = b * vh;
      if (hit_time == e.updated_msec && dot(w, w) <= 1 && n[2] > 0.7f) {
        e.at_rest = 1;
        return;
      }
      const Vec3 reflected = w - 2.0f * dot(n, w) * n;
      e.velocity += reflected - vh;
      return;
    }
  }
  // Most elements emit nothing: the name is looked at before the library is, every sub-step.
  if (d.effect_emitted && !d.effect_emitted->empty()) {
    static logging::dedup::DedupSite emitted_site;
    if (const EffectDefRef emitted =
            referenced(system, d.effect_emitted, emitted_site, "emitted effect is not in the library")) {
      emit_along(system, e, d, emitted, e.origin, p, step, pending_spawns);
    }
  }
  e.origin = p;
}

// An element whose life is over dies, starting its death effect unless it was killed.
void end_if_over(FxSystem& system, const FxEffect& effect, FxElem& e, const FxElemDef& d, std::int32_t now,
                 bool killed, std::vector<FxSpawnRequest>& pending_spawns) {
  const std::int32_t death = death_of(e);
  if (now < death) return;
  if (!killed && !e.dead && d.effect_on_death && !d.effect_on_death->empty()) {
    if (EffectDefRef def = find_def(*system.library, *d.effect_on_death)) {
      pending_spawns.push_back({std::move(def), {e.origin, effect.placement.axes}, death});
    }
  }
  e.dead = 1;
}

[[gnu::always_inline]] inline void advance_elem(FxSystem& system, FxEffect& effect, FxElem& e, const FxElemDef& d,
                                                std::int32_t now, FxWorld& world,
                                                std::vector<FxSpawnRequest>& pending_spawns, const DefMotion& motion) {
  bool killed = false;
  if (!e.started) {
    e.started = 1;
    killed = first_action(system, effect, e, d, pending_spawns);
    if (killed) e.dead = 1;
  }
  const std::int32_t target = std::min(now, death_of(e));
  const FreeFlight flight(d, e, motion.flight.has_velocity_curve);
  // An element standing still (a trail's points, most often) changes nothing after its first sub-step,
  // whatever the steps' lengths: that one is made when the element first moves, and every later one skipped.
  if (std::int64_t{target} > e.updated_msec && !e.body && !e.at_rest && !e.dead && stands_still(d, flight, e)) {
    if (e.updated_msec == e.birth_msec) stand_still(e, flight);
    e.updated_msec = target;
  }
  const std::int64_t longest =
      std::max<std::int64_t>(kMaxStepMsec, (std::int64_t{target} - e.updated_msec + kMaxSubSteps - 1) / kMaxSubSteps);
  while (!e.at_rest && !e.dead && e.updated_msec < target) {
    const std::int32_t step =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{target} - e.updated_msec, longest));
    if (e.body) {
      step_with_body(system, e, static_cast<float>(step) * 0.001f, world);
    } else {
      step_free(system, e, d, flight, step, world, pending_spawns);
    }
    e.updated_msec += step;
  }
  end_if_over(system, effect, e, d, now, killed, pending_spawns);
}

}  // namespace

Axes lerp_axes(const Axes& a, const Axes& b, float t) {
  Axes out{};
  for (std::size_t k = 0; k < 3; ++k) out[k] = normalise_or((1 - t) * a[k] + t * b[k], a[k]);
  return out;
}

void advance_effect(FxSystem& system, FxEffect& effect, std::int32_t now, FxWorld& world,
                    std::vector<FxSpawnRequest>& pending_spawns) {
  if (!effect.light_color) effect.light_color = sampled_light(effect, world);
  if (effect.pending_placement) apply_pending_move(system, effect, now);
  run_emitters(system, effect, now);
  const auto& defs = *effect.def->elems;
  DefMotion motion;
  // Free flight touches nothing outside its element: such elements gather into a batch that moves side by
  // side before the next element that may trace, draw or ask for something, and ends in element order.
  std::array<FxElem*, detail::kFlightLanes> batch{};
  std::size_t batched = 0;
  const auto flush = [&] {
    if (batched == 0) return;
    motion.flight.move(*motion.def, std::span(batch.data(), batched), now);
    for (std::size_t j = 0; j < batched; ++j) {
      end_if_over(system, effect, *batch[j], *motion.def, now, false, pending_spawns);
    }
    batched = 0;
  };
  for (FxElem& e : effect.elements) {
    if (now < e.birth_msec || e.dead || e.def_index >= defs.size()) continue;
    const FxElemDef& d = defs[e.def_index];
    if (&d != motion.def) {
      flush();
      motion = {&d, detail::free_flight_def(d)};
    }
    if (motion.flight.move && detail::takes_lane(e, d, motion.flight, now)) {
      batch[batched++] = &e;
      if (batched == batch.size()) flush();
      continue;
    }
    flush();
    advance_elem(system, effect, e, d, now, world, pending_spawns, motion);
  }
  flush();
}

}  // namespace fx
