// The physics events the clients push their loose objects with, and the vision files of the two channels.
#include <cmath>

#include "server/game/client_print.h"
#include "server/script/args.h"
#include "server/script/host.h"
#include "server/script/misc/misc.h"
#include "server/game/tempev/tempev.h"
#include "util/saturate.h"

namespace server::script {
namespace {

using gsc::HostResult;
using gsc::Value;

// Turns script arguments into physics events and vision changes. The jolt, jitter and explosion
// builtins fill in the request's kind and the argument count, and one function reads the rest,
// checks it and adds the event to the level's temporary events. The two vision builtins share a
// body and differ in the channel number.
std::unexpected<std::string> error(std::string text) { return std::unexpected(std::move(text)); }

// The first three arguments are the same for all kinds: origin, outer radius, inner radius. What
// follows depends on the kind, and the event is added after every check has passed.
HostResult queue_physics(ScriptHostContext& host, const BuiltinCall& call, tempev::PhysicsRequest request,
                         std::size_t count) {
  // The count must match exactly, so extra arguments are an error too.
  if (call.args.size() != count) return error("Incorrect number of parameters");
  const auto origin = param_vector(call, 0);
  if (!origin) return fail(origin);
  const auto radii = radius_params(call);
  if (!radii) return fail(radii);
  request.origin = to_floats(*origin);
  request.range_a = radii->outer;
  request.range_b = radii->inner;
  if (request.kind == tempev::PhysicsRequest::kJolt) {
    const auto force = param_vector(call, 3);
    if (!force) return fail(force);
    request.vector = to_floats(*force);
  } else if (request.kind == tempev::PhysicsRequest::kJitter) {
    const auto low = param_float(call, 3);
    if (!low) return fail(low);
    const auto high = param_float(call, 4);
    if (!high) return fail(high);
    // Equal limits are allowed: 2 and 2 pass, 3 and 2 fail.
    if (*low > *high) return error("Maximum jitter is less than minimum jitter");
    // Jitter has no direction, so the vector carries the minimum in its first component and the
    // maximum in its second.
    request.vector = {*low, *high, 0.0f};
  } else {
    // Explosions take their force as one number, where a jolt takes a vector.
    const auto force = param_float(call, 3);
    if (!force) return fail(force);
    request.magnitude = *force;
  }
  LevelState& level = host.server.level;
  tempev::physics_event(level.temp_events, level.level_time, request);
  return Value();
}

}  // namespace

Param<Radii> radius_params(const BuiltinCall& call) {
  const auto outer = param_float(call, 1);
  if (!outer) return fail(outer);
  const auto inner = param_float(call, 2);
  if (!inner) return fail(inner);
  // The inner radius is compared with the rounded value: outer 9.6 with inner 10 passes, as 9.6
  // becomes 10, while outer 10.4 with inner 10.2 fails.
  const float rounded = std::round(*outer);
  if (*inner < 0.0f) return error("Radius is negative");
  // This also catches an outer radius of -5, since the inner one is known not to be negative by
  // now.
  if (rounded < *inner) return error("Inner radius is outside the outer radius");
  return Radii{rounded, *inner};
}

HostResult physics_explosion(ScriptHostContext& host, const BuiltinCall& call, bool cylinder) {
  return queue_physics(host, call, {.kind = tempev::PhysicsRequest::kExplode, .cylinder = cylinder}, 4);
}

HostResult vision_set(ScriptHostContext& host, const BuiltinCall& call, std::uint8_t channel) {
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  std::int32_t ms = 1000;
  if (call.args.size() > 1) {
    const auto seconds = param_float(call, 1);
    if (!seconds) return fail(seconds);
    // Seconds become whole milliseconds: 0.25 gives 250. The result is saturated because
    // converting a double outside the integer's range is undefined in C++.
    ms = util::saturating_int(std::round(static_cast<double>(*seconds) * 1000.0));
  }
  game::set_vision(host.server, *name, ms, channel);
  return Value();
}

namespace misc {

HostResult physicsjolt(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return queue_physics(host, call, {.kind = tempev::PhysicsRequest::kJolt}, 4);
}
// Five arguments: the shared three, then the minimum and the maximum jitter.
HostResult physicsjitter(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return queue_physics(host, call, {.kind = tempev::PhysicsRequest::kJitter}, 5);
}
HostResult physicsexplosionsphere(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return physics_explosion(host, call, false);
}
HostResult physicsexplosioncylinder(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return physics_explosion(host, call, true);
}
HostResult visionsetnaked(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) { return vision_set(host, call, 0); }
HostResult visionsetnight(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) { return vision_set(host, call, 1); }

}  // namespace misc
}  // namespace server::script
