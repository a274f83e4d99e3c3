/*
 * Fires single shots from client 0 at boxes and bodies and checks the list of hit records: which
 * bodies a bullet passes, where it stops, when an exit hole is written and how long the list can
 * get. Each test places its players and pushes its boxes, then calls shoot, which builds the
 * context and the frame and returns a fresh list. Boxes, move parameters and penetration depths
 * live in the fixture, so a change made between two shots counts for the next one.
 */
#include "server/game/bullet/bullet.h"

#include <vector>

#include <gtest/gtest.h>

#include "server/game/link/corpse.h"
#include "server/game/testing/players.h"
#include "server/game/testing/scene.h"
#include "server/script/testing/script_runner.h"
#include "sim/weapon/table.h"
#include "testkit/weapon/weapon_records.h"

namespace server::game {
namespace {

using testing::kConcrete;
using testing::kShootThrough;
using testing::kSolid;
using testing::kWood;
using testing::place_player;
using testing::wall_x;

// The table holds the one record, and its entry is number 1 because weapon numbers start there.
// The definition is returned by value, as the table ends with the call.
sim::weapon::WeaponDef def_of(const testkit::WeaponRecord& record) {
  auto table = sim::weapon::weapon_table::build_from_list(std::vector{record.shared()});
  EXPECT_TRUE(table.has_value());
  return table->def(1);
}

struct TracerFixture : ::testing::Test {
  TracerFixture() : run("main() {}") {
    scene.install(run.testing_game());
    // Concrete lets a medium round through 20 units, wood 40.
    penetration.depth[2][kConcrete] = 20.0f;
    // Row 2 is the one the tests reach with penetrate(2).
    penetration.depth[2][kWood] = 40.0f;
  }
  GameContext ctx() { return script::game_context(*run.host, run.vm()); }

  // One shot of the weapon from the eye of client 0 (at the origin, looking along +x) at the given yaw.
  std::vector<BulletHit> shoot(const sim::weapon::WeaponDef& weapon, float yaw = 0.0f, bool penetration_on = true) {
    // Written on each shot, so that the switch of an earlier shot in the same test does not carry
    // over.
    params.bullet_penetrationEnabled = penetration_on;
    const BulletContext bullet{.weapon = weapon, .params = params, .penetration = penetration, .shooter = 0};
    // The eye is at z 60, so a shot at yaw 0 flies level and meets a box that reaches from z 0 to
    // 80.
    const sim::pm::FireFrame frame = sim::pm::fire_frame({0.0f, 0.0f, 60.0f}, {0.0f, yaw, 0.0f});
    std::vector<BulletHit> hits;
    // Spread 0 and a fixed shot time make the shots repeatable: the seeds count up from 1000 on
    // each run.
    trace_bullet(ctx(), bullet, frame, 0.0f, 1000, hits);
    return hits;
  }

  // Declared before the scene, so that it is built first and destroyed last; the constructor body
  // needs both.
  script::testing::ScriptRunner run;
  testing::Scene scene;
  sim::pm::MoveParams params;
  sim::pm::PenetrationTable penetration;
};

TEST_F(TracerFixture, RifleBulletsPassEnemiesAndStopAtATeamMate) {
  place_player(run.fixture, 0, {.team = GameClient::kTeamAxis});
  place_player(run.fixture, 1, {.origin = {200, 0, 0}, .team = GameClient::kTeamAllies});
  place_player(run.fixture, 2, {.origin = {400, 0, 0}, .team = GameClient::kTeamAllies});
  place_player(run.fixture, 3, {.origin = {600, 0, 0}, .team = GameClient::kTeamAxis});
  place_player(run.fixture, 4, {.origin = {800, 0, 0}, .team = GameClient::kTeamAllies});
  // No penetrate() here, so the simple path is taken although shoot leaves the penetration switch
  // on.
  const auto hits = shoot(def_of(testkit::rifle().rifle_bullets()));
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].entity, 1);
  EXPECT_EQ(hits[1].entity, 2);
  EXPECT_EQ(hits[2].entity, 3) << "the team mate is hit and stops the bullet";
  EXPECT_EQ(hits[0].damage, 40);
  EXPECT_EQ(hits[1].damage, 20) << "half the power at the second";
  EXPECT_EQ(hits[0].means_of_death, 2);
  EXPECT_EQ(hits[0].surface, 7) << "flesh";
  EXPECT_EQ(hits[0].to_be_damaged, 1);
  EXPECT_EQ(hits[1].start[0], hits[0].point[0]) << "the next segment starts at the body";

  // Pistol bullets stop in the first body; with friendly fire on a rifle bullet passes the team mate.
  EXPECT_EQ(shoot(def_of(testkit::pistol())).size(), 1u);
  // Client 3 is now an enemy of the shooter, so the bullet runs on to client 4 and the list grows
  // from 3 records to 4.
  run.fixture.server->level.clients[3].team = GameClient::kTeamAllies;
  EXPECT_EQ(shoot(def_of(testkit::rifle().rifle_bullets())).size(), 4u);
}

