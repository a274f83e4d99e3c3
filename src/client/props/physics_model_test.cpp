// Physics script models: one body per launch, relaunched when a launch value changes, and the one second a
// model without a preset is shown.
#include "client/props/physics_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/props/props.h"
#include "client/props/testing/room.h"
#include "testkit/clipmap/props.h"

namespace props {
namespace {

constexpr float kLift = 0.5f, kLever = 3.0f;

net::EntityState launched(const Vec3& origin, const Vec3& velocity = {0, 0, 0}) {
  net::EntityState e;
  e.number = 77;
  for (std::size_t i = 0; i < 3; ++i) {
    e.origin[i] = origin[i];
    e.velocity[i] = velocity[i];
    e.origin2[i] = origin[i];
  }
  // The launch point sits 8 units above the origin, so it differs from the origin even when
  // nothing else is set.
  e.origin2[2] += 8;
  return e;
}

TEST(PhysicsModel, TheSameLaunchKeepsOneSettlingBody) {
  testing::Room room;
  const auto model = testkit::prop_model();
  PhysicsModels models;
  const net::EntityState entity = launched({0, 0, 40}, {200, 0, 0});
  std::optional<PhysicsModelDraw> last;
  // 120 frames of 0.05 s make the 6 s expected as the age below, long enough for the body to fall,
  // slide and go to sleep. A relaunch on the way would have reset that age.
  for (int frame = 0; frame < 120; ++frame) {
    last = update_physics_model(models, entity, *model, 0.05f, room.fx, kLift, kLever);
    ASSERT_TRUE(last);
  }
  ASSERT_EQ(models.size(), 1u);
  const PhysicsModel& entry = models.at(77);
  ASSERT_TRUE(entry.body);
  EXPECT_TRUE(entry.body->asleep);
  EXPECT_TRUE(entry.seen);
  EXPECT_NEAR(entry.age, 6, 1e-3f);
  EXPECT_GT(last->origin[0], 0);  // pushed along +x before it came to rest on the floor
  EXPECT_NEAR(entry.body->position[2], 16, 0.5f);  // the cube's centre, resting on one of its faces
}

TEST(PhysicsModel, AChangeOfAnyLaunchValueStartsAgainFromTheNewState) {
  testing::Room room;
  const auto model = testkit::prop_model();
  for (std::size_t value = 0; value < 12; ++value) {
    SCOPED_TRACE(value);
    PhysicsModels models;
    net::EntityState entity = launched({0, 0, 40}, {200, 0, 0});
    for (int frame = 0; frame < 10; ++frame) {
      update_physics_model(models, entity, *model, 0.05f, room.fx, kLift, kLever);
    }
    float* const fields[] = {entity.origin, entity.angles, entity.velocity, entity.origin2};
    // Walks the twelve values in the order of the launch array: the quotient picks the field and
    // the remainder the component, so value 7 gives 2 and 1, the second component of the velocity.
    fields[value / 3][value % 3] += 5;
    const auto drawn = update_physics_model(models, entity, *model, 0.05f, room.fx, kLift, kLever);
    ASSERT_TRUE(drawn);
    // Had the entry been kept, its age would be 0.55 after eleven frames. A relaunch starts at 0
    // and then adds this one frame.
    EXPECT_NEAR(models.at(77).age, 0.05f, 1e-6f);
    const PhysicsModel fresh = launch_physics_model(entity, *model, kLift, kLever);
    EXPECT_EQ(models.at(77).launch, fresh.launch);
  }
  // A NaN never equals the last launch: every frame launches again.
  PhysicsModels models;
  net::EntityState entity = launched({0, 0, 40});
  entity.angles[2] = std::numeric_limits<float>::quiet_NaN();
  update_physics_model(models, entity, *model, 0.05f, room.fx, kLift, kLever);
  // The second update would bring a kept entry to 0.1.
  update_physics_model(models, entity, *model, 0.05f, room.fx, kLift, kLever);
  EXPECT_NEAR(models.at(77).age, 0.05f, 1e-6f);
}

TEST(PhysicsModel, AZeroLaunchVectorPushesNothing) {
  const auto model = testkit::prop_model();
  const PhysicsModel entry = launch_physics_model(launched({0, 0, 40}), *model, kLift, kLever);
  ASSERT_TRUE(entry.body);
  EXPECT_EQ(entry.body->velocity, Vec3{});
  EXPECT_EQ(entry.body->angular_velocity, Vec3{});
  // The same launch with an upward vector does move the body, which shows that the stillness above
  // comes from the zero vector and not from a push that never works.
  const PhysicsModel pushed = launch_physics_model(launched({0, 0, 40}, {0, 0, 300}), *model, kLift, kLever);
  EXPECT_GT(pushed.body->velocity[2], 0);
}

TEST(PhysicsModel, WithoutAPresetItIsShownWhereItStandsForOneSecond) {
  testing::Room room;
  const auto model = testkit::prop_model({.preset = nullptr});
  PhysicsModels models;
  net::EntityState entity = launched({10, 20, 30});
  entity.angles[1] = 90;
  // The age grows before it is compared, so the frames see 0.25, 0.5, 0.75, 1 and 1.25. The limit
  // itself is already too old, which hides the fourth frame. Steps of 0.25 are exact in floating
  // point, so the sum hits 1 precisely.
  const bool expected[] = {true, true, true, false, false};
  for (std::size_t frame = 0; frame < 5; ++frame) {
    SCOPED_TRACE(frame);
    const auto drawn = update_physics_model(models, entity, *model, 0.25f, room.fx, kLift, kLever);
    ASSERT_EQ(drawn.has_value(), expected[frame]);
    if (drawn) {
      EXPECT_EQ(*drawn, (PhysicsModelDraw{{10, 20, 30}, {0, 90, 0}}));
    }
  }
  // The entry stays in the map while hidden. If it were dropped, the next update would launch it
  // again and show it for another second.
  EXPECT_FALSE(models.at(77).body);
}

TEST(PhysicsModel, ForwardStraightUpGivesPitchMinus90AndARollAgainstTheFixedReference) {
  testing::Room room;
  const auto model = testkit::prop_model();
  PhysicsModels models;
  net::EntityState entity = launched({0, 0, 100});
  // Forward now points along +z and has no horizontal part to take a yaw from, so the roll needs a
  // fixed direction to be measured against.
  entity.angles[0] = -90;
  entity.angles[2] = 30;
  // Up is then (−cos 30°, −sin 30°, 0); against (0, 1, 0) that is a roll of 30°.
  const auto drawn = update_physics_model(models, entity, *model, 0, room.fx, kLift, kLever);
  ASSERT_TRUE(drawn);
  EXPECT_NEAR(drawn->angles[0], -90, 0.05f);
  EXPECT_NEAR(drawn->angles[2], 30, 0.05f);
  // The update ran with 0 seconds, so no step was taken and the origin must come back exactly as
  // launched.
  EXPECT_EQ(drawn->origin, (Vec3{0, 0, 100}));
}

}  // namespace
}  // namespace props
