/*
 * Starts effects, gives birth to their elements and bounds how long an element can last. A start
 * sets the loop end, the emitter times and the counters, then spawns the first trail points and
 * after them the one-shot elements. Every birth goes through spawn_elem, which checks the limits
 * and culling before it draws the element's randoms and hands them to the position rule. The
 * system's random state, live counts and drop count are shared by all spawns, so the order of
 * births decides which randoms each gets. The length walk is separate and only reads definitions.
 */
#include "fx/spawn.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <utility>

#include "fx/elem_flags.h"
#include "fx/place.h"
#include "util/check.h"
#include "util/saturate.h"

namespace fx {
namespace {

// Shape and run mode are two-bit fields of the flags, compared whole after masking: run mode 0xC0
// is a mode of its own, not 0x40 and 0x80 together.
constexpr std::uint32_t kShapeMask = 0x30;
constexpr std::uint32_t kShapeSphere = 0x10;
constexpr std::uint32_t kShapeCylinder = 0x20;
constexpr std::uint32_t kRunModeMask = 0xC0;
constexpr std::uint32_t kRunWorld = 0x00;
constexpr std::uint32_t kRunFromOffset = 0xC0;
constexpr int kMaxDepth = 8;

std::uint32_t flags_of(const FxElemDef& def) { return static_cast<std::uint32_t>(def.flags); }

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  std::int32_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum can only overflow when both terms have the same sign, so the sign of b tells which end
  // was passed.
  return b > 0 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
}

float squared_distance(const Vec3& a, const Vec3& b) {
  const Vec3 d = a - b;
  return dot(d, d);
}

// Tests the effect's origin, not the element's own position, so one result holds for all elements
// of a definition until the effect or camera moves.
bool culled(const FxSystem& system, const FxEffect& effect, const FxElemDef& def) {
  const FxCamera& camera = system.camera;
  const Vec3& origin = effect.placement.origin;
  // A NaN amplitude is not 0 either: the band is tested.
  if (def.spawn_range.amplitude != 0) {
    // Both ends of the band are kept: with base 100 and amplitude 50, a distance of 150 gives e =
    // 50 and spawns, 151 is culled.
    const float e = length(camera.position - origin) - def.spawn_range.base;
    if (e < 0 || e > def.spawn_range.amplitude) return true;
  }
  if ((flags_of(def) & elem_flag::kFrustumCull) && camera.kind == CameraKind::Frustum) {
    for (const FxPlane& plane : camera.planes) {
      if (dot(plane.normal, origin) - plane.dist <= -def.spawn_frustum_cull_radius) return true;
    }
  }
  return false;
}

// One length walk: the library, the cap, and what each referenced effect came to at each depth. Without the
// memo the walk takes time exponential in the width of the runner lists, which a damaged zone chooses.
struct LengthWalk {
  // Held by reference, so the library must outlive the walk. The cap must not change during a
  // walk, as remembered lengths are already cut to it.
  const FxLibrary& library;
  std::int64_t cap;
  std::map<std::pair<const FxEffectDef*, int>, std::int64_t> memo;
};

std::int64_t elem_length(LengthWalk& walk, const FxElemDef& def, bool looping, int depth);

// The longest of the named effect's element lengths, stopping at the cap.
std::int64_t child_length(LengthWalk& walk, const SharedText& name, int depth) {
  if (!name || name->empty()) return 0;
  const EffectDefRef child = find_def(walk.library, *name);
  if (!child) return 0;
  // Depth is part of the key because the same effect met deeper has fewer levels left and may
  // reach the cap where it would not higher up.
  const auto key = std::make_pair(child.get(), depth);
  if (const auto known = walk.memo.find(key); known != walk.memo.end()) return known->second;
  std::int64_t longest = 0;
  for (const FxElemDef& e : *child->elems) {
    // Every child element is measured as looping, one-shot ones too, so the result is an upper
    // bound.
    longest = std::max(longest, elem_length(walk, e, true, depth + 1));
    if (longest >= walk.cap) {
      longest = walk.cap;
      break;
    }
  }
  walk.memo.emplace(key, longest);
  return longest;
}

std::int64_t elem_length(LengthWalk& walk, const FxElemDef& def, bool looping, int depth) {
  const std::int64_t cap = walk.cap;
  std::int64_t own = kForever;
  if (def.elem_type != elem_type::kTrail) {
    // Summed in 64 bits, as four 32-bit values may overflow an int.
    own = std::int64_t{def.spawn_delay_msec.base} + def.spawn_delay_msec.amplitude + def.life_span_msec.base +
          def.life_span_msec.amplitude;
    if (looping && def.spawn[1] > 0) {
      // The last of n spawns comes n - 1 intervals after the first: {40, 3} with a life of 100
      // gives 100 + 40 x 2 = 180.
      own = def.spawn[1] == kForever ? kForever : own + std::int64_t{def.spawn[0]} * (def.spawn[1] - 1);
    }
  }
  // Going too deep counts as the cap, which is also how effects that name each other in a cycle
  // come to an end.
  if (depth > kMaxDepth || own >= cap) return cap;
  std::int64_t result = own;
  if (def.elem_type == elem_type::kRunner) {
    if (const auto* effects = std::get_if<assets::zone::FxEffects>(&def.visuals)) {
      for (const SharedText& name : *effects->list) {
        // A runner's effects run alongside it, so the longer of the two counts, not the sum.
        result = std::max(result, child_length(walk, name, depth));
        if (result >= cap) return cap;
      }
    }
  }
  for (const SharedText* name : {&def.effect_on_death, &def.effect_on_impact, &def.effect_emitted}) {
    if (!*name || (*name)->empty()) continue;
    // These are taken to start at the very end of the element, so their length is added: 100 + 450
    // = 550.
    result = std::max(result, own + child_length(walk, *name, depth));
    if (result >= cap) return cap;
  }
  return result;
}

}  // namespace

