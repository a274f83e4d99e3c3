/*
 * Exercises the stage client in three ways. Pump tests join it to a scripted server over an
 * in-process network with a hand-moved clock, so command times come out exact. Prediction tests
 * skip the network and feed made-up snapshots and command rings straight to the replay in an empty
 * room. The connect test binds real loopback sockets, and the ledge tests search small built
 * rooms. In the pump tests the usual path is to queue commands or a frame on the server side, pump
 * the client, then read its public fields or the packets that came back.
 */
#include "harness/netclient/net_stage_client.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "harness/localnet/localnet.h"
#include "net/oob.h"
#include "net/server_command.h"
#include "net/session.h"
#include "net/transport.h"
#include "net/snapshot.h"
#include "net/testing/connect.h"
#include "platform/clock.h"
#include "sim/pm/params.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace harness {
namespace {

using namespace std::chrono_literals;
namespace command = net::ui::command;

const net::Address kServer = net::Address::v4({10, 0, 0, 1}, 28960);
const net::Address kClient = net::Address::v4({10, 0, 0, 2}, 40000);
constexpr std::uint16_t kQport = 7;

// A server of a few lines on the in-process network: the scripted handshake, then one session that sends
// what the test queues and reads back what the client sent.
struct ScriptedServer {
  // Members are initialised in the order of declaration, so the clock and the network must stand
  // before the responder and the client built from them.
  platform::ManualClock clock;
  std::shared_ptr<LocalNetwork> network = LocalNetwork::create();
  net::testing::ScriptedResponder responder{{}, register_address(network, kServer)};
  NetStageClient client{.connection = net::client::connect_to(kServer, register_address(network, kClient), clock,
                                                              kQport, "alice", "")};
  // Made with the same address and qport as the client's connection, so that the two ends match
  // once the handshake is done.
  net::ServerSession session = net::session::new_server_session(kClient, kQport);
  std::int32_t server_time = 1'000;
  std::uint32_t sent_frames = 0;

  ScriptedServer() {
    // Each round lets the client act and then the server answer. The limit of 10 turns a handshake
    // that never completes into a failed expectation instead of an endless loop.
    for (int step = 0; step < 10 && !connected(); ++step) {
      client.pump();
      responder.serve(0ms);
    }
    EXPECT_TRUE(connected());
  }
  bool connected() const { return std::holds_alternative<net::connection::Connected>(client.connection.state); }

