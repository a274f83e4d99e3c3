/*
 * Tests how the server builds and sends each client's view of the world: when a frame is due,
 * which entities are gathered, who may see them, and how delayed views come from an archive. Most
 * cases fill a slot of the game level with a player, connect the same slot number in the network
 * state, run one sending pass at a chosen time and read the result back from the session's ring of
 * sent frames. Others call the gather and filter steps directly, gathering once for the server and
 * then filtering for one viewer. A derived fixture adds a collision map with a wall for the
 * visibility cases. The last two tests go past the sender: a receiving peer decodes the datagrams
 * and answers, so that later frames can be coded against acknowledged ones.
 */
#include "server/net/snapshots.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "net/field_tables.h"
#include "net/netchan.h"
#include "net/reliable.h"
#include "net/testing/wire_reader.h"
#include "server/core/cvar.h"
#include "server/core/testing/server_fixture.h"
#include "server/net/netsv.h"
#include "server/net/testing/netsv_fixture.h"
#include "sim/cm/map.h"
#include "sim/cm/query.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace server {
namespace {

using server::testing::NetFixture;
using server::testing::ServerFixture;

// A server with a started map and a network state whose slots the test connects.
struct SnapshotFixture : ::testing::Test {
  SnapshotFixture() { f.start_map(); }

  // Fills both places that hold a position, the player state and the entity. Later steps move a
  // player by writing ps.origin alone, and the frames sent follow that.
  GameClient& player(std::uint16_t number, const Vec3& origin, std::uint8_t team = GameClient::kTeamAxis) {
    GameClient& client = f.client_in_game(number);
    client.session_state = GameClient::kPlaying;
    client.team = team;
    std::copy(origin.begin(), origin.end(), client.ps.origin);
    GameEntity& entity = f.server->level.entities.at(number);
    entity.origin = origin;
    entity.health = 100;
    return client;
  }
  // Gives each slot its own address, so that tests can pick one client's datagrams by destination.
  // The 50 ms interval is the base of the due times they expect: a fast client served at 1000 is
  // due again at 1050.
  NetClient& connect(std::uint16_t number) {
    n.connect(number, NetFixture::address(fmt::format("203.0.113.{}:5000", number + 1)), number + 1);
    NetClient& client = n.client(number);
    client.snapshot_interval_ms = 50;
    return client;
  }
  // Only spawns. The model is not precached here, and until precache_model has been called with
  // its name the entity is left out of the candidates.
  std::uint16_t script_model(const Vec3& origin, std::string_view model = "prop_crate") {
    GameEntity entity = game::new_entity(EntityKind::General, "script_model");
    entity.origin = origin;
    entity.model = std::string(model);
    return game::spawn_entity(f.server->level, std::move(entity)).value();
  }
  void precache_model(std::string_view name) { f.server->ui.precache[static_cast<std::size_t>(PrecacheKind::Models)].append(name); }

  // The frame the client was sent last.
  const net::SnapshotFrame& last_frame(std::uint16_t number) {
    // next_snapshot is the number the next frame will get, so the last one sent is one less, and
    // the ring keeps it at that number modulo its size. At least one frame must have been sent. If
    // a client was not due, this still returns its older frame, so a test must make sure that the
    // pass it means to check did send.
    const net::ServerSession& session = n.client(number).session;
    return session.frames[(session.next_snapshot - 1) % net::kSnapshotRingSize].value();
  }
  void send(std::int32_t time) {
    // The level's clock and the pass get the same time. No game frame runs here, so entities
    // change only where a test writes to them.
    f.server->level.level_time = time;
    netsv::send_snapshots(n.net, *f.server, time, sources);
  }
  std::vector<std::uint16_t> numbers(const std::vector<net::EntityState>& states) {
    std::vector<std::uint16_t> out;
    for (const auto& s : states) out.push_back(s.number);
    return out;
  }

  ServerFixture f;
  NetFixture n;
  // The base fixture gives this no collision world, so its tests run without cluster visibility.
  // PvsFixture points the world member at its own map.
  SnapshotSources sources;
};

TEST(SnapshotRate, DelayFollowsRateAndSize) {
  struct Case {
    std::int32_t rate;
    std::uint64_t bytes;
    std::int32_t max_rate;
    std::uint32_t delay;
  };
  // The expected delays fit (bytes + 48) * 1000 / rate, rounded down, with the snapshot interval
  // as the floor. 1,500 bytes at 5,000 give 1,548,000 / 5,000 = 309, and at 2,000 they give 774.
  // 100 bytes at 1,000 give 148. The first row comes to 16 ms, so its 50 is the interval.
  const Case cases[] = {
      {25000, 1400, 0, 50},      // treated as 90,000: 16 ms of bytes, the interval wins
      {5000, 1500, 0, 309},
      {5000, 3000, 0, 309},      // counted as 1,500 bytes
      {25000, 100, 500, 148},    // sv_maxRate 500 acts as 1,000
      {0, 1500, 2000, 774},      // no client rate: the server's limit
      {0, 1500, 0, 50},          // no limit at all
  };
  NetFixture n;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " " << c.bytes << " " << c.max_rate);
    NetClient client;
    client.rate = c.rate;
    client.snapshot_interval_ms = 50;
    EXPECT_EQ(netsv::next_snapshot_delay(n.net, client, c.bytes, c.max_rate), c.delay);
    // A delay set by the rate alone must leave the back-off count untouched.
    EXPECT_EQ(client.snapshot_backoff, 0u);
  }
}

