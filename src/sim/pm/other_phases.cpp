// The phases of the sub-step whose rules are kept apart from the walk: aiming down the sight, sprint,
// mantles, ladders, the prone body on uneven ground, footsteps, foliage and the weapon step. Each keeps
// its place in the step; here they leave the state as it is.
#include "sim/pm/detail/step.h"
#include "sim/pm/phases.h"

namespace sim::pm {

namespace detail {

void weapon_step(MoveContext&, StepFrame&) {}

}  // namespace detail
}  // namespace sim::pm
