// The per-frame advance of the effect layer: the demonstration effect circling its start point, the effects
// that follow weapon tags, this frame's tracer shots turned into flying tracers, then the effect pool; and
// the demonstration effect itself, a named effect shown in front of the viewer.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "client/effects/state.h"
#include "fx/vec.h"
#include "sim/cm/trace_world.h"
#include "sim/world.h"

namespace effects {

// Tracers fly at this speed, and a beam is drawn at most this long.
inline constexpr float kTracerSpeed = 7500;  // units per second
inline constexpr float kTracerBeam = 160;
inline constexpr float kTracerRange = 8192;
inline constexpr std::int32_t kTracerMask = 0x2002001;

// `trace` is the world's trace interface, the tracers' traces go through it; the effect pool's traces go
// through the world itself.
void update(ClientEffects& state, std::int32_t now, const sim::world::World& world, const sim::cm::TraceWorld& trace);

// Yaw and pitch in radians, the pitch already negated by the caller.
void play_at(ClientEffects& state, std::string_view name, const fx::Vec3& viewer, float yaw, float pitch);

// Whether the tracer has reached its end (or starts after now).
bool tracer_finished(const Tracer& tracer, std::int32_t now);
// Where the beam is drawn at now: its near and far ends.
std::pair<fx::Vec3, fx::Vec3> tracer_segment(const Tracer& tracer, std::int32_t now);

}  // namespace effects