TEST(SnapshotRate, BackOffWhenTooManyFramesAreUnacknowledged) {
  NetFixture n;
  NetClient client;
  client.rate = 90000;
  client.snapshot_interval_ms = 50;
  client.session.acked_snapshot = 10;
  // The frames in flight are next_snapshot - 1 - acked_snapshot, here 39 - 10 = 29.
  client.session.next_snapshot = 10 + 29 + 1;  // 29 in flight: 1,450 ms
  // The first call over the limit returns 0 and raises the back-off to 1, and the second may
  // return 0 or one interval. That fits a draw of fewer than 2^backoff whole intervals, using the
  // count from before the call.
  EXPECT_EQ(netsv::next_snapshot_delay(n.net, client, 100, 0), 0u);
  EXPECT_EQ(client.snapshot_backoff, 1u);
  EXPECT_LE(netsv::next_snapshot_delay(n.net, client, 100, 0), 50u);
  std::uint32_t largest = 0;
  // The draws vary, so the loop checks bounds and not exact values: whole intervals, at most 255
  // of them, which is 2^8 - 1 and 12,750 ms. Forty calls are more than enough for the count to
  // reach its cap of 8, and the largest draw has to pass 16 intervals to show that the range
  // really grew.
  for (int i = 0; i < 40; ++i) {
    const std::uint32_t delay = netsv::next_snapshot_delay(n.net, client, 100, 0);
    EXPECT_EQ(delay % 50, 0u);
    EXPECT_LE(delay, 255u * 50);
    largest = std::max(largest, delay);
  }
  EXPECT_EQ(client.snapshot_backoff, 8u);
  EXPECT_GT(largest, 50u * 16);

  // 28 frames at 50 ms are 1,400 ms, one step under the 1,450 that triggered the back-off. A
  // single call below the limit resets the count to 0 instead of stepping it down.
  client.session.next_snapshot = 10 + 28 + 1;  // 28 in flight: the rate rules again
  EXPECT_EQ(netsv::next_snapshot_delay(n.net, client, 100, 0), 50u);
  EXPECT_EQ(client.snapshot_backoff, 0u);
  // Without this exception the numbers would read as 99 frames in flight, and a client that has
  // just joined would be held back before it could answer.
  client.session.acked_snapshot = 0;  // never acknowledged: nothing counts as in flight
  client.session.next_snapshot = 100;
  EXPECT_EQ(netsv::next_snapshot_delay(n.net, client, 100, 0), 50u);
}

TEST_F(SnapshotFixture, DueClientsGetFramesAndTheRateSchedulesTheNext) {
  player(0, {0, 0, 0});
  player(1, {100, 0, 0});
  NetClient& first = connect(0);
  first.rate = 1000;
  connect(1).rate = 90000;
  send(1000);
  EXPECT_EQ(first.session.snapshots_sent, 1u);
  EXPECT_GT(first.next_snapshot_ms, 1050u);  // 1,000 bytes/s: past the interval for any frame
  EXPECT_EQ(n.client(1).next_snapshot_ms, 1050u);
  const net::SnapshotFrame& frame = last_frame(0);
  EXPECT_EQ(frame.server_time, 1000);
  // Only player 1 is listed: a client's own player travels as the frame's player state, not as an
  // entity.
  EXPECT_EQ(numbers(frame.entities), (std::vector<std::uint16_t>{1}));
  EXPECT_EQ(frame.entities[0].type, 1);
  EXPECT_EQ(frame.entities[0].origin[0], 100.0f);
  send(1025);
  EXPECT_EQ(n.client(1).session.snapshots_sent, 1u);  // not due yet
  send(1050);
  EXPECT_EQ(n.client(1).session.snapshots_sent, 2u);
  // Client 0 got one frame and client 1 got two. As many packets as snapshots also means that each
  // frame fitted in one packet.
  EXPECT_EQ(n.net.packets_sent, 3u);
  EXPECT_EQ(n.net.snapshots_sent, 3u) << "every frame built and sent, over all clients";
}

