/*
 * Advances the effect layer by one frame and starts effects by name in front of the viewer. A
 * frame sets the clock, moves the circling demonstration effect, lets bolted effects follow their
 * tags and turns queued shots into tracers, and only then steps the pool, so the pool works with
 * this frame's placements. Tracers are not pool effects: their position is computed from their
 * start time whenever it is asked for.
 */
#include "client/effects/update.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "client/effects/bolted.h"
#include "fx/place.h"
#include "fx/world.h"
#include "render/lightgrid/lightgrid.h"
#include "sim/cm/trace.h"
#include "util/ascii.h"

namespace effects {
namespace {

using fx::operator+;
using fx::operator-;
using fx::operator*;

constexpr std::int32_t kDemoPeriodMs = 1500;
constexpr float kDemoRadius = 60;
constexpr std::size_t kMaxCandidates = 30;

void add_tracer(ClientEffects& state, const Tracer& tracer) {
  if (state.tracers.size() >= kMaxTracers) state.tracers.pop_front();
  state.tracers.push_back(tracer);
}

void fire_tracers(ClientEffects& state, const sim::cm::TraceWorld& trace) {
  // Cleared, not swapped out: the list keeps its room for the next frame's shots.
  for (const TracerShot& shot : state.tracer_shots) {
    const fx::Vec3 end = shot.origin + shot.direction * kTracerRange;
    const float f = trace.trace_box(shot.origin, end, {}, {}, shot.shooter, kTracerMask).fraction;
    const TagPlacement flash = weapon_tag_pose(state, shot.shooter, kFlashTag);
    const fx::Vec3 start = flash.present != 0 ? flash.placement.origin : shot.origin + shot.direction * 30.0f;
    const fx::Vec3 hit = shot.origin * (1 - f) + end * f;
    const fx::Vec3 v = hit - start;
    // The minimum of 1 keeps the division sound and also rejects NaN, which fails the comparison.
    const float length = fx::length(v);
    // A start beyond the wall it hits gives a tracer that runs backwards: kept as the shot's own geometry.
    if (length >= 1 && std::isfinite(length)) add_tracer(state, {start, v * (1 / length), length, state.now});
    // Counted even when the segment was too short to keep, so this can exceed the tracers added.
    count_spawn(state, "tracer");
  }
  state.tracer_shots.clear();
}

bool has_trail(const fx::FxEffectDef& def) {
  if (!def.elems) return false;
  return std::ranges::any_of(*def.elems, [](const fx::FxElemDef& e) { return e.trail != nullptr; });
}

}  // namespace

void update(ClientEffects& state, std::int32_t now, const sim::world::World& world, const sim::cm::TraceWorld& trace) {
  state.now = now;
  if (state.demo_live) {
    const float c = static_cast<float>(now - state.demo_start) * 6.2831855f / kDemoPeriodMs;
    const fx::Axes& axes = state.demo_placement.axes;
    const fx::Vec3 origin =
        state.demo_placement.origin + axes[1] * (kDemoRadius * std::cos(c)) + axes[2] * (kDemoRadius * std::sin(c));
    // The tangent of the circle, so the effect faces the way it moves. At 375 ms, a quarter lap,
    // it sits 60 units along axes[2] and heads along -axes[1].
    const fx::Vec3 direction = axes[2] * std::cos(c) - axes[1] * std::sin(c);
    fx::move_to(state.system, state.demo_handle, fx::placement_from_dir(origin, direction));
  }
  // The follow step works on the list taken out of the state, as its owner module defines it.
  std::vector<BoltedEffect> bolted = std::exchange(state.bolted, {});
  follow_bolted(bolted, state);
  // This overwrites the list in the state, so anything follow_bolted appended there would be lost.
  state.bolted = std::move(bolted);
  fire_tracers(state, trace);
  fx::ClientFxWorld fx_world(world);
  // The render world's light grid and sun light the effects; without the renderer's primary lights and
  // shadow test the grid's own visibility stands.
  static const lightgrid::SampleContext kGridOnly{};
  if (state.render_world) fx_world.light = fx::grid_light(*state.render_world, kGridOnly);
  fx::update(state.system, now, fx_world);
}

void play_at(ClientEffects& state, std::string_view name, const fx::Vec3& viewer, float yaw, float pitch) {
  const fx::Vec3 forward{std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), std::sin(pitch)};
  const fx::EffectDefRef def = fx::find_def(*state.system.library, name);
  if (!def) {
    const std::string folded = util::to_lower(name);
    // Only the part after the last slash is searched for: Fire/Small looks for small. A name
    // ending in a slash leaves an empty part, which matches every entry.
    const std::size_t slash = folded.rfind('/');
    const std::string_view component =
        slash == std::string::npos ? std::string_view(folded) : std::string_view(folded).substr(slash + 1);
    add_missing(state, name);
    std::vector<std::string> candidates;
    fx::library_iter(*state.system.library, [&](std::string_view entry, const fx::EffectDefRef&) {
      if (entry.find(component) != std::string_view::npos) candidates.emplace_back(entry);
    });
    // Sorted before the cut, so the 30 kept don't depend on the library's order. They join
    // missing_names as suggestions, so that set can also hold names that do exist.
    std::ranges::sort(candidates);
    if (candidates.size() > kMaxCandidates) candidates.resize(kMaxCandidates);
    for (const std::string& candidate : candidates) add_missing(state, candidate);
  }
  // Runs for unknown names too, so a mistyped name still ends the running demonstration.
  if (state.demo_live) {
    fx::stop(state.system, state.demo_handle);
    state.demo_live = false;
  }
  if (def && has_trail(*def)) {
    const fx::FxPlacement placement = fx::placement_from_dir(viewer + forward * 150.0f, forward);
    state.demo_handle = fx::spawn_forever(state.system, resolve_def(def), placement);
    state.demo_live = true;
    state.demo_placement = placement;
    state.demo_start = state.now;
    count_spawn(state, "demo");
    return;
  }
  spawn_impact(state, "demo", def, viewer + forward * 90.0f, -forward);
}

// A start later than now, as after the clock jumps back, counts as finished. Otherwise the tracer
// ends once the distance covered reaches its length; the factor 1000 stands for dividing
// milliseconds.
bool tracer_finished(const Tracer& tracer, std::int32_t now) {
  if (tracer.start_time > now) return true;
  return static_cast<double>(now - tracer.start_time) * kTracerSpeed >= static_cast<double>(tracer.length) * 1000;
}

// Meant for unfinished tracers: past the end, length - d turns negative and the segment would
// point backwards. With length 500 and 450 covered, at most 50 units remain to draw.
std::pair<fx::Vec3, fx::Vec3> tracer_segment(const Tracer& tracer, std::int32_t now) {
  const float d = static_cast<float>(now - tracer.start_time) * kTracerSpeed / 1000;
  const fx::Vec3 near = tracer.start + tracer.direction * d;
  return {near, near + tracer.direction * std::min(tracer.length - d, kTracerBeam)};
}

}  // namespace effects
