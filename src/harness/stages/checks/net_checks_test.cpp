/*
 * Runs the stage checks on small hand-made inputs, mostly as tables of cases that name an input
 * and the answer expected. Floor searches use collision worlds built in memory, connections use an
 * in-process network with a manual clock, and the thread test starts real threads and joins them.
 * No game install or outside server is needed. Several tables include values just past a limit,
 * since that is where a changed comparison would show.
 */
#include "harness/stages/checks/net_checks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <variant>

#include "harness/localnet/localnet.h"
#include "sim/world.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace harness {
namespace {

const net::Address kMaster = net::Address::v4({10, 0, 0, 9}, 20810);
// Differs from the master in the host alone; the port is the same, so a check of the port by
// itself would let it through.
const net::Address kStranger = net::Address::v4({10, 0, 0, 8}, 20810);

// Each case checks the returned list and the outgoing queue together, so a dropped message must
// leave both empty. The challenge case expects the number 77 to come back in the GetServers, with
// 28 as the protocol number.
TEST(MasterChecks, AnswersListedMastersOnly) {
  const net::Address masters[] = {kMaster};
  const net::Address listed = net::Address::v4({10, 1, 2, 3}, 28960);
  struct Case {
    const char* what;
    net::Address sender;
    net::OobMessage message;
    std::optional<std::vector<net::Address>> list;
    std::vector<net_master::Outgoing> outgoing;
  };
  const Case cases[] = {
      {"a master's list", kMaster, net::oob::Servers{{listed}}, std::vector<net::Address>{listed}, {}},
      {"a stranger's list", kStranger, net::oob::Servers{{listed}}, std::nullopt, {}},
      {"a master's challenge", kMaster, net::oob::Challenge{77}, std::nullopt,
       {{kMaster, net::oob::GetServers{77, 28}}}},
      {"a stranger's challenge", kStranger, net::oob::Challenge{77}, std::nullopt, {}},
      {"another port of the master's host", net::Address::v4({10, 0, 0, 9}, 20811), net::oob::Servers{{listed}},
       std::nullopt, {}},
      {"something else", kMaster, net::oob::GetChallenge{}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh queue for each case, because the check appends and would otherwise carry an earlier
    // answer along.
    std::vector<net_master::Outgoing> outgoing;
    EXPECT_EQ(net_master::handle_master_reply(masters, c.sender, c.message, outgoing), c.list);
    EXPECT_EQ(outgoing, c.outgoing);
  }
}

// The IP and port are the same in the three calls; only the last two arguments change. A
// link-local address means a different host on another scope, so equality may not stop at IP and
// port.
TEST(MasterChecks, IPv6MastersCompareFlowAndScope) {
  std::array<std::uint8_t, 16> ip{};
  ip[15] = 1;
  const net::Address masters[] = {net::Address::v6(ip, 20810, 0, 2)};
  std::vector<net_master::Outgoing> outgoing;
  const net::OobMessage list = net::oob::Servers{{kMaster}};
  EXPECT_TRUE(net_master::handle_master_reply(masters, net::Address::v6(ip, 20810, 0, 2), list, outgoing));
  EXPECT_FALSE(net_master::handle_master_reply(masters, net::Address::v6(ip, 20810, 0, 3), list, outgoing));
  EXPECT_FALSE(net_master::handle_master_reply(masters, net::Address::v6(ip, 20810, 5, 2), list, outgoing));
}

struct MatchResult {
  std::uint32_t kills = 0;
  std::vector<std::string> lines;
};

// The middle one of three threads throws. Its place must hold an empty result while its neighbours
// keep theirs, which shows that results stay in thread order and that one failure does not stop
// the joining of the rest.
TEST(MatchChecks, AThreadThatFailedGivesTheEmptyResultInItsPlace) {
  std::vector<net_match::ClientThread<MatchResult>> threads(3);
  for (std::size_t i = 0; i < threads.size(); ++i) {
    // The body captures its own shared pointer to the result and no reference to the vector
    // element, because the vector is moved into join_clients while the threads may still be
    // running.
    auto result = threads[i].result;
    threads[i].thread = platform::Thread("client-" + std::to_string(i), [result, i](std::stop_token) {
      if (i == 1) throw std::runtime_error("lost the server");
      result->kills = static_cast<std::uint32_t>(i + 1);
      result->lines = {"line " + std::to_string(i)};
    });
  }
  const std::vector<MatchResult> results = net_match::join_clients(std::move(threads));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].kills, 1u);
  EXPECT_EQ(results[0].lines, std::vector<std::string>{"line 0"});
  EXPECT_EQ(results[1].kills, 0u);
  EXPECT_TRUE(results[1].lines.empty());
  EXPECT_EQ(results[2].kills, 3u);
}

