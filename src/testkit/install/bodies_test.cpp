#include "testkit/install/bodies.h"

#include <gtest/gtest.h>

namespace testkit {
namespace {

// Moving bodies swing their legs, the faster the further; deaths fold the back; bodies at rest sway.
TEST(BodyAnimations, EachNameMovesItsLimbs) {
  struct Case {
    std::string_view anim;
    float legs, bend, sway;
  };
  const Case cases[] = {
      {"pb_sprint", 40, 0, 0},
      {"pb_combatrun_forward_loop", 30, 0, 0},
      {"pb_crouch_walk_forward_", 20, 0, 0},
      {"pb_prone_crawl", 15, 0, 0},
      {"pb_stand_death_frontspin", 0, 70, 0},
      {"pb_crouchrun_death_drop", 0, 70, 0},
      {"pb_stand_alert", 0, 0, 2},
      {"pb_crouch_hold_idle", 0, 0, 2},
      {"pb_standjump_takeoff", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.anim));
    const BodyMotion motion = body_motion(c.anim);
    EXPECT_EQ(motion.leg_swing_degrees, c.legs);
    EXPECT_EQ(motion.back_bend_degrees, c.bend);
    EXPECT_EQ(motion.sway_degrees, c.sway);
  }
}

}  // namespace
}  // namespace testkit
