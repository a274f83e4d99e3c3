// What the props' spawning, damage and reactions share: the random draws, the body a push creates and
// the wake-up every push makes.
#pragma once

#include "client/props/props.h"

namespace props::detail {

// The next xorshift32 draw as a float in [0, 1).
float random_unit(Props& props);
// The proper rotation of a frame: its right axis turned back into the image of the model's y.
fx::Axes body_axes_of(const Frame& frame);
// The prop's body, made from its placement at rest when it has none; the prop must have a preset.
fx::RigidBody& ensure_body(Prop& prop);
// Awake, resting time 0, and the prop's age since its last push 0.
void wake(Prop& prop);

}  // namespace props::detail