TEST_F(SnapshotFixture, ASilentClientIsMarkedToOthers) {
  player(0, {0, 0, 0});
  player(1, {100, 0, 0});
  connect(0);
  NetClient& silent = connect(1);
  // The limit is exclusive: exactly 1,000 ms of silence leaves the bit clear and 1,001 sets it.
  // The silence is kept on client 1's network record, but the bit is read from client 1's entity
  // in the frame sent to client 0.
  silent.silent_ms = 1000;
  send(1000);
  EXPECT_EQ(last_frame(0).entities.at(0).flags & kSilentBit, 0u);
  silent.silent_ms = 1001;
  // 100 ms after the first pass, so that client 0 is due again. Otherwise last_frame would return
  // the earlier frame, without the bit.
  send(1100);
  EXPECT_EQ(last_frame(0).entities.at(0).flags & kSilentBit, kSilentBit);
}

TEST_F(SnapshotFixture, AnEntityKeepsItsKeyUntilItsStateChanges) {
  player(0, {0, 0, 0});
  player(1, {100, 0, 0});
  precache_model("prop_crate");
  script_model({10, 0, 0});
  connect(0).rate = 90000;
  send(1000);
  // A copy of the keys as they were, to compare with those of the next frame. Keys run parallel to
  // entities: index 0 is player 1 and index 1 the crate, which has the higher number.
  const std::vector<std::uint64_t> first = last_frame(0).entity_keys;
  ASSERT_EQ(first.size(), last_frame(0).entities.size());
  ASSERT_EQ(first.size(), 2u);
  f.server->level.clients[1].ps.origin[0] = 120.0f;
  send(1050);
  const net::SnapshotFrame& second = last_frame(0);
  ASSERT_EQ(second.entity_keys.size(), 2u);
  EXPECT_NE(second.entity_keys[0], first[0]) << "the player moved";
  EXPECT_EQ(second.entity_keys[1], first[1]) << "the crate did not";
  // The entity number can be read back out of a key, so two entities in equal states still get
  // different keys.
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(net::field::key_number(second.entity_keys[i]), second.entities[i].number);
}

// A platform in its move is sent with its velocity and the milliseconds the move has left; at rest with
// neither.
TEST_F(SnapshotFixture, AMovingPlatformCarriesItsVelocityAndTimeLeft) {
  player(0, {0, 0, 0});
  GameEntity deck = game::new_entity(EntityKind::ScriptBrushModel, "script_brushmodel");
  deck.shape = {1, 1};
  deck.origin = {0, 0, 40};
  const std::uint16_t number = game::spawn_entity(f.server->level, std::move(deck)).value();
  connect(0).rate = 90000;
  // EXPECT_NE reports a missing entity but does not stop the test, and ASSERT cannot be used in a
  // lambda that returns a value. The empty static state lets the checks below fail cleanly instead
  // of following a null pointer.
  const auto sent = [&]() -> const net::EntityState& {
    const net::EntityState* state = net::snapshot::find_entity(last_frame(0), number);
    EXPECT_NE(state, nullptr);
    static const net::EntityState none{};
    return state ? *state : none;
  };
  send(1000);
  EXPECT_EQ(sent().velocity[2], 0);
  EXPECT_EQ(sent().move_word, 0u);
  sim::world::Trajectory& motion = f.server->level.entities[number].pos_motion.trajectory;
  // The move runs from 1000 to 1640. At 1100 there are 1000 + 640 - 1100 = 540 ms left, and the
  // velocity is the delta as given. At 1700 the trajectory is still the same LinearStop one, so
  // the zero sent then comes from the time alone.
  motion = {.time = 1000, .duration = 640, .base = {0, 0, 40}, .delta = {0, 0, 300}, .kind = sim::world::TrajectoryKind::LinearStop};
  send(1100);
  EXPECT_EQ(sent().velocity[2], 300);
  EXPECT_EQ(sent().move_word, 540u);
  send(1700);
  EXPECT_EQ(sent().move_word, 0u) << "the move is over";
}

TEST_F(SnapshotFixture, ScriptModelsNeedTheirModelPrecached) {
  const std::uint16_t crate = script_model({10, 0, 0});
  const std::uint16_t unnamed = script_model({20, 0, 0}, "");
  SnapshotCandidates candidates;
  std::vector<std::uint32_t> leaves;
  netsv::gather_snapshot_entities(*f.server, sources, candidates, leaves);
  EXPECT_TRUE(candidates.list.empty());
  // Model indices start at 1 in the order of precaching, so this name takes 1 and the crate's
  // takes 2. The second name is in capitals on purpose: the lookup ignores case. The entity with
  // an empty model name stays out in both gathers.
  precache_model("other");
  precache_model("PROP_CRATE");
  netsv::gather_snapshot_entities(*f.server, sources, candidates, leaves);
  ASSERT_EQ(candidates.list.size(), 1u);
  EXPECT_EQ(candidates.list[0].state.number, crate);
  EXPECT_EQ(candidates.list[0].state.type, 3);
  EXPECT_EQ(candidates.list[0].state.model, 2);
  EXPECT_NE(unnamed, crate);
}

