/*
 * Checks the turret stage's helpers without a server or clients. The stand point search runs
 * against small built maps whose walls block chosen distances, and the evidence checks run on
 * hand-made entities, player flags and Seen records. Expected values follow from the box size, the
 * order of distances and the order of the verdict's checks, so changing any of these means working
 * the cases out again.
 */
#include "harness/stages/net/net_turret.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/world.h"
#include "testkit/clipmap/map_fixture.h"

namespace harness {
namespace {

sim::world::World world_of(const testkit::ClipMapBuilder& b) { return *sim::world::new_world(b.shared()); }

// A room open to the sky with, behind a turret at the origin facing +x, a wall over x in [from, to].
testkit::ClipMapBuilder walled_behind(float from, float to) {
  testkit::ClipMapBuilder b = testkit::box_room(testkit::kSurfaceConcrete, false);
  // The wall is 200 high, above where the drop starts, so a box that overlaps it in x starts in
  // solid instead of landing on top.
  b.box({from, -64, 0}, {to, 64, 200}, b.material("turret_wall", testkit::kSurfaceConcrete, testkit::kContentsSolid));
  return b;
}

TEST(TurretStandPoint, TheFirstDistanceWithWalkableGroundAndNoSolidStart) {
  const sim::Vec3 turret{0, 0, 40};
  struct Case {
    const char* what;
    testkit::ClipMapBuilder map;
    std::optional<float> x;  // of the stand point; the ground is the room's floor
  };
  // The box reaches 15 to either side of its spot. At 50 it covers -65 to -35 and touches the post
  // at -38 to -36, while at 60 it covers -75 to -45 and is clear. In the last case the box at 40
  // covers -55 to -25 and just misses the wall that begins at -56.
  const Case cases[] = {
      {"open floor: 50 behind", testkit::box_room(testkit::kSurfaceConcrete, false), -50.0f},
      {"a post by the box at 50: the next, 60", walled_behind(-38, -36), -60.0f},
      {"a wall over 40 to 80: none", walled_behind(-95, -25), std::nullopt},
      {"boxes at 50 to 80 in a wall: 40 is the fourth", walled_behind(-70, -56), -40.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const sim::world::World world = world_of(c.map);
    const auto stand = stages::turret_stand_point(&world, turret, 0);
    ASSERT_EQ(stand.has_value(), c.x.has_value());
    if (!stand) continue;
    EXPECT_NEAR((*stand)[0], *c.x, 0.01f);
    EXPECT_NEAR((*stand)[1], 0, 0.01f);
    // The drop runs from 80 to -80 and meets the floor halfway, which brings the height back to
    // about 0.
    EXPECT_NEAR((*stand)[2], 0, 0.2f);
  }
  // Behind is against the yaw: a turret facing +y has its spot at -y.
  const sim::world::World open = world_of(testkit::box_room(testkit::kSurfaceConcrete, false));
  const auto facing_y = stages::turret_stand_point(&open, turret, 90);
  ASSERT_TRUE(facing_y);
  EXPECT_NEAR((*facing_y)[0], 0, 0.01f);
  EXPECT_NEAR((*facing_y)[1], -50, 0.01f);
  // The cast picks the overload that takes a world, where null means no stand point.
  EXPECT_FALSE(stages::turret_stand_point(static_cast<const sim::cm::TraceWorld*>(nullptr), turret, 0));
}

TEST(TurretChecks, TheArcEdgeIsTheWiderSideAndOnlyADegreeEitherSideOfItCounts) {
  // The rules keep the right arc negative.
  const float edge = net_turret::arc_edge(45, -60);
  EXPECT_EQ(edge, 60);
  struct Case {
    float view_yaw;
    bool at_edge;
  };
  // The turret faces 70 and the edge is 60, so the two edges lie at 130 and 10. Views at 129 and
  // 131 are exactly one degree off and fail the strict bound, and 490.5 is 420.5 off, which folds
  // to 60.5 and passes.
  const Case cases[] = {{115, false},   // 45 off: the narrower side
                        {129.5f, true}, {130.5f, true}, {129, false}, {131, false},
                        {10, true},     // 60 off on the other side
                        {475, false},   // a whole turn on: 45 off again
                        {490.5f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view_yaw);
    EXPECT_EQ(net_turret::at_arc_edge(c.view_yaw, 70, edge), c.at_edge);
  }
}

TEST(TurretChecks, AFireEventMustNameTheGunnerAndTheTurret) {
  const auto event = [](std::uint8_t type, std::uint8_t code, std::uint16_t turret, std::uint16_t gunner) {
    net::EntityState e{};
    e.number = 960;
    e.type = type;
    e.event = code;
    e.other_num = turret;
    e.model = gunner;
    return e;
  };
  const std::uint8_t temp = net::entity_type::kTempEvent;
  // One matching entity is enough, even after another event. The cases below swap the two numbers,
  // name another gunner and use an entity type that is not a temporary event.
  EXPECT_TRUE(net_turret::has_fire_event(std::vector{event(temp, 3, 70, 2), event(temp, 145, 70, 2)}, 2, 70));
  EXPECT_FALSE(net_turret::has_fire_event(std::vector{event(temp, 145, 2, 70)}, 2, 70));
  EXPECT_FALSE(net_turret::has_fire_event(std::vector{event(temp, 145, 70, 3)}, 2, 70));
  EXPECT_FALSE(net_turret::has_fire_event(std::vector{event(net::entity_type::kGeneral, 145, 70, 2)}, 2, 70));
}

TEST(TurretChecks, TheGunnerIsPutBackOnEveryTwentiethPass) {
  std::vector<int> passes;
  for (int pass = 0; pass < 60; ++pass) {
    if (net_turret::puts_back(pass)) passes.push_back(pass);
  }
  EXPECT_EQ(passes, (std::vector<int>{19, 39, 59}));
}

TEST(TurretChecks, NoSnapshotAfterLettingGoCountsAsTheFlagKept) {
  EXPECT_FALSE(net_turret::turret_flag_cleared(nullptr));
  net::SnapshotFrame frame;
  // One bit left over is neither a carried flag nor a cleared one.
  frame.player_state.player_flags = 0x200;
  EXPECT_FALSE(net_turret::turret_flag_cleared(&frame));
  EXPECT_FALSE(net_turret::carries_turret_flag(frame.player_state));
  frame.player_state.player_flags = 0x300;
  EXPECT_TRUE(net_turret::carries_turret_flag(frame.player_state));
  // Other player flags do not stand in the way of the turret flag counting as cleared.
  frame.player_state.player_flags = 0x1;
  EXPECT_TRUE(net_turret::turret_flag_cleared(&frame));
}

TEST(TurretChecks, TheVerdictGivesTheFirstFailingCheckOrTheNote) {
  const net_turret::Seen all{.turret_flag = true, .drop_hint = true, .arc_edge = true, .gunner_event = true,
                             .other_event = true, .model = true, .gunner_on_turret = true, .gun_swung = true,
                             .shots = 7, .flag_cleared = true};
  struct Case {
    const char* what;
    void (*plant)(net_turret::Seen&);
    std::optional<std::string> reason;
  };
  // Each case spoils a fresh copy of a complete record. The one that spoils two fields expects the
  // drop hint's reason, because that check comes before the swung gun.
  const Case cases[] = {
      {"everything", [](net_turret::Seen&) {}, std::nullopt},
      {"four shots", [](net_turret::Seen& s) { s.shots = 4; },
       "the turret fired fewer than five shots with the attack button down"},
      {"the first of two", [](net_turret::Seen& s) { s.drop_hint = false; s.gun_swung = false; },
       "the gunner was never shown the drop hint"},
      {"flag kept", [](net_turret::Seen& s) { s.flag_cleared = false; },
       "the gunner's player state kept the turret flag after letting go"},
      {"other client's event", [](net_turret::Seen& s) { s.other_event = false; },
       "the other client never received the turret's fire event naming the turret and the gunner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    net_turret::Seen seen = all;
    c.plant(seen);
    const StageReport report = net_turret::verdict(seen, "caravan_turret_mp", 60);
    EXPECT_EQ(report.name, "net-turret");
    EXPECT_EQ(report.reason, c.reason);
    EXPECT_EQ(report.status, c.reason ? Status::Failed : Status::Passed);
    // The note is added after the last check, so a failed report has none.
    EXPECT_EQ(report.notes, c.reason ? std::vector<std::string>{}
                                     : std::vector<std::string>{"caravan_turret_mp mounted, 7 shots, view held at 60 degrees"});
  }
}

}  // namespace
}  // namespace harness