TEST_F(TracerFixture, APlayerCorpseIsFleshAndAPlainModelIsNot) {
  place_player(run.fixture, 0, {});
  auto& entities = run.fixture.server->level.entities;
  if (entities.size() < 66) entities.resize(66);
  for (const std::uint16_t n : {64, 65}) entities[n] = new_entity(EntityKind::General, "");
  // The corpse state is the only difference between entities 64 and 65, so the change of surface
  // from 7 to 0 must come from it.
  entities[64].corpse = std::make_shared<CorpseState>();
  scene.boxes.push_back({.mins = {190, -16, 0}, .maxs = {210, 16, 80}, .entity = 64});
  const auto rifle = def_of(testkit::pistol());
  auto hits = shoot(rifle);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].entity, 64);
  EXPECT_EQ(hits[0].surface, 7) << "a corpse whose surfaces say nothing is flesh";

  scene.boxes[0].entity = 65;  // the same box, now a plain entity
  hits = shoot(rifle);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].entity, 65);
  EXPECT_EQ(hits[0].surface, 0);
}

TEST_F(TracerFixture, GrazingAWallStopsOnBothPaths) {
  place_player(run.fixture, 0, {});
  // A long wall beside the line of fire, its face at y 50. At 5.71 degrees the bullet meets it
  // near x 500, short of the second wall at x 900. At 45 degrees it enters at x 50, would leave at
  // x 66 and reaches the second wall, which makes the second record.
  scene.boxes.push_back({.mins = {0, 50, -100}, .maxs = {4000, 66, 200}, .contents = kSolid | kShootThrough,
                         .surface = kConcrete});
  scene.boxes.push_back(wall_x(900, 16, kConcrete));
  const auto rifle = def_of(testkit::rifle().rifle_bullets().penetrate(2));
  struct Case {
    float yaw;
    bool penetration;
    std::size_t records;
  };
  // 5.71 degrees meets the wall with a cosine of -0.0995; 45 degrees with -0.707, so the bullet goes on.
  for (const Case c : {Case{5.71f, false, 1}, Case{5.71f, true, 1}, Case{45.0f, false, 2}}) {
    SCOPED_TRACE(c.yaw);
    const auto hits = shoot(rifle, c.yaw, c.penetration);
    EXPECT_EQ(hits.size(), c.records);
  }
}

TEST_F(TracerFixture, ExitHolesAreRecordedOnlyFarFromTheNextHit) {
  place_player(run.fixture, 0, {});
  const auto rifle = def_of(testkit::rifle().rifle_bullets().penetrate(2));
  // The wall is 8 units thick, under the 20 that the table allows for concrete, so the bullet
  // comes out at x 108 and still has power for the wall at x 300.
  scene.boxes.push_back(wall_x(100, 8, kConcrete));
  scene.boxes.push_back(wall_x(300, 8, kConcrete));
  {
    const auto hits = shoot(rifle);
    ASSERT_GE(hits.size(), 3u);
    EXPECT_EQ(hits[0].point[0], 100.0f);
    EXPECT_EQ(hits[1].kind, BulletHit::kImpactOnly) << "the exit hole";
    EXPECT_NEAR(hits[1].point[0], 108.0f, 0.01f);
    EXPECT_EQ(hits[1].damage, 0);
    EXPECT_EQ(hits[1].to_be_damaged, 0);
    EXPECT_GT(hits[1].direction[0], 0.0f) << "along the flight";
    EXPECT_EQ(hits[2].point[0], 300.0f);
    EXPECT_EQ(hits[2].damage_flags, 8u);
    EXPECT_EQ(hits[2].no_impact, 0);
  }
  scene.boxes[1] = wall_x(120, 8, kConcrete);  // 12 units past the first wall
  {
    const auto hits = shoot(rifle);
    ASSERT_GE(hits.size(), 2u);
    EXPECT_EQ(hits[1].point[0], 120.0f) << "no exit hole in between";
    EXPECT_EQ(hits[1].kind, 0);
    EXPECT_EQ(hits[1].no_impact, 1) << "and no impact for the next hit";
  }
}

TEST_F(TracerFixture, RecordsPerRayAreBounded) {
  place_player(run.fixture, 0, {});
  // Twenty thin walls from x 100 to x 860, more than either path may record, so the limits end the
  // list and not a lack of walls.
  for (int i = 0; i < 20; ++i) {
    scene.boxes.push_back(wall_x(100.0f + 40.0f * static_cast<float>(i), 1.0f, kWood, kSolid | kShootThrough));
  }
  // Deep enough that the power does not run out before the pass limit is reached.
  penetration.depth[2][kWood] = 10000.0f;
  const auto rifle = def_of(testkit::rifle().rifle_bullets().penetrate(2));
  EXPECT_EQ(shoot(rifle, 0.0f, false).size(), kSimpleSegments);
  // The first hit, then an exit hole and a next hit for each of the five passes: 1 + 5 * 2 = 11.
  EXPECT_EQ(shoot(rifle, 0.0f, true).size(), 1 + kPenetrationPasses * 2);
  EXPECT_EQ(shoot(def_of(testkit::rifle().rifle_bullets()), 0.0f, true).size(), kSimpleSegments)
      << "a weapon that never penetrates takes the simple path";

  // Eight pellets, each its own ray.
  scene.boxes.clear();
  scene.boxes.push_back(wall_x(300, 8, kConcrete));
  const auto shotgun = shoot(def_of(testkit::pellets()));
  EXPECT_EQ(shotgun.size(), 8u);
}

TEST_F(TracerFixture, ThePenetrationTableIsReadOnceFromTheMapsFiles) {
  const auto first = bullet_penetration_table(ctx());
  ASSERT_TRUE(first);
  // Compares the pointers, not the contents: the second call has to hand back the very same table.
  EXPECT_EQ(first, bullet_penetration_table(ctx()));
}

}  // namespace
}  // namespace server::game