TEST_F(SnapshotFixture, LoopSoundsGoOnTheirEntitysStateOrAStateOfTheirOwn) {
  precache_model("prop_crate");
  // Sounds alone, each before a model that plays one: every entity is sent once, in number order.
  std::vector<std::uint16_t> expected;
  // Speakers and crates alternate, so a gather that appended the sound-only entities after the
  // models would break the ascending order and fail. For k = 1 the speaker is candidate 2 with
  // sound 11, and the crate is candidate 3 with sound 21 on its own model state.
  for (std::uint16_t k = 0; k < 3; ++k) {
    GameEntity speaker = game::new_entity(EntityKind::General, "script_origin");
    speaker.loop_sound = static_cast<std::uint16_t>(10 + k);
    expected.push_back(game::spawn_entity(f.server->level, std::move(speaker)).value());
    const std::uint16_t crate = script_model({0, 0, 0});
    f.server->level.entities[crate].loop_sound = static_cast<std::uint16_t>(20 + k);
    expected.push_back(crate);
  }
  SnapshotCandidates candidates;
  std::vector<std::uint32_t> leaves;
  netsv::gather_snapshot_entities(*f.server, sources, candidates, leaves);
  std::vector<std::uint16_t> gathered;
  for (const SnapshotCandidate& c : candidates.list) gathered.push_back(c.state.number);
  ASSERT_EQ(gathered, expected);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(candidates.list[2 * k].state.type, entity_type::kGeneral);
    EXPECT_EQ(candidates.list[2 * k].state.index10, 10 + k);
    EXPECT_EQ(candidates.list[2 * k + 1].state.type, entity_type::kScriptModel);
    EXPECT_EQ(candidates.list[2 * k + 1].state.index10, 20 + k);
  }
}

TEST_F(SnapshotFixture, HiddenEntitiesReachOnlyTheirShowMask) {
  precache_model("prop_crate");
  const std::uint16_t crate = script_model({10, 0, 0});
  GameEntity& entity = f.server->level.entities[crate];
  entity.hidden = true;
  // Bit 63 is the last that the mask holds. Viewer 63 must therefore still be served, while viewer
  // 64 has no bit and must be refused.
  entity.show_to_mask = (std::uint64_t{1} << 3) | (std::uint64_t{1} << 63);
  SnapshotCandidates candidates;
  std::vector<std::uint32_t> leaves;
  netsv::gather_snapshot_entities(*f.server, sources, candidates, leaves);
  ASSERT_EQ(candidates.list.size(), 1u);
  EXPECT_TRUE(candidates.list[0].owner_only);
  for (const auto& [viewer, seen] : std::vector<std::pair<std::uint16_t, bool>>{{3, true}, {2, false}, {63, true}, {64, false}}) {
    SCOPED_TRACE(viewer);
    std::vector<net::EntityState> entities;
    std::vector<net::EntityState> compass;
    netsv::filter_visible(*f.server, sources, candidates, viewer, {0, 0, 0}, std::nullopt, 0, true, entities, compass);
    EXPECT_EQ(entities.size(), seen ? 1u : 0u);
  }
  // This list is made for no particular viewer, so a show mask cannot let a hidden entity into it.
  EXPECT_TRUE(netsv::visible_entities(*f.server, sources).empty());
}