void start_effect(FxSystem& system, FxEffect& effect, std::int32_t start) {
  const FxEffectDef& def = *effect.def;
  const auto& elems = *def.elems;
  // Saturates instead of wrapping, as a wrapped loop end would lie before the start.
  effect.loop_end_msec = def.msec_looping_life > 0 ? saturating_add(start, def.msec_looping_life) : start;
  // A damaged definition may count more looping elements than it holds (its element list null, say): only
  // those it holds have emitters.
  effect.next_spawn_msec.assign(std::min<std::size_t>(def.looping_count, elems.size()), start);
  effect.spawn_count.assign(elems.size(), 0);
  effect.distance_moved = 0;
  effect.last_update_msec = start;

  for (std::size_t i = 0; i < elems.size(); ++i) {
    if (!is_trail_def(elems[i])) continue;
    // Takes a looping trail off the timer; its time would otherwise fall due at the start like any
    // emitter's.
    if (i < def.looping_count && i < effect.next_spawn_msec.size()) effect.next_spawn_msec[i] = kForever;
    spawn_trail_point(system, effect, i, start, 0);
  }

  // Added as size_t, so two large 32-bit counts do not wrap to a small end.
  const std::size_t one_shot_end =
      std::min<std::size_t>(elems.size(), std::size_t{def.looping_count} + def.one_shot_count);
  for (std::size_t i = def.looping_count; i < one_shot_end; ++i) {
    if (is_trail_def(elems[i])) continue;
    const float r = random_float(system);
    const std::int32_t count = util::saturating_int(
        static_cast<float>(elems[i].spawn[0]) + static_cast<float>(elems[i].spawn[1]) * r);
    for (std::int32_t n = 0; n < count; ++n) {
      // Once one is refused or culled, so are the rest: refusals are counted, not tried.
      const Spawned spawned = try_spawn_elem(system, effect, i, start);
      if (spawned == Spawned::Made) continue;
      // spawn_elem has counted the refused attempt itself, so only those after it are added: 5
      // wanted and refused at n = 2 makes 1 + 2 = 3.
      if (spawned == Spawned::Refused) system.dropped += static_cast<std::uint64_t>(count - n - 1);
      break;
    }
  }
}

Spawned try_spawn_elem(FxSystem& system, FxEffect& effect, std::size_t index, std::int32_t time) {
  const std::size_t had = effect.elements.size();
  const std::uint64_t dropped = system.dropped;
  spawn_elem(system, effect, index, time);
  if (effect.elements.size() != had) return Spawned::Made;
  return system.dropped != dropped ? Spawned::Refused : Spawned::Culled;
}

void spawn_trail_point(FxSystem& system, FxEffect& effect, std::size_t index, std::int32_t time, float distance) {
  const FxElemDef& def = (*effect.def->elems)[index];
  std::uint32_t& count = effect.spawn_count[index];
  const std::uint32_t m = count;
  const float reach = def.spawn_range.base + def.spawn_range.amplitude;
  // Attempt 0 and every 256th skip the thinning, so even a far trail gets its first point.
  if (system.camera.kind != CameraKind::None && (m & 0xFF) != 0 && reach != 0) {
    // Far from the camera only every second, fourth, ... attempt spawns.
    const float k = 1.0f + static_cast<float>(std::countr_zero(m & 0xFF));
    // Attempt 1 reaches 1 x reach, attempt 2 twice, attempt 4 three times, so odd attempts drop
    // out first as the camera gets farther.
    const float r = reach * k;
    if (squared_distance(system.camera.position, effect.placement.origin) > r * r) {
      // A skipped attempt must count too, or the trail would stay stuck on the same odd number.
      count = m + 1;
      return;
    }
  }
  const std::size_t before = effect.elements.size();
  spawn_elem(system, effect, index, time);
  if (effect.elements.size() == before) return;
  count = m + 1;
  FxElem& point = effect.elements.back();
  point.is_trail_segment = 1;
  point.spawn_seq = m;
  point.trail_distance = distance;
  point.trail_axis_1 = effect.placement.axes[1];
  point.trail_axis_2 = effect.placement.axes[2];
}

