/*
 * Follows one effect from its spawn until the pool has freed it and compares the record at each
 * stage, then feeds in the extreme ends of the time range.
 */
#include "client/effects/instances.h"

#include <gtest/gtest.h>

#include "client/effects/testing/bolted.h"
#include "fx/testing/defs.h"
#include "fx/testing/step.h"
#include "fx/testing/world.h"

namespace effects {
namespace {

TEST(EffectInstances, FreedEffectIsNotLiveAndKeepsAgeing) {
  fx::FxSystem system = fx::new_system(fx::testing::make_library({}), fx::testing::simple_step);
  fx::testing::FakeWorld world;
  const fx::EffectDefRef brief = fx::testing::make_def({.name = "brief", .one_shot = {{.life = {5, 0}}}});
  const fx::Handle handle = fx::spawn(system, brief, testing::at({0, 0, 0}), 10);
  ASSERT_NE(handle, 0u);
  const EffectInstance instance{.start_time = 10, .end_time = 15, .effect = handle};

  EXPECT_EQ(instance_json(7, instance, system, 12),
            (nlohmann::json{{"number", 7}, {"start_time", 10}, {"end_time", 15}, {"age_ms", 2}, {"live", true}}));
  // The effect began at 10 with a life of 5, so an update at 100 frees it. The instance record is
  // untouched by that, and its age goes on growing: 90 at 100, then 4990 at 5000.
  fx::update(system, 100, world);
  ASSERT_FALSE(fx::find_slot(system, handle));
  for (const std::int32_t now : {100, 5000}) {
    SCOPED_TRACE(now);
    const nlohmann::json record = instance_json(65535, instance, system, now);
    EXPECT_EQ(record["number"], 65535);
    EXPECT_EQ(record["live"], false);
    EXPECT_EQ(record["age_ms"], now - 10);
  }
  // Times at the ends of their range do not wrap.
  const EffectInstance old{.start_time = -2147483647 - 1, .end_time = 0, .effect = 0};
  // 2147483647 minus -2147483648 is 4294967295, which only the widened subtraction can hold.
  EXPECT_EQ(instance_json(0, old, system, 2147483647)["age_ms"], 4294967295LL);
}

}  // namespace
}  // namespace effects