// Two rooms split by a wall; the cluster of the west side does not see the east.
struct PvsFixture : SnapshotFixture {
  PvsFixture() {
    testkit::ClipMapBuilder b = testkit::box_room();
    const std::uint16_t solid = b.material("wall", 0, testkit::kContentsSolid);
    b.box({-8, -testkit::kRoomHalf, 0}, {8, testkit::kRoomHalf, testkit::kRoomHeight}, solid);
    // A crate on each side, so the tree splits the room at the wall.
    b.box({-500, 400, 0}, {-480, 420, 16}, solid);
    b.box({480, 400, 0}, {500, 420, 16}, solid);
    assets::zone::Clipmap map = b.build();
    // The clusters are looked up before the table is edited, because the west cluster's number
    // selects the row to rewrite.
    west = cluster_of(map, {-200, 0, 40});
    east = cluster_of(map, {200, 0, 40});
    // The map shares its table as const data, so the row is edited in a copy that replaces the
    // table below.
    util::ByteList rows = *map.visibility;
    const auto bytes = static_cast<std::size_t>(map.vis_row_bytes);
    // The west cluster sees only the leaves west of the wall.
    const auto row = rows.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(west) * bytes);
    std::fill(row, row + static_cast<std::ptrdiff_t>(bytes), std::uint8_t{0});
    for (const assets::zone::ClipLeaf& leaf : *map.leafs) {
      // A row holds one bit per cluster, lowest bit first: vis_row 10 is bit 2 of byte 1. A leaf
      // counts as west if it ends at the wall's near face, x = -8, or before it. Leaves with a
      // negative vis_row have no cluster and so no bit to set. Only the west row changes, so the
      // other rows stay as built.
      if (leaf.vis_row >= 0 && leaf.maxs[0] <= -8) row[leaf.vis_row / 8] |= static_cast<std::uint8_t>(1u << (leaf.vis_row & 7));
    }
    map.visibility = std::make_shared<const util::ByteList>(std::move(rows));
    use(std::move(map));
  }
  // Keeps the map in clip, so that uncluster can derive a changed one from it, and rebuilds the
  // world in place. Changes to a map reach the filter only through this call, since sources.world
  // points at the built world and not at the map.
  void use(assets::zone::Clipmap map) {
    clip = map;
    world.emplace(sim::cm::collision_world(std::make_shared<const assets::zone::Clipmap>(std::move(map))).value());
    sources.world = &*world;
  }
  // The leaf that holds the point loses its cluster.
  void uncluster(const Vec3& point) {
    // Works on a copy of the shared leaf list. The leaf is found through the current world, so
    // use() must have run before. A vis_row of -1 means no cluster; the visibility table itself is
    // left alone.
    std::vector<assets::zone::ClipLeaf> leafs = *clip.leafs;
    leafs.at(sim::cm::leaf_at(*world, point)).vis_row = -1;
    assets::zone::Clipmap map = clip;
    map.leafs = std::make_shared<const std::vector<assets::zone::ClipLeaf>>(std::move(leafs));
    use(std::move(map));
  }
  // Builds a throwaway world for the lookup. The constructor needs the clusters before the
  // fixture's own world exists.
  static std::int32_t cluster_of(const assets::zone::Clipmap& map, const Vec3& point) {
    auto probe = sim::cm::collision_world(std::make_shared<const assets::zone::Clipmap>(map)).value();
    return sim::cm::cluster_pvs_at(probe, point).value().cluster;
  }
  std::int32_t west = 0;
  std::int32_t east = 0;
  assets::zone::Clipmap clip;
  std::optional<sim::cm::CollisionWorld> world;
};

TEST_F(PvsFixture, EntitiesBehindTheWallAreHiddenAndPlayersGoToTheCompass) {
  ASSERT_NE(west, east);
  player(0, {-200, 0, 0});
  player(1, {200, 0, 0});                         // same team: on the compass
  player(2, {200, 100, 0}, GameClient::kTeamAllies);  // an enemy: not shown
  player(3, {-300, 0, 0}, GameClient::kTeamAllies);   // same side as the viewer: seen
  precache_model("prop_crate");
  const std::uint16_t crate = script_model({200, -100, 40});
  SnapshotCandidates candidates;
  std::vector<std::uint32_t> leaves;
  netsv::gather_snapshot_entities(*f.server, sources, candidates, leaves);
  // Four players and the crate. The gather knows no viewer, so player 0 is a candidate too, and
  // the filter is what drops him from his own view.
  ASSERT_EQ(candidates.list.size(), 5u);
  for (const auto& c : candidates.list) EXPECT_TRUE(c.has_clusters);

  std::vector<net::EntityState> entities;
  std::vector<net::EntityState> compass;
  netsv::filter_visible(*f.server, sources, candidates, 0, {-200, 0, 60}, std::nullopt, 0, true, entities, compass);
  // Player 1 is hidden as an entity but kept for the compass as a teammate. The crate is behind
  // the wall as well and is in neither list, since the compass takes players only.
  EXPECT_EQ(numbers(entities), (std::vector<std::uint16_t>{3}));
  EXPECT_EQ(numbers(compass), (std::vector<std::uint16_t>{1}));
  EXPECT_EQ(compass[0].other_num, 1);
  EXPECT_EQ(compass[0].origin[0], 200.0f);

  f.server->level.team_radar[GameClient::kTeamAxis] = 1;  // radar shows enemies too
  entities.clear();
  compass.clear();
  netsv::filter_visible(*f.server, sources, candidates, 0, {-200, 0, 60}, std::nullopt, 0, true, entities, compass);
  EXPECT_EQ(numbers(compass), (std::vector<std::uint16_t>{1, 2}));

  // Outside every cluster a viewer gets every candidate.
  uncluster({-200, 0, 60});
  entities.clear();
  compass.clear();
  netsv::filter_visible(*f.server, sources, candidates, 0, {-200, 0, 60}, std::nullopt, 0, true, entities, compass);
  EXPECT_EQ(numbers(entities), (std::vector<std::uint16_t>{1, 2, 3, crate}));
  // A player sent as a full entity is not repeated on the compass, even with the radar still on.
  EXPECT_TRUE(compass.empty());
}