void spawn_elem(FxSystem& system, FxEffect& effect, std::size_t index, std::int32_t time) {
  ORVIK_CHECK(index < effect.def->elems->size(), "spawn of an element the effect does not define");
  const FxElemDef& def = (*effect.def->elems)[index];
  const bool trail = is_trail_def(def);
  if (trail ? system.live_trails >= kMaxLiveTrails : system.live_elements >= kMaxLiveElements) {
    ++system.dropped;
    return;
  }
  // Trails are not culled here. The limit comes first, so a spawn at the limit counts as dropped
  // even if it would have been culled.
  if (!trail && system.camera.kind != CameraKind::None && culled(system, effect, def)) return;

  FxElem& elem = effect.elements.emplace_back();
  // Drawn from a copy of the state, which then stays in a register for all of them.
  std::uint64_t state = system.rng;
  // Each slot has a fixed use, such as 17 for life, 18 for delay and 6 to 11 for position;
  // changing a slot changes what every effect looks like.
  for (float& r : elem.random) r = random_float(state);
  system.rng = state;
  const float delay = std::max(at(def.spawn_delay_msec, elem.random[18]), 0.0f);
  // Times wrap like the clock they come from; unsigned, as signed overflow is undefined.
  elem.birth_msec = static_cast<std::int32_t>(static_cast<std::uint32_t>(time) +
                                              static_cast<std::uint32_t>(util::saturating_int(delay)));
  const float life = at(def.life_span_msec, elem.random[17]);
  elem.life_msec = life >= 1.0f ? life : 1.0f;

  const SpawnPoint spawned = spawn_point(def, elem.random, effect.placement);
  elem.origin = spawned.position;
  switch (flags_of(def) & kRunModeMask) {
    case kRunWorld:
      elem.axes = kWorldAxes;
      break;
    case kRunFromOffset:
      // Without an offset the direction is (1, 0, 0), which gives the world axes.
      elem.axes = axes_from_forward(normalise_or(spawned.offset, {1, 0, 0}));
      break;
    default:
      elem.axes = effect.placement.axes;
      break;
  }
  elem.serial = system.next_serial++;
  elem.def_index = index;
  elem.updated_msec = elem.birth_msec;
  ++system.live_elements;
  ++system.elements_spawned;
}

SpawnPoint spawn_point(const FxElemDef& def, std::span<const float, kElemRandoms> random, const FxPlacement& placement) {
  const Vec3 o{at(def.spawn_origin[0], random[6]), at(def.spawn_origin[1], random[7]), at(def.spawn_origin[2], random[8])};
  const Axes& axes = placement.axes;
  const Vec3 p = (flags_of(def) & elem_flag::kOriginInEffectAxes)
                     ? placement.origin + o[0] * axes[0] + o[1] * axes[1] + o[2] * axes[2]
                     : placement.origin + o;
  Vec3 offset{};
  constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
  switch (flags_of(def) & kShapeMask) {
    case kShapeSphere: {
      const float radius = at(def.spawn_offset_radius, random[11]);
      // An even z and an even angle spread points evenly over the sphere; two even angles would
      // crowd the poles. The max below keeps rounding from putting a negative under the root.
      const float z = 1.0f - 2.0f * random[9];
      const float a = kTwoPi * random[10];
      const float s = std::sqrt(std::max(0.0f, 1.0f - z * z));
      offset = radius * Vec3{std::cos(a) * s, std::sin(a) * s, z};
      break;
    }
    case kShapeCylinder: {
      const float radius = at(def.spawn_offset_radius, random[11]);
      const float a = kTwoPi * random[9];
      const float h = at(def.spawn_offset_height, random[10]);
      // The circle lies across the effect's forward axis and the height along it, whereas the
      // sphere above is laid out in world axes.
      offset = radius * std::cos(a) * axes[1] + radius * std::sin(a) * axes[2] + h * axes[0];
      break;
    }
    default:
      break;
  }
  return {p + offset, offset};
}

std::int64_t effect_length(const FxLibrary& library, const FxElemDef& def, bool looping, std::int64_t cap, int depth) {
  LengthWalk walk{library, cap, {}};
  return elem_length(walk, def, looping, depth);
}

}  // namespace fx
