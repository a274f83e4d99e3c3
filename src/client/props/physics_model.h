// Script models that the server marks as physics objects: it sends only where the object was launched
// from and how it was pushed, and the client flies it as a rigid body and draws it where the body is. The
// twelve launch values are the whole identity of a launch; when any of them changes the object is launched
// afresh. The client game state keeps one entry per entity number and drops entries as it sees fit:
//
//   if (const auto at = props::update_physics_model(models, entity, model, dt, fx_world, lift, lever))
//     draw(model, at->origin, at->angles);
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "assets/zone/xmodel.h"
#include "fx/body.h"
#include "fx/system.h"
#include "net/entity_state.h"

namespace props {

// Origin, angles (degrees), launch vector and launch point, in that order.
using LaunchInputs = std::array<float, 12>;

struct PhysicsModel {
  LaunchInputs launch{};
  std::optional<fx::RigidBody> body;  // none: the model has no preset
  float accumulator = 0;
  float age = 0;
  bool seen = false;
};

using PhysicsModels = std::unordered_map<std::uint16_t, PhysicsModel>;

struct PhysicsModelDraw {
  fx::Vec3 origin{};
  fx::Vec3 angles{};  // pitch, yaw, roll in degrees
  bool operator==(const PhysicsModelDraw&) const = default;
};

// A model without a preset is drawn where the entity stands for this long, then hidden.
inline constexpr float kUnsimulatedShowSeconds = 1;

LaunchInputs launch_inputs(const net::EntityState& entity);
PhysicsModel launch_physics_model(const net::EntityState& entity, const assets::zone::XModel& model, float lift,
                                  float lever);
// None when the entity is not to be drawn this frame.
std::optional<PhysicsModelDraw> update_physics_model(PhysicsModels& models, const net::EntityState& entity,
                                                     const assets::zone::XModel& model, float seconds,
                                                     fx::FxWorld& world, float lift, float lever);

}  // namespace props
