#include "client/netplay/labels.h"

#include <gtest/gtest.h>

#include <vector>

#include "client/netplay/testing/frame_fakes.h"
#include "client/netplay/testing/step_fakes.h"

namespace netplay {
namespace {

using testing::TraceLog;

net::EntityState player(std::uint16_t number, Vec3 at, std::uint32_t flags = 0, std::uint32_t move_word = 0) {
  net::EntityState e;
  e.number = number;
  e.type = net::entity_type::kPlayer;
  e.origin[0] = at[0];
  e.origin[1] = at[1];
  e.origin[2] = at[2];
  e.flags = flags;
  e.move_word = move_word;
  return e;
}

// A trace world where the crosshair ray stops on `hit` and every sight line is clear.
TraceLog crosshair_on(std::uint16_t hit) {
  TraceLog world;
  world.answer = [hit](const Vec3& end) {
    sim::cm::Trace t;
    if (end[0] > 8000 || end[0] < -8000) {
      t.fraction = 0.1f;
      t.entity = hit;
    }
    return t;
  };
  return world;
}

TEST(NameLabels, WhoIsTracedAndWhatTheLabelSays) {
  // The viewer at the origin looks along +x. 1 and 2 are in front, 3 behind.
  const net::EntityState entities[] = {
      player(1, {100, 0, 0}), player(2, {200, 0, 0}, 0x10), player(3, {-100, 0, 0}),
      player(4, {100, 0, 0}, 0x4),  // skipped outside the kill cam
  };
  std::vector<PlayerLook> looks(8);
  looks[1].team = 2;
  looks[1].head = Vec3{100, 0, 60};
  looks[2].team = 1;
  struct Case {
    std::uint8_t local_team;
    std::array<std::uint8_t, 3> traced;  // of players 1, 2 and 3
  };
  const Case cases[] = {
      {3, {1, 1, 0}},  // a spectator traces everyone in front
      {1, {0, 1, 0}},  // 1 is an enemy without icon or flags; 2 talks (and is a teammate)
      {2, {1, 1, 0}},  // 1 is a teammate, 2 talks
      {0, {0, 1, 0}},  // no teams: only the talking one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.local_team});
    TraceLog world;  // every trace reaches its end
    NameLabelState state;
    gather_name_labels(state, world, {.entities = entities, .looks = looks, .local_team = c.local_team, .dead = true});
    ASSERT_EQ(state.labels.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(state.labels[k].in_sight, c.traced[k]) << k;
      EXPECT_EQ(state.labels[k].state, k < 2 ? 1 : 0) << "an untraced label shows whether it is in front";
    }
    std::size_t traces = 0;
    for (const auto t : c.traced) traces += t;
    EXPECT_EQ(world.traces.size(), traces);
    EXPECT_EQ(state.labels[0].position, (Vec3{100, 0, 60})) << "the head bone";
    EXPECT_EQ(state.labels[1].position, (Vec3{200, 0, 72})) << "without a model: 72 above the origin";
    EXPECT_EQ(state.labels[1].talking, 1);
  }
}

TEST(NameLabels, KillCamGathersTheFollowedPlayer) {
  const net::EntityState entities[] = {player(4, {100, 0, 0}, 0x4), player(5, {100, 0, 0}, 0x4)};
  TraceLog world;
  NameLabelState state;
  gather_name_labels(state, world, {.entities = entities, .local_team = 1, .followed = 4, .dead = true});
  ASSERT_EQ(state.labels.size(), 1u);
  EXPECT_EQ(state.labels[0].client, 4);
  EXPECT_EQ(state.labels[0].in_killcam, 1);
  EXPECT_EQ(state.labels[0].in_sight, 1) << "the followed player is traced";
}

// In a kill cam the snapshot carries the killer's player state and names the viewer as its own client: the
// viewer's replayed body is the one marked, seen from the killer's eyes, and the killer's is left out.
TEST(NameLabels, TheKillCamMarksTheViewersReplayedBody) {
  constexpr std::uint16_t kViewer = 3, kKiller = 5;
  auto made = testing::make_netplay();
  ASSERT_NE(made->netplay, nullptr);
  Netplay& play = *made->netplay;
  testing::connect(play);
  for (const std::int32_t at : {900, 1000}) {
    net::SnapshotFrame frame;
    frame.follow = net::FollowView{.client_num = kViewer, .spectatorclient = kKiller, .archive_ms = 2000};
    frame.player_state.client_num = kKiller;
    frame.entities = {player(kViewer, {120, 0, 1000}), player(kKiller, {0, 0, 1000})};
    testing::add_snapshot(play, std::move(frame), at);
  }
  NameLabelState state;
  name_labels(state, play, {.server_time = 1000, .local_client = kViewer, .eye = {0, 0, 1060}, .dead = true});
  ASSERT_EQ(state.labels.size(), 1u);
  EXPECT_EQ(state.labels[0].client, kViewer);
  EXPECT_EQ(state.labels[0].in_killcam, 1);
  EXPECT_EQ(state.labels[0].in_sight, 1);
}

TEST(NameLabels, CrosshairTargetKinds) {
  const assets::zone::ZoneWeaponDef known_weapon{};
  const net::EntityState entities[] = {player(1, {500, 0, 0}), player(2, {500, 0, 0})};
  std::vector<PlayerLook> looks(4);
  looks[1].team = 1;
  looks[2].team = 2;
  struct Case {
    std::uint8_t local_team;
    std::uint16_t hit;
    float range;
    std::optional<CrosshairPick> target;
  };
  const Case cases[] = {
      {3, 2, 0, CrosshairPick{2, 0}},              // a spectator takes anyone, kind 0
      {1, 1, 0, CrosshairPick{1, kFriendlyTarget}},
      {1, 2, 500, CrosshairPick{2, kEnemyTarget}},  // at exactly the range
      {1, 2, 499, std::nullopt},
      {0, 1, 0, std::nullopt},  // no teams and no weapon: nobody
      {1, 7, 9000, std::nullopt},  // not a gathered player
      // The held weapon's range: any enemy the trace reaches with a weapon the content knows, none without.
      {1, 2, crosshair_range(&known_weapon), CrosshairPick{2, kEnemyTarget}},
      {0, 1, crosshair_range(nullptr), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    TraceLog world = crosshair_on(c.hit);
    NameLabelState state;
    state.last_target = 9;
    gather_name_labels(state, world,
                       {.entities = entities, .looks = looks, .local_team = c.local_team, .crosshair_range = c.range});
    EXPECT_EQ(state.target, c.target);
    EXPECT_EQ(state.last_target, c.target ? c.target->client : 9);
    // Dead or blocked: no crosshair trace at all.
    gather_name_labels(state, world, {.entities = entities, .looks = looks, .local_team = c.local_team,
                                      .names_blocked = true, .crosshair_range = c.range});
    EXPECT_FALSE(state.target);
    EXPECT_TRUE(state.names_blocked);
  }
}

}  // namespace
}  // namespace netplay
