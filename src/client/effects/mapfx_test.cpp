/*
 * Drives the three updates with hand-built entities and missiles at chosen times and reads the
 * outcome from the spawn counts, the kept maps and the pool's own records. The state carries over
 * from one call to the next within a test, so the order of the calls is part of what is tested.
 * MapFx covers the map's effect entities, EntityFx the missile trails and the smoke.
 */
#include "client/effects/mapfx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/effects/testing/layer.h"
#include "testkit/weapon/weapon_records.h"

namespace effects {
namespace {

using testing::sprite_def;
using Role = testkit::WeaponRecord::Effect;

// Fills the fields that mapfx.cpp reads: the model is the 1-based effect index and the first
// velocity component the cull distance. The origin lies 100 from a viewer at zero, which the cull
// cases rely on.
net::EntityState looped_entity(std::uint16_t number, std::uint32_t period, float cull = 0) {
  net::EntityState e;
  e.number = number;
  e.type = net::entity_type::kLoopedEffect;
  e.model = 1;
  e.move_word = period;
  e.velocity[0] = cull;
  e.origin[0] = 100;
  return e;
}

net::EntityState triggered_entity(std::uint16_t number, std::uint8_t sequence, std::int32_t trigger) {
  net::EntityState e;
  e.number = number;
  e.type = net::entity_type::kEffect;
  e.model = 1;
  e.event_sequence = sequence;
  // Only the low 24 bits are kept, as trigger_delta expects.
  e.flags = static_cast<std::uint32_t>(trigger) & 0xFFFFFF;
  return e;
}

struct MapFx : ::testing::Test {
  const fx::EffectDefRef fire = testing::looping_def("fire/torch");
  ClientEffects state = new_effects(testing::registry_with({fire}), nullptr);
  const std::vector<std::string> names{"fire/torch"};

