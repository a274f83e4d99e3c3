/*
 * Checks the pieces of the stage that work without a running match: the pass and fail limits, the
 * recorded metrics, the text forms and the choice of a lane. The judging tests feed hand-made shot
 * counts to the two judges and compare both the outcome and the exact wording. The lane tests
 * build a small collision room, add boxes to it and pass it to find_lane together with one spawn
 * point as entity text. A direction that a box spoils shows up as the next yaw tried, 45 instead
 * of 0.
 */
#include "harness/stages/net_play/net_antilag.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "net/address.h"
#include "net/testing/transport.h"
#include "sim/world.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace harness::net_antilag {
namespace {

// Both judges see the same counts, since one trial can fail both limits: 74 of 100 is under 75%
// and also over 35%. The limits themselves pass, so 18 of 24 is accepted with compensation on and
// 35 of 100 with it off.
TEST(AntilagJudging, TheHitRatesMeetTheirLimitsExactly) {
  struct Case {
    std::uint32_t hits;
    std::uint32_t shots;
    bool on_fails;
    bool off_fails;
  };
  const Case cases[] = {
      {18, 24, false, true},   // 75% passes with lag compensation on
      {74, 100, true, true},   // 74% fails
      {35, 100, true, false},  // 35% passes with it off
      {36, 100, true, true},   // 36% fails
      {0, 0, true, false},     // no shot: hits over 1, no division by zero
      {24, 24, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hits << " of " << c.shots);
    const TrialResult trial{.shots = c.shots, .hits = c.hits, .rewind_ms = {}};
    EXPECT_EQ(judge_on(trial).has_value(), c.on_fails);
    EXPECT_EQ(judge_off(trial).has_value(), c.off_fails);
  }
  // The full text is compared, so a change of wording, rounding or list format in the judges has
  // to be made here too. An empty rewind list still prints its brackets.
  EXPECT_EQ(judge_on({.shots = 100, .hits = 74, .rewind_ms = {100, 116}}),
            "g_antilag 1: 74 of 100 shots hit (74%, under 75%); the server's lastServerTime lagged [100, 116] ms");
  EXPECT_EQ(judge_on({.shots = 0, .hits = 0, .rewind_ms = {}}),
            "g_antilag 1: 0 of 0 shots hit (0%, under 75%); the server's lastServerTime lagged [] ms");
  EXPECT_EQ(judge_off({.shots = 100, .hits = 36, .rewind_ms = {}}),
            "g_antilag 0: 36 of 100 shots hit (36%, over 35%): the live body was where the shooter saw it");
}

TEST(AntilagJudging, TheNoShotTrialRecordsARateOverOne) {
  StageReport report = StageReport::make("net-antilag", Status::Passed);
  record_hits(report, "antilag_on", {.shots = 0, .hits = 0, .rewind_ms = {}});
  EXPECT_EQ(report.metrics.at("antilag_on.hit_rate"), 0);
  EXPECT_EQ(report.metrics.at("antilag_on.shots"), 0);
  EXPECT_EQ(report.metrics.at("antilag_on.rewind_ms"), 0);
}

TEST(AntilagServerInfo, DebugFormsAndNoGameStateBeforeConnecting) {
  EXPECT_EQ(debug_text(std::nullopt), "None");
  EXPECT_EQ(debug_text(std::string()), "Some(\"\")");
  EXPECT_EQ(debug_text(std::string("1")), "Some(\"1\")");
  // The connection is built on a recording transport and never pumped, so it has received no game
  // state. That has to give no value at all, which differs from the empty text for an absent key.
  const LagClient client{.connection = net::client::connect_to(net::Address::v4({127, 0, 0, 1}, 28960),
                                                               std::make_unique<net::testing::RecordingTransport>(),
                                                               platform::system_clock(), 7301, "lagshooter", ""),
                         .team = "axis"};
  EXPECT_EQ(server_info_antilag(client), std::nullopt);
}

// A spawn point in the box room at the origin, and whatever raises floors near it.
constexpr std::string_view kSpawn = "{\n\"classname\" \"mp_tdm_spawn\"\n\"origin\" \"0 0 0\"\n}\n";

// Builds the standard box room plus one solid block for each pair of opposite corners, lowest
// corner first.
sim::world::World room_with(const std::vector<std::pair<testkit::Vec3, testkit::Vec3>>& boxes) {
  testkit::ClipMapBuilder b = testkit::box_room();
  const std::uint16_t block = b.material("block", testkit::kSurfaceConcrete, testkit::kContentsSolid);
  for (const auto& [mins, maxs] : boxes) b.box(mins, maxs, block);
  return *sim::world::new_world(b.shared());
}

// The first direction is yaw 0: the shooter stands 160 units along +x and the target strafes along y.
TEST(AntilagLane, FloorsAheadWithin24AndAtTheSidesUnder12) {
  struct Case {
    const char* what;
    std::vector<std::pair<testkit::Vec3, testkit::Vec3>> boxes;
    float yaw;
  };
  // Boxes ahead are centred on x = 160, the shooter's spot, and side boxes on y = -140, the end of
  // the strafe. Ahead the limit is inclusive, so 24 keeps yaw 0 and 24.5 moves on to 45; at the
  // sides it is exclusive, so 12 is already refused and 11 is kept.
  const Case cases[] = {
      {"level floor", {}, 0},
      {"the shooter's floor 24 up", {{{128, -32, 0}, {192, 32, 24}}}, 0},
      {"the shooter's floor 24.5 up", {{{128, -32, 0}, {192, 32, 24.5f}}}, 45},
      {"a side floor 12 up", {{{-32, -172, 0}, {32, -108, 12}}}, 45},
      {"a side floor 11 up", {{{-32, -172, 0}, {32, -108, 11}}}, 0},
      {"a pillar across the line of fire", {{{40, -8, 0}, {56, 8, 256}}}, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const sim::world::World world = room_with(c.boxes);
    const Lane lane = find_lane(&world, kSpawn);
    ASSERT_TRUE(lane.found);
    EXPECT_EQ(lane.yaw, c.yaw);
    // Whichever direction wins, the target's spot stays on the spawn point; only the shooter's
    // spot turns with the yaw.
    EXPECT_NEAR(lane.b[0], 0, 1e-4);
    EXPECT_NEAR(lane.b[1], 0, 1e-4);
  }
}

// The walls start 100 units from the spawn, nearer than the 160 units a lane needs. Diagonals are
// closed as well, since 160 units at 45 degrees reach about 113 along both axes.
TEST(AntilagLane, NoWorldNoTextOrNoSpawnFindsNothing) {
  const sim::world::World world = room_with({});
  EXPECT_FALSE(find_lane(nullptr, kSpawn).found);
  EXPECT_FALSE(find_lane(&world, "").found);
  EXPECT_FALSE(find_lane(&world, "{\n\"classname\" \"worldspawn\"\n}\n").found);
  // Walls on every side of the spawn close every lane.
  const sim::world::World boxed = room_with({{{-200, -200, 0}, {-100, 200, 256}},
                                             {{100, -200, 0}, {200, 200, 256}},
                                             {{-100, -200, 0}, {100, -100, 256}},
                                             {{-100, 100, 0}, {100, 200, 256}}});
  EXPECT_FALSE(find_lane(&boxed, kSpawn).found);
}

}  // namespace
}  // namespace harness::net_antilag