TEST_F(PvsFixture, AModelBoundToAPlayerIsSeenEverywhereWithHisTeam) {
  player(0, {-200, 0, 0});
  f.client_in_game(2).team = GameClient::kTeamAllies;
  precache_model("prop_crate");
  // Behind the wall from the viewer: a plain model, a plane of client 2 with its laser on, and a plane
  // of a slot past the clients.
  const std::uint16_t crate = script_model({200, -100, 40});
  const std::uint16_t plane = script_model({200, 100, 40});
  // An owner is what turns a script model into a client model, sent past the wall. Client 2 gives
  // it his team. Slot 900 has no client to take a team from, so the stray is still sent, but with
  // flags of 0.
  f.server->level.entities[plane].spawn_owner = 2;
  f.server->level.entities[plane].laser = 1;
  const std::uint16_t stray = script_model({200, 200, 40});
  f.server->level.entities[stray].spawn_owner = 900;
  f.server->level.entities[crate].laser = 1;

  SnapshotCandidates candidates;
  std::vector<std::uint32_t> leaves;
  netsv::gather_snapshot_entities(*f.server, sources, candidates, leaves);
  std::vector<net::EntityState> entities;
  std::vector<net::EntityState> compass;
  netsv::filter_visible(*f.server, sources, candidates, 0, {-200, 0, 60}, std::nullopt, 0, true, entities, compass);
  ASSERT_EQ(numbers(entities), (std::vector<std::uint16_t>{plane, stray}));
  EXPECT_EQ(entities[0].type, entity_type::kClientModel);
  EXPECT_EQ(entities[0].other_num, 2);
  EXPECT_EQ(entities[0].flags, 0x200u | 2u) << "the laser and the player's team";
  EXPECT_EQ(entities[0].model, 1);
  EXPECT_EQ(entities[1].type, entity_type::kClientModel);
  EXPECT_EQ(entities[1].flags, 0u);
  // The crate was filtered out behind the wall, so its state has to be read from the candidates.
  // It shows that the laser bit does not depend on an owner.
  const auto unbound = std::ranges::find(candidates.list, crate, [](const SnapshotCandidate& c) { return c.state.number; });
  ASSERT_NE(unbound, candidates.list.end());
  EXPECT_EQ(unbound->state.type, entity_type::kScriptModel);
  EXPECT_EQ(unbound->state.flags, 0x200u);
}

TEST_F(SnapshotFixture, TemporaryEventsAreSentUntilTheyExpire) {
  player(0, {0, 0, 0});
  connect(0);
  TempEventRing& ring = f.server->level.temp_events;
  ring.slots.resize(kTempEventSlots);
  TempEvent& event = ring.slots[5];
  event.in_use = 1;
  event.state = net::snapshot::new_entity_state(kFirstTempEventEntity + 5);
  event.state.type = 6;
  // The expiry is exclusive: the event is sent at 1299 and gone at 1300.
  event.expires_at = 1000 + 300;
  // The world carries a loop sound: it stays after the events, so the list stays ascending.
  f.server->level.entities.resize(kWorldEntity + 1);
  f.server->level.entities[kWorldEntity] = game::new_entity(EntityKind::World, "worldspawn");
  f.server->level.entities[kWorldEntity].loop_sound = 7;
  send(1299);
  // 965 is slot 5 counted from the first event number. The world entity has a higher number than
  // the events, so they must go in before it and not at the end.
  EXPECT_EQ(numbers(last_frame(0).entities), (std::vector<std::uint16_t>{965, kWorldEntity}));
  EXPECT_EQ(last_frame(0).entities[1].index10, 7);
  // One millisecond after the last frame the client is not due. Clearing the due time forces the
  // pass, or last_frame would still show the frame of 1299.
  n.client(0).next_snapshot_ms = 0;
  send(1300);
  EXPECT_EQ(numbers(last_frame(0).entities), (std::vector<std::uint16_t>{kWorldEntity}));
}

TEST_F(SnapshotFixture, ADelayedSpectatorSeesTheArchivedStateWithItsTrueAge) {
  player(1, {0, 0, 0});
  GameClient& watcher = f.client_in_game(0);
  watcher.session_state = GameClient::kSpectator;
  watcher.team = GameClient::kTeamSpectator;
  watcher.followed_client = 1;
  watcher.view_delay = 2.5f;
  // An interval of 1 ms lets the pass at 5050, where the due time is not cleared, reach this
  // client only 50 ms after the last one.
  connect(0).snapshot_interval_ms = 1;
  connect(1);
  f.server->level.archive_flag = 1;
  for (std::int32_t t = 100; t <= 5000; t += 100) {
    // The position equals the time, so the origin in a replayed frame tells which archived moment
    // it came from.
    f.server->level.clients[1].ps.origin[0] = static_cast<float>(t);
    n.client(0).next_snapshot_ms = 0;
    send(t);
  }
  // Frames every 100 ms: 5,000 − 2,500 is archived exactly.
  const net::SnapshotFrame& exact = last_frame(0);
  EXPECT_EQ(exact.player_state.origin[0], 2500.0f);
  ASSERT_TRUE(exact.follow.has_value());
  EXPECT_EQ(exact.follow->archive_ms, 2500u);
  EXPECT_EQ(exact.follow->spectatorclient, 1);
  EXPECT_EQ(exact.follow->client_num, 0);
  EXPECT_TRUE(numbers(exact.entities).empty());  // the followed player is the view, not an entity

  f.server->level.clients[1].ps.origin[0] = 5050.0f;
  send(5050);
  const net::SnapshotFrame& between = last_frame(0);
  // 5,050 - 2,500 = 2,550 falls between the archived 2500 and 2600, and the older one is taken
  // unblended. The age sent is that of the frame really used, 5,050 - 2,500 = 2,550, and not the
  // 2,500 asked for.
  EXPECT_EQ(between.player_state.origin[0], 2500.0f);
  EXPECT_EQ(between.follow->archive_ms, 2550u);

  watcher.view_delay = 0.0f;  // live
  n.client(0).next_snapshot_ms = 0;
  send(5100);
  EXPECT_EQ(last_frame(0).player_state.origin[0], 5050.0f);
  EXPECT_EQ(last_frame(0).follow->archive_ms, 0u);

  f.server->level.archive_flag = 0;
  // With the flag off, the next pass also drops the history already collected.
  send(5150);
  EXPECT_TRUE(n.net.snapshot_archive.empty());
}