  void frame(std::vector<net::EntityState> entities, std::int32_t now, fx::Vec3 viewer = {0, 0, 0}) {
    apply_map_fx(state, entities, names, viewer, now);
  }
};

TEST_F(MapFx, TriggeredPlaysOncePerSequenceChange) {
  // Sequence 0 equals what a new slot starts with, so nothing is armed even though the trigger
  // time has come.
  frame({triggered_entity(3, 0, 100)}, 100);
  EXPECT_EQ(spawn_count(state, "triggered_fx"), 0u);
  frame({triggered_entity(3, 1, 300)}, 200);  // armed, not yet due
  EXPECT_EQ(spawn_count(state, "triggered_fx"), 0u);
  // A trigger is due at exactly its time, not only after it.
  frame({triggered_entity(3, 1, 300)}, 300);
  EXPECT_EQ(spawn_count(state, "triggered_fx"), 1u);
  // The slot was disarmed when it fired, so the unchanged sequence no longer plays.
  frame({triggered_entity(3, 1, 300)}, 400);
  EXPECT_EQ(spawn_count(state, "triggered_fx"), 1u);
}

TEST_F(MapFx, PastTriggerPlaysAtOnceAtItsTime) {
  frame({triggered_entity(3, 1, 10000 - 4000)}, 10000);
  EXPECT_EQ(spawn_count(state, "triggered_fx"), 1u);
  // The word 6000 seen at 10000 decodes to a difference of -4000, which leads back to 6000.
  EXPECT_EQ(state.map_fx.at(3).trigger_time, 6000);
  ASSERT_EQ(state.system.effects.size(), 1u);
  EXPECT_EQ(state.system.effects[0].last_update_msec, 6000);
}

TEST_F(MapFx, LoopedCatchUp) {
  struct Case {
    std::int32_t behind;
    std::int32_t next_after;  // next repeat after the frame, relative to now
  };
  // Three restarts at their due times; beyond four periods one restart at now.
  for (const Case& c : {Case{2500, 500}, Case{4500, 1000}, Case{0, 1000}, Case{-200, 200}}) {
    SCOPED_TRACE(c.behind);
    // A fresh state for each case, since the spawn count and the due time would otherwise carry
    // over.
    state = new_effects(testing::registry_with({fire}), nullptr);
    frame({looped_entity(4, 1000)}, 0);
    ASSERT_EQ(spawn_count(state, "looped_fx"), 1u);
    // The first repeat is due at 1000, so a case is measured from there: 2500 behind means now is
    // 3500, with restarts at 1000, 2000 and 3000 and the next at 4000.
    const std::int32_t now = 1000 + c.behind;
    frame({looped_entity(4, 1000)}, now);
    EXPECT_EQ(state.map_fx.at(4).next_repeat - now, c.next_after);
    // Repeats restart the running effect and are not counted as spawns.
    EXPECT_EQ(spawn_count(state, "looped_fx"), 1u);
  }
}

TEST_F(MapFx, CullDistance) {
  struct Case {
    float cull;
    fx::Vec3 viewer;
    bool live;
  };
  // The viewer at zero is 100 away, so a cull distance of 200 keeps the effect, while 100 stops it
  // because the limit itself is out of range. Distance 0 keeps it however far the viewer is.
  for (const Case& c : {Case{0, {1e6f, 0, 0}, true}, Case{200, {0, 0, 0}, true}, Case{100, {0, 0, 0}, false},
                        Case{50, {0, 0, 0}, false}}) {
    SCOPED_TRACE(c.cull);
    state = new_effects(testing::registry_with({fire}), nullptr);
    frame({looped_entity(4, 1000, 0)}, 0);  // started near
    const fx::Handle handle = *state.map_fx.at(4).handle;
    frame({looped_entity(4, 1000, c.cull)}, 10, c.viewer);
    EXPECT_EQ(state.map_fx.at(4).handle.has_value(), c.live);
    EXPECT_EQ(live_looped_count(state), c.live ? 1u : 0u);
    // A stopped effect can still be found in the pool, with its loop end set to 0; a running one
    // has another value there.
    EXPECT_EQ(fx::find_effect(state.system, handle)->loop_end_msec == 0, !c.live);
  }
}

TEST_F(MapFx, NoNewLoopedEffectAtTheElementLimitYetRunningOnesRepeat) {
  frame({looped_entity(4, 1000)}, 0);
  // The count is set by hand instead of filling the pool with elements.
  state.system.live_elements = kLoopedStartLimit;
  frame({looped_entity(4, 1000), looped_entity(5, 1000)}, 1000);
  EXPECT_FALSE(state.map_fx.at(5).handle.has_value());
  // Entity 4 was due at 1000 and restarts despite the limit, which moves its next repeat to 2000.
  EXPECT_EQ(state.map_fx.at(4).next_repeat, 2000);
  EXPECT_EQ(spawn_count(state, "looped_fx"), 1u);
}

TEST_F(MapFx, SlotsOfEntitiesThatLeftAreStoppedAndRemoved) {
  frame({looped_entity(4, 1000)}, 0);
  const fx::Handle handle = *state.map_fx.at(4).handle;
  frame({}, 10);
  // One frame without the entity removes the slot at once.
  EXPECT_TRUE(state.map_fx.empty());
  EXPECT_EQ(fx::find_effect(state.system, handle)->loop_end_msec, 0);
}

struct EntityFx : ::testing::Test {
  const fx::EffectDefRef trail = testing::looping_def("trails/rocket");
  const fx::EffectDefRef smoke = testing::looping_def("smoke/grenade");
  std::shared_ptr<const assets::zone::ZoneWeaponDef> rocket =
      testkit::rocket().effect(Role::Trail, trail).effect(Role::Explosion, smoke).shared();
  std::shared_ptr<const assets::zone::ZoneWeaponDef> upright =
      testkit::grenade().effect(Role::Explosion, smoke).force_normal_up().shared();
  // Stands in for the loaded zones: index 1 is the rocket, 2 the grenade with the upright flag,
  // and other indices give null.
  WeaponResolver weapons = [this](std::uint16_t index) {
    return index == 1 ? rocket : index == 2 ? upright : nullptr;
  };
  ClientEffects state = new_effects(testing::registry_with({trail, smoke}), nullptr);
};

TEST_F(EntityFx, MissileMissingOneFrameGetsANewTrail) {
  const std::vector<Missile> flying{{{0, 0, 0}, {1, 0, 0}, 30, 1}, {{0, 0, 0}, {1, 0, 0}, 31, 3}};
  update_missile_trails(state, flying, weapons);
  ASSERT_EQ(state.missile_trails.size(), 1u);  // weapon 3 resolves to nothing
  const fx::Handle first = state.missile_trails.at(30);
  update_missile_trails(state, flying, weapons);
  // The same handle shows that the trail was moved, not started again.
  EXPECT_EQ(state.missile_trails.at(30), first);
  update_missile_trails(state, {}, weapons);
  EXPECT_TRUE(state.missile_trails.empty());
  // The entry is gone from the map, but the pool still holds the effect, now stopped.
  EXPECT_EQ(fx::find_effect(state.system, first)->loop_end_msec, 0);
  update_missile_trails(state, flying, weapons);
  EXPECT_NE(state.missile_trails.at(30), first);
  EXPECT_EQ(spawn_count(state, "missile_trail"), 2u);
}

// The two parameters carry the window's start and end, and the flag makes a general entity count
// as smoke.
net::EntityState smoke_entity(std::uint16_t number, std::uint16_t weapon, std::int32_t start, std::int32_t end) {
  net::EntityState e;
  e.number = number;
  e.type = net::entity_type::kGeneral;
  e.flags = kSmokeFlag;
  e.weapon = weapon;
  e.param_a = static_cast<std::uint32_t>(start);
  e.param_b = static_cast<std::uint32_t>(end);
  e.angles[0] = 90;  // forward straight down
  return e;
}

TEST_F(EntityFx, SmokeJoinedLateStartsAtItsWindowStart) {
  const std::vector<net::EntityState> entities{smoke_entity(40, 1, 5000, 60000), smoke_entity(41, 2, 5000, 60000),
                                               smoke_entity(42, 1, 20000, 60000)};
  update_persistent_smoke(state, entities, weapons, 15000);
  ASSERT_EQ(state.persistent_smoke.size(), 2u);  // 42's window has not begun
  EXPECT_EQ(state.persistent_smoke.at(40).start, 5000);
  EXPECT_EQ(spawn_count(state, "persistent_smoke"), 2u);
  const fx::FxEffect* down = fx::find_effect(state.system, state.persistent_smoke.at(40).handle);
  const fx::FxEffect* up = fx::find_effect(state.system, state.persistent_smoke.at(41).handle);
  ASSERT_TRUE(down && up);
  EXPECT_EQ(down->last_update_msec, 5000);  // as old as the smoke
  // Weapon 1 keeps the entity's forward direction, which points down here, while weapon 2 forces
  // the effect upright whatever the angles.
  EXPECT_NEAR(down->placement.axes[0][2], -1, 1e-5);
  EXPECT_EQ(up->placement.axes[0], (fx::Vec3{0, 0, 1}));
  EXPECT_EQ(persistent_smoke_list(state).size(), 2u);

  update_persistent_smoke(state, entities, weapons, 16000);  // same starts: nothing new
  EXPECT_EQ(spawn_count(state, "persistent_smoke"), 2u);
  // Smoke entries go by their end time, not by their entity missing from the list; 60001 is the
  // first time past the window.
  update_persistent_smoke(state, {}, weapons, 60001);  // past their end
  EXPECT_TRUE(state.persistent_smoke.empty());
}

}  // namespace
}  // namespace effects
