#include "client/hudstate/refresh_parts.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "client/hudstate/testing/hud_builder.h"

namespace hudstate {
namespace {

using testing::HudBuilder;

TEST(TrackedPlayers, KeptUntil5000MsAfterLastSeen) {
  HudState hud = HudBuilder().build();
  const SeenPlayer ann{.client = 4, .position = {10, 20}, .team_bits = 1};
  const SeenPlayer bob{.client = 9, .position = {0, 0}, .team_bits = 2};
  const SeenPlayer both[] = {ann, bob};
  track_players(hud, 1000, 1, both);
  EXPECT_EQ(report_stats(hud).at("friendlies"), 1);
  EXPECT_EQ(report_stats(hud).at("enemies"), 1);
  const SeenPlayer only_bob[] = {bob};
  track_players(hud, 5999, 1, only_bob);
  EXPECT_TRUE(hud.players.contains(4));  // seen 4,999 ms ago
  track_players(hud, 6000, 1, only_bob);
  EXPECT_FALSE(hud.players.contains(4));
  EXPECT_EQ(report_stats(hud).at("friendlies"), 0);
  EXPECT_EQ(report_stats(hud).at("enemies"), 1);
}

TEST(TrackedPlayers, MovesKeepThePreviousPositionAndFlags) {
  HudState hud = HudBuilder().build();
  SeenPlayer ann{.client = 4, .position = {10, 20}, .yaw = 90, .team_bits = 2, .flags = 1};
  track_players(hud, 1000, 0, std::span(&ann, 1));
  const TrackedPlayer& player = hud.players.at(4);
  EXPECT_EQ(player.previous, (Vec2{10, 20}));  // a first sighting is its own previous position
  EXPECT_TRUE(player.ping_excluded);
  EXPECT_FALSE(player.friendly);  // no teams: nobody is friendly
  ann.position = {30, 40};
  ann.flags = 0;
  track_players(hud, 1050, 0, std::span(&ann, 1));
  EXPECT_EQ(player.previous, (Vec2{10, 20}));
  EXPECT_EQ(player.position, (Vec2{30, 40}));
  EXPECT_FALSE(player.ping_excluded);
  EXPECT_EQ(player.last_seen_ms, 1050);
}

// The firing flag a script raises counts as a flag ping; a shot seen as a weapon-fire event as a fire ping.
TEST(TrackedPlayers, TheFiringFlagGivesOneFlagPingEvery3000Ms) {
  HudState hud = HudBuilder().build();
  const SeenPlayer gunner{.client = 2, .position = {5, 5}, .team_bits = 2, .flags = 0x80};
  std::vector<std::int32_t> pinged_at;
  for (std::int32_t now = 1000; now <= 10'000; now += 50) {
    const std::uint32_t before = hud.enemy_flag_pings;
    track_players(hud, now, 1, std::span(&gunner, 1));
    if (hud.enemy_flag_pings != before) pinged_at.push_back(now);
  }
  EXPECT_EQ(pinged_at, (std::vector<std::int32_t>{1000, 4000, 7000, 10'000}));
  EXPECT_EQ(hud.players.at(2).fire_position, (Vec2{5, 5}));
  EXPECT_EQ(hud.enemy_fire_pings, 0u);  // no shot was seen
}

TEST(TrackedPlayers, AWeaponFireEventGivesAFirePingThatWaitsForItsSound) {
  HudState hud = HudBuilder().build();
  SeenPlayer gunner{.client = 6, .position = {1, 2}, .team_bits = 2, .event_sequence = 1, .fire_shown = true};
  track_players(hud, 1000, 1, std::span(&gunner, 1));  // first sighting: sequence 1 holds no fire event
  EXPECT_EQ(hud.enemy_fire_pings, 0u);

  struct Case {
    const char* what;
    std::uint32_t sequence;
    std::uint8_t event;
    bool shown;
    bool pinged;
  };
  for (const Case c : {Case{"other event", 2, 5, true, false}, Case{"fire not shown", 3, 26, false, false},
                       Case{"same sequence", 3, 26, true, false}, Case{"last shot", 4, 27, true, true}}) {
    gunner.event_sequence = c.sequence;
    gunner.events[c.sequence % 4] = c.event;
    gunner.fire_shown = c.shown;
    const std::uint32_t before = hud.enemy_fire_pings;
    track_players(hud, 1100, 1, std::span(&gunner, 1));
    EXPECT_EQ(hud.enemy_fire_pings - before, c.pinged ? 1u : 0u) << c.what;
  }
  const TrackedPlayer& player = hud.players.at(6);
  EXPECT_TRUE(player.fire_waiting);
  EXPECT_EQ(player.fire_ms, 1100);
  EXPECT_EQ(hud.last_fire_client, 6);

  gunner.sound = FireSound{4, true, 420};  // the shot's sound played: its length becomes the hold
  track_players(hud, 1150, 1, std::span(&gunner, 1));
  EXPECT_FALSE(player.fire_waiting);
  EXPECT_EQ(player.fire_hold_ms, 420);
  EXPECT_EQ(hud.last_fire_ping_ms, 420);
  EXPECT_EQ(hud.last_fire_played_ms, 420);
  EXPECT_EQ(hud.enemy_fire_pings, 1u);
  EXPECT_EQ(hud.enemy_flag_pings, 0u);  // no firing flag was raised
}

// A teammate's shot and firing flag open his firing mark (the friendly item draws it) but count as no enemy
// fire and leave the last enemy shot's times alone.
TEST(TrackedPlayers, ATeammatesFireCountsNowhere) {
  HudState hud = HudBuilder().build();
  hud.last_fire_client = 9;
  hud.last_fire_mark_ms = 700;
  SeenPlayer mate{.client = 6, .position = {1, 2}, .team_bits = 1, .event_sequence = 1, .fire_shown = true};
  track_players(hud, 1000, 1, std::span(&mate, 1));
  mate.event_sequence = 2;
  mate.events[2] = 26;
  mate.sound = FireSound{2, true, 300};
  track_players(hud, 1100, 1, std::span(&mate, 1));
  EXPECT_EQ(hud.players.at(6).fire_ms, 1100);
  EXPECT_EQ(hud.players.at(6).fire_hold_ms, 300);
  mate.flags = 0x80;
  track_players(hud, 4200, 1, std::span(&mate, 1));
  EXPECT_EQ(hud.players.at(6).fire_ms, 4200);
  EXPECT_EQ(hud.enemy_fire_pings, 0u);
  EXPECT_EQ(hud.enemy_flag_pings, 0u);
  // The last enemy shot's client and times, as they stood.
  const std::array<std::int64_t, 4> last{hud.last_fire_client, hud.last_fire_mark_ms, hud.last_fire_ping_ms,
                                         hud.last_fire_played_ms};
  EXPECT_EQ(last, (std::array<std::int64_t, 4>{9, 700, 0, 0}));
}

TEST(Vehicles, RebuiltEachFrameWithMaximaKept) {
  HudState hud = HudBuilder().build();
  const std::vector<SeenVehicle> five = {{.team_bits = 1}, {.team_bits = 2}, {.team_bits = 2}, {.team_bits = 0},
                                         {.plane = true, .team_bits = 1}};
  rebuild_vehicles(hud, 1, 0, five);
  EXPECT_EQ(hud.vehicles_max, 5u);
  EXPECT_EQ(hud.enemy_vehicles_max, 3u);  // another team, or none named
  const std::vector<SeenVehicle> three = {{.team_bits = 2}, {.team_bits = 2}, {.team_bits = 1}};
  rebuild_vehicles(hud, 1, 0, three);
  EXPECT_EQ(hud.vehicles.size(), 3u);
  EXPECT_EQ(hud.vehicles_max, 5u);
  EXPECT_EQ(hud.enemy_vehicles_max, 3u);
  // Without teams the owner decides.
  const std::vector<SeenVehicle> owned = {{.owner = 7}, {.owner = 3}};
  rebuild_vehicles(hud, 0, 7, owned);
  EXPECT_FALSE(hud.vehicles[0].enemy);
  EXPECT_TRUE(hud.vehicles[1].enemy);
}

TEST(Talkers, FreshUnmutedRemotePlayersWithInfoOrderedByNumber) {
  const MuteSet muted = {5};
  const std::vector<VoiceActivity> activity = {
      {7, 9701, "Gus", 2},       // 299 ms old
      {3, 9800, "Ann", 1},       // fresh, same team
      {8, 9700, "Old", 2},       // 300 ms old
      {1, 9900, "Me", 1},        // the local player
      {5, 9900, "Muted", 2},     // in the sent mute set
      {6, 9900, std::nullopt, 2},  // no client info
  };
  HudState hud = HudBuilder(10'000).build();
  rebuild_talkers(hud, 10'000, {activity, &muted, true, 1}, 1);
  ASSERT_EQ(hud.talkers.size(), 2u);
  EXPECT_EQ(hud.talkers[0].client, 3);
  EXPECT_FALSE(hud.talkers[0].other_team);
  EXPECT_EQ(hud.talkers[1].client, 7);
  EXPECT_TRUE(hud.talkers[1].other_team);
  EXPECT_EQ(report_stats(hud).at("talkers").dump(), R"([[3,"Ann",false],[7,"Gus",true]])");

  rebuild_talkers(hud, 10'000, {activity, &muted, false, 1}, 1);
  EXPECT_TRUE(hud.talkers.empty());  // voice reception off
}

}  // namespace
}  // namespace hudstate