// The kill cam: the one killed watches the last seconds through the killer's eyes, and his own body of then
// is in that picture; the killer's is the view. Live, or watching from his own place, his own body is his.
TEST_F(SnapshotFixture, AKillCamReplayShowsTheViewersOwnBodyOfThen) {
  player(0, {100, 0, 0});
  player(1, {0, 0, 0}, GameClient::kTeamAllies);
  connect(0).snapshot_interval_ms = 1;
  connect(1);
  f.server->level.archive_flag = 1;
  for (std::int32_t t = 100; t <= 1000; t += 100) {
    n.client(0).next_snapshot_ms = 0;
    send(t);
  }
  EXPECT_EQ(numbers(last_frame(0).entities), (std::vector<std::uint16_t>{1})) << "playing: only the other player";

  GameClient& victim = f.server->level.clients[0];
  victim.session_state = GameClient::kSpectator;
  victim.followed_client = 1;
  // At 1100 a delay of 500 ms reaches back to the frame of 600, when the victim was still playing.
  // His body therefore comes from the archive although he is a spectator by now.
  victim.view_delay = 0.5f;
  n.client(0).next_snapshot_ms = 0;
  send(1100);
  const net::SnapshotFrame& replay = last_frame(0);
  ASSERT_TRUE(replay.follow.has_value());
  EXPECT_GT(replay.follow->archive_ms, 0u);
  EXPECT_EQ(numbers(replay.entities), (std::vector<std::uint16_t>{0}));

  victim.view_delay = 0.0f;  // live, through the killer's eyes: the viewer has no body now
  n.client(0).next_snapshot_ms = 0;
  send(1200);
  EXPECT_EQ(last_frame(0).follow->archive_ms, 0u);
  EXPECT_TRUE(std::ranges::find(last_frame(0).entities, 0, &net::EntityState::number) == last_frame(0).entities.end());
}

TEST(SnapshotArchive, HistoryKeepsFifteenSecondsAndRestartsWhenTimeGoesBack) {
  SnapshotArchive archive;
  const auto at = [](std::int32_t t) {
    ArchiveFrame frame;
    frame.time = t;
    return frame;
  };
  for (std::int32_t t : {0, 5000, 10000, 15000, 16000}) netsv::push_snapshot_history(archive, at(t));
  // At 16000 the entry of time 0 is 16,000 ms old, past the 15,000 kept, and the one of 5000
  // becomes the oldest.
  ASSERT_EQ(archive.size(), 4u);
  EXPECT_EQ(archive.front().time, 5000);
  // A time before the newest entry means that the clock restarted. The old entries would lie in
  // the future, so they are dropped and only the new one stays.
  netsv::push_snapshot_history(archive, at(100));
  ASSERT_EQ(archive.size(), 1u);
  EXPECT_EQ(archive.front().time, 100);
}

}  // namespace
}  // namespace server

