// A dynamic prop's world box and draw record. The prop simulation measures distances to props by the box
// that holds the model's box where the prop stands, and the client game state draws each prop from its
// record. A prop stands where its rigid body is, or at its fixed spawn placement when it has none. Only the
// client uses it.
//
//   const props::Bounds box = props::world_bounds(prop);
//   frame_models.push_back(props::draw_record(prop));
#pragma once

#include <array>
#include <memory>

#include "client/models/player_model.h"
#include "fx/body.h"

namespace props {

using models::Vec3;

struct Prop {
  models::XModelHandle model;
  Vec3 mins{};  // the model's own box
  Vec3 maxs{};
  const fx::RigidBody* body = nullptr;  // none: the fixed placement below
  Vec3 position{};
  std::array<Vec3, 3> axes{};  // forward, right, up
};

struct Bounds {
  Vec3 min{};
  Vec3 max{};
  bool operator==(const Bounds&) const = default;
};

// The corners are position + forward·x − right·y + up·z over the model box, so the second axis enters
// mirrored.
Bounds world_bounds(const Prop& prop);

// No bones, no link, no hidden bones, scale 1, lit at its position, no shadow; angles from its axes.
models::ModelPart draw_record(const Prop& prop);

}  // namespace props