TEST(MoverChecks, FloorSpotsNeedWalkableFloorBelowAndRoomAbove) {
  // The lambda dereferences what new_world returns without a test, so a scene that cannot be built
  // is a mistake in the test, not a case it reports.
  const auto world_of = [](const testkit::ClipMapBuilder& b) { return *sim::world::new_world(b.shared()); };
  // Open to the sky: only what the scene adds stands over the floor.
  const sim::world::World room = world_of(testkit::box_room(testkit::kSurfaceConcrete, false));
  const sim::world::World ceiling = world_of(testkit::low_ceiling_room(false));
  const sim::world::World slope = world_of(testkit::corpse_ledge_room(testkit::kSteepSlopeLength, false));
  const sim::world::World roofed = world_of(testkit::box_room());
  using Candidates = std::vector<net_mover::FloorCandidate>;
  // The world is held by reference, so the four worlds above must outlive the table.
  struct Case {
    const char* what;
    const sim::world::World& world;
    Candidates candidates;
    std::optional<sim::Vec3> spot;
  };
  // The floor is at height 0. From z = 150 the trace covers 190 down to 50 and misses it, so the
  // first candidate is passed over. From z = 30 it covers 70 down to -70 and stops at 0.125, which
  // gives 1.125 with the added unit. Under the 256 high roof the box would have to reach 1.125 +
  // 200 + 70 = 271.125, so that room fails.
  const Case cases[] = {
      {"on the floor", room, {{"a", {10, 20, 0}}}, sim::Vec3{10, 20, 1.125f}},
      {"nothing within 100 below the first", room, {{"high", {0, 0, 150}}, {"low", {0, 0, 30}}},
       sim::Vec3{0, 0, 1.125f}},
      // The slab cuts through the box standing under it.
      {"under a ceiling 50 high", ceiling, {{"under", {256, 0, 0}}, {"open", {0, 0, 0}}}, sim::Vec3{0, 0, 1.125f}},
      {"over a steep slope", slope, {{"slope", {24, 0, 20}}}, std::nullopt},
      {"the slope's flat foot", slope, {{"slope", {24, 0, 20}}, {"foot", {100, 0, 0}}},
       sim::Vec3{100, 0, 1.125f}},
      {"no candidates", room, {}, std::nullopt},
      {"a roof 256 high is too low as well", roofed, {{"a", {10, 20, 0}}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One world plays both parts here; the calls after the loop swap two worlds to tell the parts
    // apart.
    const auto spot = net_mover::find_floor_spot(c.world, c.world, c.candidates);
    ASSERT_EQ(spot.has_value(), c.spot.has_value());
    if (!spot) continue;
    for (std::size_t i = 0; i < 3; ++i) {
      // The height comes from a trace fraction in floating point, so it is compared with a
      // tolerance.
      EXPECT_NEAR((*spot)[i], (*c.spot)[i], 0.01f) << i;
    }
  }
  // The floor comes from the first world, the room above it from the second.
  const net_mover::FloorCandidate open[] = {{"open", {0, 0, 0}}};
  EXPECT_FALSE(net_mover::find_floor_spot(room, roofed, open));
  EXPECT_TRUE(net_mover::find_floor_spot(roofed, room, open));
  // With its only candidate out of reach of the floor, the search runs off the end of the list and
  // returns nothing.
  const net_mover::FloorCandidate over_nothing[] = {{"high", {0, 0, 150}}};
  EXPECT_FALSE(net_mover::find_floor_spot(room, room, over_nothing));
}

// The finder records whom it was asked about. Entity 5 has yaw 0 and is refused, entity 6 has yaw
// 90 and gets a spot, and entity 7 would also qualify but must not be asked.
TEST(TurretChecks, TheFirstTurretWithASpotBehindIt) {
  const net_turret::TurretCandidate turrets[] = {{{0, 0, 0}, 5, 0}, {{100, 0, 0}, 6, 90}, {{200, 0, 0}, 7, 180}};
  std::vector<std::uint16_t> asked;
  const auto found = net_turret::find_turret_spot(turrets, [&](const net_turret::TurretCandidate& t) {
    asked.push_back(t.entity);
    return t.yaw >= 90 ? std::optional<sim::Vec3>(sim::Vec3{t.origin[0], -40, 0}) : std::nullopt;
  });
  ASSERT_TRUE(found);
  EXPECT_EQ(found->turret.entity, 6);
  EXPECT_EQ(found->spot, (sim::Vec3{100, -40, 0}));
  EXPECT_EQ(asked, (std::vector<std::uint16_t>{5, 6}));
  EXPECT_FALSE(net_turret::find_turret_spot(turrets, [](const auto&) { return std::nullopt; }));
}

// The fields not set here stay zero from the value initialisation; number, type and the yaw in
// angles2 are what turret_turned reads.
net::EntityState turret_state(std::uint16_t number, std::uint8_t type, float aim) {
  net::EntityState state{};
  state.number = number;
  state.type = type;
  state.angles2[1] = aim;
  return state;
}

// The limit itself is not a swing: 1 gives false and 1.5 gives true. Angles beyond a full turn are
// reduced first, so 720.5 counts as 0.5, and -181 folds to 179.
TEST(TurretChecks, ASwingIsMoreThanOneDegreeOffStraightFoldedIntoAHalfTurn) {
  struct Case {
    float aim;
    bool turned;
  };
  const Case cases[] = {{0, false},     {1, false},    {1.5f, true},  {-1.5f, true}, {359.5f, false},
                        {181, true},    {180, true},   {360, false},  {720.5f, false}, {-359.5f, false},
                        {-181, true},   {90, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    // The first entry has another number and type and an aim of 90, so a check that took whatever
    // entity comes first would report a swing in each case.
    const net::EntityState list[] = {turret_state(4, 1, 90), turret_state(7, net_turret::kTurretType, c.aim)};
    EXPECT_EQ(net_turret::turret_turned(list, 7), c.turned);
  }
}

TEST(TurretChecks, OnlyATurretOfTheNumberCountsAndTheFirstOfItDecides) {
  const net::EntityState other_type[] = {turret_state(7, 1, 90)};
  EXPECT_FALSE(net_turret::turret_turned(other_type, 7));
  // The second entry has swung, but the first with the same number has not, so the answer is
  // false.
  const net::EntityState first_decides[] = {turret_state(7, net_turret::kTurretType, 0),
                                            turret_state(7, net_turret::kTurretType, 90)};
  EXPECT_FALSE(net_turret::turret_turned(first_decides, 7));
  const net::EntityState other_number[] = {turret_state(8, net_turret::kTurretType, 90)};
  EXPECT_FALSE(net_turret::turret_turned(other_number, 7));
  EXPECT_FALSE(net_turret::turret_turned({}, 7));
}

// The manual clock keeps the connection's time at 0 and the waits are zero, so the test never
// sleeps. One pump must be enough to put a GetChallenge on the network, sent from the client's own
// address.
TEST(LoopbackChecks, ANewConnectionStartsConnectingOverTheGivenTransport) {
  const auto network = LocalNetwork::create();
  const net::Address server = net::Address::v4({10, 0, 0, 1}, 28960);
  const net::Address client = net::Address::v4({10, 0, 0, 2}, 5000);
  // The server's endpoint is registered before the pump, so the datagram has somewhere to arrive.
  auto listening = register_address(network, server);
  platform::ManualClock clock;
  net::ServerConnection connection =
      net_loopback::new_connection(register_address(network, client), server, 12, "bob", "secret", clock);
  ASSERT_TRUE(std::holds_alternative<net::connection::Connecting>(connection.state));
  EXPECT_EQ(connection.server, server);
  EXPECT_TRUE(connection.received_commands.empty());
  EXPECT_TRUE(connection.view.frames.empty());
  EXPECT_EQ(net::client::now_ms(connection), 0u);
  net::client::pump_connection(connection, std::chrono::milliseconds(0));
  std::array<std::uint8_t, net::kRecvBufferBytes> buffer{};
  const auto got = listening->recv(buffer, std::chrono::milliseconds(0));
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->from, client);
  // Only the bytes received are decoded; the rest of the buffer is still zero and not part of the
  // message.
  EXPECT_TRUE(std::holds_alternative<net::oob::GetChallenge>(*net::oob::decode(std::span(buffer).first((*got)->size))));
}

TEST(VoteChecks, UnknownVerbMarkerAndVoteStrings) {
  const std::vector<std::string> answered = {"print \"hello\"", "GAME_UNKNOWNCLIENTCOMMAND frobnicate"};
  // Both words are present but on separate lines, which does not count as an answer: one line must
  // hold the two.
  const std::vector<std::string> other = {"GAME_UNKNOWNCLIENTCOMMAND", "frobnicate"};
  EXPECT_TRUE(net_vote::check_unknown_verb(answered));
  EXPECT_FALSE(net_vote::check_unknown_verb(other));
  EXPECT_FALSE(net_vote::check_unknown_verb({}));

  struct Case {
    std::string in;
    std::string out;
  };
  // A hex escape takes in as many hex digits as follow it, so the letter after \x15 must not be
  // one of a to f. The last case shows that a marker inside the text is kept.
  for (const Case& c : {Case{"\x15\x15yes", "yes"}, Case{"no marker", "no marker"}, Case{"\x15", ""},
                        Case{"in\x15side", "in\x15side"}}) {
    SCOPED_TRACE(c.in);
    // The two numbers in front must come through unchanged.
    EXPECT_EQ(net_vote::strip_chat_marker({3, 9, c.in}), (ChatLine{3, 9, c.out}));
  }

  platform::ManualClock clock;
  const auto network = LocalNetwork::create();
  // Still in its first state, so there is no game state to read and four empty texts are expected.
  const net::ServerConnection connecting =
      net::client::connect_to(kMaster, register_address(network, kStranger), clock, 1, "x", "");
  EXPECT_EQ(net_vote::vote_strings(connecting), (std::array<std::string, 4>{}));
  net::ServerConnection connected;
  auto session = std::make_unique<net::ClientSession>(net::session::new_client_session(kMaster, 1));
  // One string more is filled on either side of 13 to 16, so a window shifted by one would return
  // "cs12" or "cs17" and not an empty text.
  for (std::size_t i = 12; i <= 17; ++i) session->game_state.config_strings[i] = "cs" + std::to_string(i);
  connected.state = net::connection::Connected{std::move(session)};
  EXPECT_EQ(net_vote::vote_strings(connected), (std::array<std::string, 4>{"cs13", "cs14", "cs15", "cs16"}));
}

// Weapon n is at index n - 1 of the table, and a number past its end falls back to default_def.
// With three weapons in the table, 9 and 255 therefore both use slot 6, which holds one round.
TEST(ItemChecks, HoldsWithAmmo) {
  sim::weapon::WeaponTable table;
  table.weapons.resize(3);
  table.weapons[0].ammo_index = 4;  // weapon 1
  table.weapons[1].ammo_index = 5;  // weapon 2: none left
  table.weapons[2].ammo_index = 200;  // weapon 3: a slot past the stock table
  table.default_def.ammo_index = 6;  // weapons past the table
  sim::state::Inventory inventory;
  for (std::uint32_t n : {1u, 2u, 3u, 9u, 255u}) inventory.held.set(n);
  inventory.stock[4] = 30;
  inventory.stock[6] = 1;
  struct Case {
    std::uint32_t weapon;
    bool holds;
  };
  // Weapon 4 would find rounds through the default slot but is not held. Weapon 3 is held, yet its
  // slot 200 lies past the 128 stock slots and must be refused before the stock is read. 0 and 256
  // are the first numbers outside the range.
  const Case cases[] = {{1, true}, {2, false}, {3, false}, {9, true}, {255, true}, {4, false}, {0, false}, {256, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weapon);
    EXPECT_EQ(net_items::holds_with_ammo(c.weapon, table, inventory), c.holds);
  }
}

// Three hits in four shots give 0.75 and rewinds of 50, 100 and 150 give a mean of 100. The other
// cases check that no shots and no rewinds each give 0 without a division by zero, and that
// missing rewinds leave the hit rate alone.
TEST(AntilagChecks, RecordHitsAddsThreeMetrics) {
  struct Case {
    net_antilag::ShotStats stats;
    double rate, shots, rewind;
  };
  const Case cases[] = {
      {{4, 3, {50, 100, 150}}, 0.75, 4, 100},
      {{0, 0, {}}, 0, 0, 0},
      {{2, 2, {}}, 1, 2, 0},
  };
  for (const Case& c : cases) {
    StageReport report = StageReport::make("net-antilag", Status::Passed);
    net_antilag::record_hits(report, "near", c.stats);
    // The whole map is compared, so an extra or misnamed metric fails as well. Exact comparison
    // works because these doubles have no rounding error.
    EXPECT_EQ(report.metrics, (decltype(report.metrics){
                                  {"near.hit_rate", c.rate}, {"near.shots", c.shots}, {"near.rewind_ms", c.rewind}}));
  }
}

TEST(FailedReports, NamedAfterTheirStages) {
  struct Case {
    StageReport report;
    const char* name;
  };
  const Case cases[] = {{net_antilag::failed_report("r1"), "net-antilag"},
                        {net_vote::failed_report("r2"), "net-vote"},
                        {net_items::failed_report("r3"), "net-items"},
                        {net_turret::failed("r4"), "net-turret"}};
  for (const Case& c : cases) {
    // The expected report is built with the reason taken from the report itself, so what this line
    // pins is the stage name and the remaining fields.
    EXPECT_EQ(c.report, StageReport::failed(c.name, *c.report.reason));
    EXPECT_EQ(c.report.status, Status::Failed);
  }
  const StageReport turret = net_turret::failed("no turret");
  EXPECT_EQ(turret.reason, "no turret");
  // A failed report made from a reason carries nothing else, so a stage that has notes or metrics
  // to show must add them itself.
  EXPECT_TRUE(turret.notes.empty() && turret.metrics.empty() && turret.files.empty() && turret.commands.empty());
  EXPECT_FALSE(turret.exit_code);
  EXPECT_EQ(turret.wall_ms, 0);
}

}  // namespace
}  // namespace harness