namespace server {
namespace {

// The whole road: the pass sends, the client's session decodes and acknowledges, later frames are coded
// against what it acknowledged.
TEST_F(SnapshotFixture, AClientDecodesItsFramesAndAcknowledgesThem) {
  player(0, {0, 0, 0});
  player(1, {100, 0, 0});
  precache_model("prop_crate");
  const std::uint16_t hidden = script_model({50, 50, 0});
  f.server->level.entities[hidden].hidden = true;
  f.server->level.entities[hidden].show_to_mask = 1u << 1;  // client 1 only
  connect(0);
  connect(1);
  // Inside namespace server, testing means server::testing. The test library's own namespace needs
  // the leading colons used elsewhere.
  testing::NetPeer& peer = *n.peers[0];
  std::vector<net::SnapshotFrame> decoded;
  for (std::int32_t t = 1000; t <= 1500; t += 50) {
    f.server->level.clients[1].ps.origin[0] = static_cast<float>(t);
    send(t);
    for (auto& datagram : n.transport->sent) {
      // The transport records what was sent to both clients, and this peer's session must take
      // only its own datagrams.
      if (datagram.to != peer.from) continue;
      if (auto message = net::session::receive_server_message(peer.session, datagram.bytes); message && message->snapshot) {
        decoded.push_back(std::move(*message->snapshot));
      }
    }
    // Cleared so that the next turn does not feed the same datagrams in again. The peer then
    // answers and the server takes the answer in before the next send, which is why only the first
    // frame has to be a full one.
    n.transport->sent.clear();
    n.send_packet(peer);
    n.pass();
  }
  ASSERT_EQ(decoded.size(), 11u);
  for (const net::SnapshotFrame& frame : decoded) {
    ASSERT_EQ(numbers(frame.entities), (std::vector<std::uint16_t>{1})) << "the hidden model is client 1's alone";
    EXPECT_EQ(frame.entities[0].origin[0], static_cast<float>(frame.server_time));
  }
  EXPECT_EQ(n.client(0).session.snapshots_sent, 11u);
  EXPECT_EQ(n.client(0).session.full_snapshots_sent, 1u) << "the rest are coded against acknowledged frames";
}

// A peer built from the published format alone (its own 122 player-state rows, no shared table) decodes
// every snapshot our server sends over 20 seconds, and finds health and its maximum in rows 76 and 77.
TEST_F(SnapshotFixture, APeerThatKnowsOnlyTheWireDecodesEverySnapshot) {
  player(0, {0, 0, 0});
  player(1, {100, 0, 0});
  connect(0);
  connect(1);
  testing::NetPeer& peer = *n.peers[0];
  // This second receiver keeps its own channel, command count and earlier frames across the loop,
  // because each datagram is read in the light of those before it.
  net::Netchan wire_chan;
  std::uint32_t wire_commands = 0;
  net::testing::WireReader wire;
  std::size_t received = 0;
  std::size_t decoded = 0;
  std::vector<std::uint8_t> payload;
  GameClient& own = f.server->level.clients[0];
  for (std::int32_t t = 1000; t < 1000 + 400 * 50; t += 50) {
    // Runs from 100 down to -29 and starts again at 100. The negative values check that the sign
    // survives the wire.
    own.ps.health = 100 - (t / 50) % 130;  // down past zero and back
    own.ps.max_health = t < 10000 ? 100 : 250;
    own.ps.command_time = t;
    f.server->level.clients[1].ps.origin[0] = static_cast<float>(t % 700);
    send(t);
    for (auto& datagram : n.transport->sent) {
      if (datagram.to != peer.from) continue;
      auto ours = net::session::receive_server_message(peer.session, datagram.bytes);
      // The same datagrams reach both ends, connectionless ones (which no channel takes) included.
      const bool taken = net::netchan::process(wire_chan, datagram.bytes, payload);
      ASSERT_EQ(taken, ours.has_value());
      if (!taken) continue;
      net::BitReader bits(payload);
      std::vector<std::string> texts;
      // The fields must be read in the order they were written: 32 bits that are skipped here, the
      // reliable commands, then one bit that tells whether a snapshot follows.
      ASSERT_TRUE(net::bits::read_bits(bits, 32));
      ASSERT_TRUE(net::session::read_reliable_commands(wire_commands, bits, texts));
      if (!net::bits::read_bit(bits).value_or(false)) continue;
      // Counted before decoding, so that a frame the reader cannot decode shows up as a difference
      // between the two totals at the end.
      ++received;
      const auto frame = wire.read(bits);
      if (!frame) continue;
      ++decoded;
      // The frame ended where the message's voice count begins, and after it only padding is left.
      EXPECT_EQ(net::bits::read_bits(bits, 3), 0u);
      EXPECT_LT(payload.size() * 8 - bits.position(), 8u);
      ASSERT_TRUE(ours && ours->snapshot);
      // The reader returns raw words, so the cast restores the sign: -29 arrives as 65,507 in 16
      // bits.
      EXPECT_EQ(static_cast<std::int16_t>(frame->player[76]), own.ps.health);
      EXPECT_EQ(static_cast<std::int16_t>(frame->player[77]), own.ps.max_health);
      EXPECT_EQ(net::testing::WireReader::signed_word(frame->player[0]), t);
      EXPECT_EQ(ours->snapshot->player_state.health, own.ps.health);
    }
    n.transport->sent.clear();
    // Only the shared-code peer answers the server. Its acknowledgements hold for the second
    // reader too, since both were given the same datagrams and so have the same frames to decode
    // against.
    n.send_packet(peer);
    n.pass();
  }
  EXPECT_EQ(received, 400u);
  EXPECT_EQ(decoded, received) << decoded << " of " << received << " snapshots decoded";
}

}  // namespace
}  // namespace server
