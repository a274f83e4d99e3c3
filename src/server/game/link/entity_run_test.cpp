// The entity run's dispatch, frees and item falls, in whole frames of the mover scene.
#include "server/game/entity_run.h"

#include <gtest/gtest.h>

#include "server/game/link/testing/mover_scene.h"

namespace server::game {
namespace {

using link::testing::MoverScene;

// Notes which step each entity was sent to.
struct NotingRun final : EntityRunHooks {
  // In the order the steps are taken, as text such as "missile 66", so a test can compare a whole
  // frame's dispatch at once.
  std::vector<std::string> steps;
  // Lets a test act in the middle of a pass, from within an entity's mover step; empty unless a
  // test sets it.
  std::function<void(GameContext&, std::uint16_t)> on_mover;
  void run_missile(GameContext&, std::uint16_t n) override { steps.push_back(fmt::format("missile {}", n)); }
  void vehicle_think(GameContext&, std::uint16_t n) override { steps.push_back(fmt::format("vehicle {}", n)); }
  void run_mover(GameContext& ctx, std::uint16_t n) override {
    steps.push_back(fmt::format("mover {}", n));
    if (on_mover) on_mover(ctx, n);
  }
  void item_think(GameContext&, std::uint16_t n) override { steps.push_back(fmt::format("item {}", n)); }
};

// Puts run_entity with the noting hooks in the place of the scene game's run of a single entity,
// so that s.step drives the real dispatch.
struct EntityRun : ::testing::Test {
  EntityRun() {
    s.run.testing_game().do_run_entity = [this](Server&, std::uint16_t n) {
      GameContext ctx = script::game_context(*s.run.host, s.run.vm());
      // Numbers below the client count belong to players and are passed over, so the notes hold
      // only what the test placed.
      if (n >= s.server().level.client_count) run_entity(ctx, noting, n);
    };
  }
  // A missile record the run only tests for presence.
  static std::shared_ptr<MissileRecord> some_missile() {
    // The aliasing constructor pairs an empty owner with this address: the pointer tests as set,
    // but owns and deletes nothing. It must not be dereferenced, as no MissileRecord lies there.
    static int stand_in = 0;
    return std::shared_ptr<MissileRecord>(std::shared_ptr<void>(), reinterpret_cast<MissileRecord*>(&stand_in));
  }
  std::uint16_t item(const Vec3& at, const Vec3& velocity) {
    const std::uint16_t n = s.place({.classname = "weapon_rifle_mp", .origin = at, .mins = {-4, -4, 0}, .maxs = {4, 4, 4}});
    s.entity(n).kind = EntityKind::Item;
    // The fall starts at the current level time from the item's own origin, so the first frame
    // already moves it.
    s.entity(n).pos_motion.trajectory = {.time = s.server().level_time, .duration = 0, .base = at, .delta = velocity,
                                         .kind = sim::world::TrajectoryKind::Gravity};
    return n;
  }
  MoverScene s;
  NotingRun noting;
};

TEST_F(EntityRun, EachEntityGoesToItsStepAndADueFreeComesFirst) {
  const std::uint16_t mover = s.place({});
  const std::uint16_t rocket = s.place({});
  s.entity(rocket).missile = some_missile();
  const std::uint16_t heli = s.place({});
  s.entity(heli).is_helicopter = true;
  const std::uint16_t spent = s.place({});
  s.entity(spent).missile = some_missile();
  // Due in the very next frame. The entity also has a missile, so a "missile" note for it would
  // show that the step ran before the free.
  s.entity(spent).free_time = s.server().level_time + s.server().frame_length;
  s.step(1);
  EXPECT_EQ(noting.steps, (std::vector<std::string>{fmt::format("mover {}", mover), fmt::format("missile {}", rocket),
                                                    fmt::format("vehicle {}", heli)}));
  EXPECT_FALSE(s.entity(spent).in_use());
}

TEST_F(EntityRun, AnEntitySpawnedDuringThePassWaitsForTheNextFrame) {
  const std::uint16_t first = s.place({});
  std::optional<std::uint16_t> spawned;
  noting.on_mover = [&](GameContext& ctx, std::uint16_t n) {
    // Spawns once only, from the first entity's step; otherwise the second frame would add another
    // entity and the last note would no longer be the first spawn's.
    if (n == first && !spawned) spawned = *spawn_entity(ctx.server.level, new_entity(EntityKind::General, "script_model"));
  };
  s.step(1);
  ASSERT_TRUE(spawned);
  EXPECT_EQ(noting.steps, (std::vector<std::string>{fmt::format("mover {}", first)}));
  s.step(1);
  EXPECT_EQ(noting.steps.back(), fmt::format("mover {}", *spawned));
}

TEST_F(EntityRun, ADroppedWeaponRestsOnAFloorAndAWallRemovesIt) {
  const std::uint16_t onto_floor = item({0, 0, 40}, {0, 0, 0});
  // At 800 units a second along x it meets the wall well within the 40 frames, while still in the
  // air.
  const std::uint16_t into_wall = item({1000, 300, 200}, {800, 0, 0});
  s.step(40);
  ASSERT_TRUE(s.entity(onto_floor).in_use());
  EXPECT_NEAR(s.entity(onto_floor).origin[2], 0.0f, 1e-3f);
  EXPECT_EQ(s.entity(onto_floor).pos_motion.trajectory.kind, sim::world::TrajectoryKind::Stationary);
  EXPECT_FALSE(s.entity(into_wall).in_use());
  // The item step goes on in each of the 40 frames, also after the weapon has come to rest.
  EXPECT_EQ(std::ranges::count(noting.steps, fmt::format("item {}", onto_floor)), 40);
}

TEST_F(EntityRun, AnItemFallsNowhereWithoutACollisionWorld) {
  // The item still has its gravity trajectory here; with no world to trace against, it must stay
  // exactly at its start instead of falling without end.
  s.run.testing_game().world = false;
  const std::uint16_t rifle = item({0, 0, 40}, {0, 0, 0});
  s.step(10);
  EXPECT_EQ(s.entity(rifle).origin, (Vec3{0, 0, 40}));
}

}  // namespace
}  // namespace server::game