  void send(std::vector<net::ui::ServerCommand> commands, std::optional<net::SnapshotFrame> frame = std::nullopt) {
    // Commands are queued before the snapshot call, which is what sends them; without a frame the
    // call still runs, so commands can travel alone.
    for (const auto& c : commands) net::session::queue_reliable(session.reliable, net::ui::encode_server_command(c));
    net::session::send_snapshot(session, responder.socket(), std::move(frame));
  }
  net::SnapshotFrame frame(const sim::state::PlayerState& ps = {}) {
    net::SnapshotFrame f = net::snapshot::new_frame();
    f.player_state = ps;
    // Frames carry 1,000, 1,050, 1,100 and so on, in the order they are made and not the order
    // they are sent.
    f.server_time = server_time;
    server_time += 50;
    return f;
  }
  // What the client sent since the last call: usercmds and reliable commands.
  net::ClientPacket received() {
    // Takes in what is waiting without a pause. Datagrams that the responder sets aside as not its
    // own go through the session, and those that yield no packet are skipped.
    responder.serve(0ms);
    net::ClientPacket all;
    for (const net::testing::Inbound& in : responder.take_others()) {
      if (auto packet = net::session::receive_client_packet(session, in.bytes)) {
        all.usercmds.insert(all.usercmds.end(), packet->usercmds.begin(), packet->usercmds.end());
        all.commands.insert(all.commands.end(), packet->commands.begin(), packet->commands.end());
      }
    }
    return all;
  }
};

std::vector<std::int32_t> times_of(const net::ClientPacket& packet) {
  std::vector<std::int32_t> times;
  for (const auto& c : packet.usercmds) times.push_back(c.command.time);
  return times;
}

// No snapshot has been sent, so there is no estimate and the pump returns before it touches
// `command_time`.
TEST(NetStagePump, SendsNoCommandBeforeTheServerTimeCanBeEstimated) {
  ScriptedServer s;
  s.client.pump();
  s.client.pump();
  EXPECT_TRUE(s.received().usercmds.empty());
  EXPECT_EQ(s.client.command_time, 0);
}

// The clock stands still between the first two pumps, so the second estimate is 1,000 again and
// the client steps to 1,001 by itself. After 5 ms the estimate of 1,005 is ahead of 1,002 and
// wins.
TEST(NetStagePump, TwoPumpsInOneMillisecondSendRisingTimes) {
  ScriptedServer s;
  s.send({}, s.frame());
  s.client.pump();
  s.client.pump();
  s.clock.advance(5ms);
  s.client.pump();
  EXPECT_EQ(times_of(s.received()), (std::vector<std::int32_t>{1'000, 1'001, 1'005}));
  EXPECT_EQ(s.client.command_time, 1'005);
}

TEST(NetStagePump, PrintsChatAndMenuAnswersReachTheirPlaces) {
  ScriptedServer s;
  s.send({command::Print{net::ui::PrintKind::Console, "welcome"}, command::Chat{false, 3, 21, "\x15hi"},
          command::OpenMenu{"team_marinesopfor", true}, command::OpenMenu{"changeclass", true},
          command::OpenMenu{"changeclass_marines", true}},
         s.frame());
  s.client.pump();
  // A connectionless print from the server counts as well.
  s.responder.socket().send(kClient, net::oob::encode(net::oob::Print{"rcon says"}));
  // A second pump is needed because the connectionless print was sent after the first. It takes
  // the other route, through the connection's left-over commands.
  s.client.pump();
  EXPECT_EQ(s.client.print_lines, (std::vector<std::string>{"welcome", "rcon says"}));
  // Reading the left-over commands also empties the list.
  EXPECT_TRUE(s.client.connection.received_commands.empty());
  EXPECT_EQ(s.client.chat_lines, (std::vector<ChatLine>{{3, 21, "\x15hi"}}));
  // The client's own first commands come before the answers.
  std::vector<std::string> answers;
  for (const std::string& text : s.received().commands) {
    if (text.starts_with("menuresponse")) answers.push_back(text);
  }
  // Answers follow the order in which the menus opened. The two class menus get different classes
  // because the rotation moves on between them.
  EXPECT_EQ(answers, (std::vector<std::string>{"menuresponse 0 \"team_marinesopfor\" \"autoassign\"",
                                               "menuresponse 0 \"changeclass\" \"specops_mp\"",
                                               "menuresponse 0 \"changeclass\" \"heavygunner_mp\""}));
}

// Three snapshots show one hint, then another, then none. The first must remain: neither a newer
// hint nor the end of hints replaces it.
TEST(NetStagePump, KeepsTheFirstHintSeenWhileActivateIsHeld) {
  struct Case {
    bool activate;
    std::optional<SeenHint> expected;
  };
  const Case cases[] = {{true, SeenHint{2, "Press use"}}, {false, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.activate);
    ScriptedServer s;
    s.client.activate = c.activate;
    const auto hint_string = [](int index) { return static_cast<std::uint16_t>(kHintConfigBase + index); };
    // Sent ahead of the snapshot that refers to them, because the client looks the text up when it
    // first sees the hint and does not return to it later.
    s.send({command::ConfigStrings{{{hint_string(3), "Press use"}, {hint_string(4), "Other"}}}});
    sim::state::PlayerState ps;
    ps.cursor_hint_kind = 2;
    ps.cursor_hint_string = 3;
    s.send({}, s.frame(ps));
    s.client.pump();
    ps.cursor_hint_string = 4;
    s.send({}, s.frame(ps));
    s.client.pump();
    // Kind 0 with index -1 is how this snapshot says that no hint is showing.
    ps.cursor_hint_kind = 0;
    ps.cursor_hint_string = -1;
    s.send({}, s.frame(ps));
    s.client.pump();
    EXPECT_EQ(s.client.hint, c.expected);
  }
}

TEST(NetStagePump, FindsItsBodyAsAPlayerEntityOrFromItsMoveType) {
  constexpr std::uint8_t kSpectator = 4;
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> entities;  // number, type
    std::uint8_t move_type;
    bool has_body;
  };
  // The player's number is 4, and each list is in ascending order as the client's binary search
  // needs. The first two rows show that a listed own entity decides by its type, whatever the move
  // type says; the last two leave it out, so the move type decides.
  const Case cases[] = {
      {"its own entity is a player", {{1, 2}, {4, 1}, {9, 2}}, kSpectator, true},
      {"its own entity is something else", {{1, 1}, {4, 2}, {9, 1}}, 0, false},
      {"not listed, walking", {{1, 1}, {9, 1}}, 0, true},
      {"not listed, spectating", {{1, 1}, {9, 1}}, kSpectator, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer s;
    sim::state::PlayerState ps;
    ps.client_num = 4;
    ps.move_type = c.move_type;
    net::SnapshotFrame frame = s.frame(ps);
    for (const auto& [number, type] : c.entities) {
      net::EntityState e;
      e.number = number;
      e.type = type;
      frame.entities.push_back(e);
    }
    s.send({}, frame);
    s.client.pump();
    EXPECT_EQ(s.client.has_body, c.has_body);
    // The number means something only with a body; without one it keeps its default.
    if (c.has_body) {
      EXPECT_EQ(s.client.body_number, 4);
    }
  }
}

TEST(NetStagePump, CommandsCarryTheButtonsAndTheYawInAngleUnits) {
  ScriptedServer s;
  s.client.attack = true;
  s.client.activate = true;
  // A quarter turn is 65,536 / 4 = 16,384 units, and the frame's delta angle of 0 takes nothing
  // off.
  s.client.aim_yaw = 90.0f;
  s.send({}, s.frame());
  s.client.pump();
  const net::ClientPacket packet = s.received();
  ASSERT_EQ(packet.usercmds.size(), 1u);
  EXPECT_EQ(packet.usercmds[0].command.buttons, kAttackButton | kActivateButton);
  EXPECT_EQ(packet.usercmds[0].command.angles[1], 16'384u);
}

TEST(NetStagePump, YawUnits) {
  struct Case {
    float degrees;
    std::uint32_t units;
  };
  // One unit is about 0.0055 degrees, so 0.004 is less than one. Rounding down instead of toward
  // zero would turn -0.004 into -1, which masks to 65,535. The two huge values lie outside the
  // 32-bit range and take the fixed results.
  const Case cases[] = {
      {90.0f, 16'384},
      {-90.0f, 49'152},
      {0.004f, 0},  // truncated toward zero
      {-0.004f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {1e12f, 65'535},
      {-1e12f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    EXPECT_EQ(yaw_units(c.degrees), c.units);
  }
}

TEST(NetStagePump, TheYawIsTheViewLessTheDeltaUnlessAnAimIsSet) {
  // No connection is set up, since building a command reads just the buttons and the aim from the
  // client.
  NetStageClient client;
  net::SnapshotFrame frame = net::snapshot::new_frame();
  frame.player_state.view_angles[1] = 100.0f;
  frame.player_state.delta_angles[1] = 10.0f;
  // 100 - 10 = 90 from the view. With an aim of 190 the view no longer counts but the delta still
  // does, giving 180; without a snapshot there is no delta either, so 190 stays.
  EXPECT_EQ(stage_command(client, 5, &frame).angles[1], yaw_units(90.0f));
  client.aim_yaw = 190.0f;
  EXPECT_EQ(stage_command(client, 5, &frame).angles[1], yaw_units(180.0f));
  EXPECT_EQ(stage_command(client, 5, nullptr).angles[1], yaw_units(190.0f));
}

// Prediction in an empty room: a player standing on the floor.
struct PredictScene {
  // Declared before `level`, which is built from it and must not outlive it.
  sim::world::World world = *sim::world::new_world(testkit::box_room().shared());
  MoveLevel level{world, std::make_shared<const sim::pm::MoveParams>(), nullptr};
  Prediction prediction;

  static net::SnapshotFrame at(std::int32_t command_time, float x, std::uint32_t flags = 0) {
    net::SnapshotFrame frame = net::snapshot::new_frame();
    frame.player_state.command_time = command_time;
    frame.player_state.origin[0] = x;
    frame.player_state.player_flags = flags;
    return frame;
  }
  // Times go in as given, repeats included, so a test can build rings with equal times.
  void push(std::initializer_list<std::int32_t> times) {
    for (const std::int32_t t : times) {
      sim::state::UserCmd c;
      c.time = t;
      prediction.commands.push_back(c);
    }
  }
};

// The ring is empty, so nothing is replayed and the second call compares the stored origin with
// the snapshot's own. An offset of 0.05 is under the limit of 0.1 and leaves no trace; 0.2 counts
// and becomes the whole correction, as no earlier one is fading.
TEST(NetStagePredict, CountsACorrectionOnlyBeyondATenthOfAUnit) {
  struct Case {
    float off;
    std::uint32_t corrections;
    float offset;
  };
  for (const Case c : {Case{0.05f, 0, 0.0f}, Case{0.2f, 1, 0.2f}}) {
    SCOPED_TRACE(c.off);
    PredictScene s;
    predict(s.prediction, PredictScene::at(100, c.off), s.level);
    // The same command time again, the server now placing the player elsewhere.
    predict(s.prediction, PredictScene::at(100, 0), s.level);
    EXPECT_EQ(s.prediction.corrections, c.corrections);
    EXPECT_NEAR(s.prediction.correction[0], c.offset, 1e-6);
  }
}

TEST(NetStagePredict, ATeleportResetsTheOffsetAndCountsNothing) {
  PredictScene s;
  predict(s.prediction, PredictScene::at(100, 0.5f), s.level);
  predict(s.prediction, PredictScene::at(100, 0), s.level);
  // Makes sure there is an offset to lose, otherwise the zero correction below would prove
  // nothing.
  ASSERT_EQ(s.prediction.corrections, 1u);
  // The time is still 100 and the jump is 300 units, which would count as a correction if the
  // changed flag did not come first.
  predict(s.prediction, PredictScene::at(100, 300, kTeleportFlag), s.level);
  EXPECT_EQ(s.prediction.corrections, 1u);
  EXPECT_EQ(s.prediction.correction, (sim::Vec3{0, 0, 0}));
  // Toggled back is a teleport too.
  predict(s.prediction, PredictScene::at(100, -300), s.level);
  EXPECT_EQ(s.prediction.corrections, 1u);
}

TEST(NetStagePredict, ReplaysTheUnansweredCommandsOnceEach) {
  struct Case {
    std::initializer_list<std::int32_t> ring;
    std::uint32_t replayed;
    std::vector<std::int32_t> kept;
  };
  // The snapshot confirms time 100 in each row, so only later commands are replayed. In the first
  // row these are 110, 120 and 121.
  const Case cases[] = {
      // 90 goes (its successor is answered); 100 stays as the command before the replay; the second 120
      // is not a millisecond after the first.
      {{90, 100, 110, 120, 120, 121}, 3, {100, 110, 120, 120, 121}},
      // Everything answered: the ring keeps one.
      {{50, 60, 70}, 0, {70}},
      {{110, 130}, 2, {110, 130}},
  };
  for (const Case& c : cases) {
    PredictScene s;
    s.push(c.ring);
    const Predicted p = predict(s.prediction, PredictScene::at(100, 0), s.level);
    EXPECT_EQ(p.replayed, c.replayed);
    std::vector<std::int32_t> kept;
    for (const auto& command : s.prediction.commands) kept.push_back(command.time);
    EXPECT_EQ(kept, c.kept);
    // After a replay the state stands at the ring's last time, such as 121 or 130. With nothing
    // replayed it stays at the confirmed 100, while the ring's last entry is 70, so the check
    // would not hold.
    if (c.replayed > 0) {
      EXPECT_EQ(p.state.command_time, kept.back());
    }
  }
}

TEST(NetStagePredict, ComparesWithTheReplayOfThePreviousCommandTime) {
  PredictScene s;
  // 100 is already answered and serves as the command before the replay; 120 is the one that is
  // replayed.
  s.push({100, 120});
  const Predicted first = predict(s.prediction, PredictScene::at(100, 0), s.level);
  ASSERT_EQ(first.replayed, 1u);
  // The server answers 110 from the same place: the replay of 120 lands where it did before.
  const Predicted second = predict(s.prediction, PredictScene::at(110, 0), s.level);
  EXPECT_EQ(second.replayed, 1u);
  EXPECT_EQ(s.prediction.corrections, 0u);
  // Answered from a place a unit away, the replay of 120 ends a unit from the last prediction.
  predict(s.prediction, PredictScene::at(115, 1), s.level);
  EXPECT_EQ(s.prediction.corrections, 1u);
}

TEST(NetStageConnect, EachIndexHasItsNameQportAndOwnPortAndSendsNothingUnpumped) {
  // A plain socket stands in for the server: it gives the clients a real address and would catch a
  // datagram sent too early.
  auto server = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  ASSERT_TRUE(server) << server.error().message();
  platform::ManualClock clock;
  auto first = NetStageClient::connect(server->local_addr(), 0, "", clock);
  auto second = NetStageClient::connect(server->local_addr(), 1, "secret", clock);
  ASSERT_TRUE(first && second);
  struct Case {
    NetStageClient* client;
    const char* name;
    std::uint16_t qport;
    const char* password;
  };
  // The pointers reach into `first` and `second`, which outlive the loop. The qport is 6000 plus
  // the index.
  const Case cases[] = {{&*first, "human0", 6000, ""}, {&*second, "human1", 6001, "secret"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* connecting = std::get_if<net::connection::Connecting>(&c.client->connection.state);
    ASSERT_NE(connecting, nullptr);
    EXPECT_EQ(connecting->connector.name, c.name);
    EXPECT_EQ(connecting->connector.qport, c.qport);
    EXPECT_EQ(connecting->connector.password, c.password);
    EXPECT_EQ(connecting->connector.server, server->local_addr());
    EXPECT_EQ(connecting->connector.sends, 0u);
    const net::Address local = c.client->connection.socket->local_addr();
    // Just the IP is compared, because the system picks the port; a port other than 0 shows that
    // the socket was bound.
    EXPECT_EQ(local.ip, net::Address::v4({127, 0, 0, 1}, 0).ip);
    EXPECT_NE(local.port, 0);
    EXPECT_TRUE(c.client->print_lines.empty());
    EXPECT_TRUE(c.client->chat_lines.empty());
    EXPECT_FALSE(c.client->has_body);
    EXPECT_FALSE(c.client->hint);
  }
  EXPECT_NE(first->connection.socket->local_addr().port, second->connection.socket->local_addr().port);
  std::array<std::uint8_t, net::kRecvBufferBytes> buffer{};
  const auto got = server->recv(buffer, std::chrono::milliseconds(20));
  // Two levels: the receive itself must succeed, and the value inside must be empty, which means
  // that the 20 ms passed without a datagram.
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got) << "a client that was never pumped sends nothing";
}

TEST(NetStageLedges, NoCollisionWorldNoSpots) { EXPECT_TRUE(net_mantle::ledge_spots(nullptr).empty()); }

TEST(NetStageLedges, SpotsFaceTheMantleFacesInGridOrder) {
  struct Case {
    std::uint32_t flags;
    bool has_spots;
  };
  // Either mantle flag alone is enough to give spots, while the same room without a flag gives
  // none.
  const Case cases[] = {
      {testkit::kSurfaceMantleOn, true}, {testkit::kSurfaceMantleOver, true}, {0, false}};
  std::optional<std::size_t> flagged_count;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    const sim::world::World world = *sim::world::new_world(testkit::mantle_room(c.flags, false).shared());
    const std::vector<net_mantle::LedgeSpot> spots = net_mantle::ledge_spots(&world);
    EXPECT_EQ(!spots.empty(), c.has_spots);
    // The row without flags ends here, as there is no geometry to check.
    if (spots.empty()) continue;
    // Compares the second flagged room with the first; the first has nothing to be compared with.
    if (flagged_count) {
      EXPECT_EQ(spots.size(), *flagged_count) << "either flag marks the same faces";
    }
    flagged_count = spots.size();
    bool ordered = true;
    for (std::size_t i = 1; i < spots.size(); ++i) {
      const auto& a = spots[i - 1];
      const auto& b = spots[i];
      // A strict comparison by x, then y, then yaw, so a repeated spot fails as well as one out of
      // order.
      ordered = ordered && (a.x < b.x || (a.x == b.x && (a.y < b.y || (a.y == b.y && a.yaw < b.yaw))));
    }
    EXPECT_TRUE(ordered) << "x outer, y inner, directions in order";
    // Without this flag the position checks below would pass unnoticed if no spot had a yaw of 0.
    bool seen_front = false;
    for (const auto& spot : spots) {
      // On the floor in front of the ledge, or on its top facing nothing: every spot faces the block.
      EXPECT_NEAR(spot.z, 0.0f, 0.2f);
      if (spot.yaw == 0) {
        // Spots with yaw 0 must lie in a narrow strip before the ledge, between 19 and 14.8 units
        // short of `kLedgeX`, and no further than 143 units to either side.
        EXPECT_GT(spot.x, testkit::kLedgeX - 19);
        EXPECT_LT(spot.x, testkit::kLedgeX - 15 + 0.2f);
        EXPECT_LE(std::abs(spot.y), 128 + 15.0f);
        seen_front = true;
      }
    }
    EXPECT_TRUE(seen_front);
  }
}

}  // namespace
}  // namespace harness
