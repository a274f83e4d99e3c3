/*
 * Turns the launch values of an entity into a rigid body and flies it on the client. An update
 * finds the entity's entry or launches one, launches afresh when a value differs, and then either
 * steps the body or, without one, shows the entity where it stands for a limited time. Entries are
 * marked as seen here but never unmarked or removed, which is left to the owner of the map.
 */
#include "client/props/physics_model.h"

#include <algorithm>

#include "client/props/props.h"
#include "sim/skel/math.h"

namespace props {

using fx::operator+;
using fx::operator-;
using fx::operator*;
namespace {

// A NaN never equals itself, so a launch holding one is always new.
bool same_launch(const LaunchInputs& a, const LaunchInputs& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

}  // namespace

LaunchInputs launch_inputs(const net::EntityState& e) {
  return {e.origin[0],   e.origin[1],   e.origin[2],   e.angles[0],  e.angles[1],  e.angles[2],
          e.velocity[0], e.velocity[1], e.velocity[2], e.origin2[0], e.origin2[1], e.origin2[2]};
}

PhysicsModel launch_physics_model(const net::EntityState& entity, const assets::zone::XModel& model, float lift,
                                  float lever) {
  PhysicsModel out;
  out.launch = launch_inputs(entity);
  out.seen = true;
  // The launch values are already stored, so a model without a preset is not relaunched every
  // frame, which would reset its age and keep it visible.
  if (!model.phys_preset) return out;
  const assets::zone::PhysPreset& preset = *model.phys_preset;
  const sim::skel::Axes a = sim::skel::angle_vectors({entity.angles[0], entity.angles[1], entity.angles[2]});
  // The right axis is negated because forward, left and up form a right-handed frame, a proper
  // rotation.
  fx::RigidBody body = fx::body_from_frame(preset, fx::hull_from_model(model), sim::to_vec3(entity.origin),
                                           {a.forward, -a.right, a.up}, {});
  const fx::Vec3 v = sim::to_vec3(entity.velocity);
  const float speed = fx::length(v);
  // A zero launch vector yields the zero fallback here, and its speed is 0 too.
  const fx::Vec3 direction = fx::normalise_or(v, {});
  fx::body_contact(body, sim::to_vec3(entity.origin2), direction, speed, preset.bullet_force_scale, lift, lever);
  out.body = std::move(body);
  return out;
}

std::optional<PhysicsModelDraw> update_physics_model(PhysicsModels& models, const net::EntityState& entity,
                                                     const assets::zone::XModel& model, float seconds,
                                                     fx::FxWorld& world, float lift, float lever) {
  const LaunchInputs now = launch_inputs(entity);
  auto it = models.find(entity.number);
  if (it == models.end()) {
    it = models.emplace(entity.number, launch_physics_model(entity, model, lift, lever)).first;
  } else if (!same_launch(it->second.launch, now)) {
    it->second = launch_physics_model(entity, model, lift, lever);
  }
  PhysicsModel& entry = it->second;
  entry.seen = true;
  entry.age += seconds;
  if (!entry.body) {
    if (!(entry.age < kUnsimulatedShowSeconds)) return std::nullopt;
    return PhysicsModelDraw{sim::to_vec3(entity.origin), sim::to_vec3(entity.angles)};
  }
  fx::RigidBody& body = *entry.body;
  const auto trace = [&world](const fx::Vec3& s, const fx::Vec3& e, const fx::Vec3& lo, const fx::Vec3& hi) {
    return world.trace_body(s, e, lo, hi);
  };
  // A long frame is capped to bound the number of steps; the age above still counts it in full.
  // Time short of a whole step waits for the next frame.
  entry.accumulator += std::min(seconds, kMaxFrameSeconds);
  while (entry.accumulator >= kStepSeconds) {
    entry.accumulator -= kStepSeconds;
    fx::step_body(body, kStepSeconds, trace);
  }
  const fx::Axes axes = fx::body_axes(body);
  return PhysicsModelDraw{fx::body_point_to_world(body), angles_of(axes[0], axes[2])};
}

}  // namespace props
