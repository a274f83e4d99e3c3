// The emission step: what happens to one effect between two frames. It samples the effect's light once,
// applies a pending move (dropping trail points along the way travelled), runs the looping emitters
// (jumping over the spawns of an emitter that fell far behind), performs the one-time actions of special
// elements (start an effect, ask for a sound, give a model a rigid body), moves every element in sub-steps
// of at most 16 ms and ends the elements whose life is over. It starts nothing itself: effects it wants go
// to the caller's spawn requests, sounds and body impacts to the system's queues. fx::update runs it:
//
//   fx::FxSystem system = fx::new_system(library);   // advance_effect is the default step
//   fx::update(system, now, world);
#pragma once

#include "fx/system.h"

namespace fx {

// Per axis, the normalised blend (1 - t) A[k] + t B[k], or A[k] when the blend has no direction.
Axes lerp_axes(const Axes& a, const Axes& b, float t);

}  // namespace fx
