// The phases of the sub-step whose rules are kept apart from the walk: aiming down the sight, sprint,
// mantles, ladders, the prone body on uneven ground, footsteps, foliage and the weapon step. Each keeps
// its place in the step; here they leave the state as it is, and the prone body test checks only the
// room above the origin.
#include "sim/pm/detail/step.h"
#include "sim/pm/phases.h"

namespace sim::pm {

bool prone_fits(const cm::TraceWorld& world, std::uint16_t pass_entity, const Vec3& origin, float half_width,
                float height, float) {
  constexpr std::int32_t kProneMask = 0x810011;
  const Vec3 above = add(origin, {0, 0, 10});
  return !world.trace_box(origin, above, {-half_width, -half_width, 0}, {half_width, half_width, height}, pass_entity,
                          kProneMask)
              .start_solid;
}

namespace detail {

void update_ads(MoveContext&, StepFrame&) {}
void update_ads_fraction(MoveContext&, StepFrame&) {}
void sprint(MoveContext&, StepFrame&) {}
void mantle_check(MoveContext&, const cm::TraceWorld&, StepFrame&) {}
void mantle_move(MoveContext&, const cm::TraceWorld&, StepFrame&) {}
void prone_update(MoveContext&, const cm::TraceWorld&, StepFrame&) {}
void check_ladder(MoveContext&, const cm::TraceWorld&, StepFrame&) {}
void ladder_move(MoveContext&, const cm::TraceWorld&, StepFrame&) {}
void footstep_phase(MoveContext&, StepFrame&) {}
void foliage_phase(MoveContext&, const cm::TraceWorld&, StepFrame&) {}
void weapon_step(MoveContext&, StepFrame&) {}

}  // namespace detail
}  // namespace sim::pm
