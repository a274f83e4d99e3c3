/*
 * Exercises ServerConnection through its public functions, with time under each test's control.
 * The handshake tests talk over loopback sockets to a scripted responder; many others start from
 * Accepted, which skips the handshake and takes datagrams by hand. Server traffic comes from a
 * server session that writes into a transport, and deliver carries its bytes across. A connection
 * moves only when a test pumps it, usually after advancing the manual clock, so time limits can be
 * met to the millisecond. The playback tests write a demo file first and then play it on a clock
 * of their own.
 */
#include "net/connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "logging/capture.h"
#include "net/testing/connect.h"
#include "net/oob.h"
#include "net/testing/snapshot.h"
#include "net/testing/transport.h"
#include "testkit/temp_dir.h"

namespace net {
namespace {

using namespace std::chrono_literals;
using testing::RecordingTransport;

const Address kServer = Address::v4({127, 0, 0, 1}, 28'960);
// Differs from kServer in the port alone, so a test that tells the two apart proves that the port
// is compared as well as the host.
const Address kStranger = Address::v4({127, 0, 0, 1}, 28'961);

// Gives an empty string for a state without a reason, which lets a failed assertion print it in
// any state. The static is there because a reference is returned; a reference to a real reason
// lasts only until the state changes.
const std::string& reason_of(const ServerConnection& connection) {
  static const std::string none;
  if (const auto* d = std::get_if<connection::Disconnected>(&connection.state)) return d->reason;
  if (const auto* r = std::get_if<connection::Refused>(&connection.state)) return r->reason;
  return none;
}

bool is_connected(const ServerConnection& connection) {
  return std::holds_alternative<connection::Connected>(connection.state);
}

// Throws std::bad_variant_access unless the connection is Connected, so tests whose handshake
// could fail assert is_connected first.
ClientSession& session_of(ServerConnection& connection) {
  return *std::get<connection::Connected>(connection.state).session;
}

// A connection the server has accepted, over a transport the test feeds by hand.
struct Accepted {
  // The connection keeps a pointer to this clock, so an Accepted must stay where it was built and
  // not be copied or moved.
  platform::ManualClock clock;
  // Not owned: it points at the transport that `connection` holds, and is good for as long as that
  // connection keeps its socket.
  RecordingTransport* socket = nullptr;
  ServerConnection connection;

  // Sets the state directly instead of going through accept, so the reliable queue starts without
  // "statsdone". The tests that compare the whole queue or count its 512 places rely on that.
  Accepted() {
    auto transport = std::make_unique<RecordingTransport>();
    socket = transport.get();
    connection = client::connect_to(kServer, std::move(transport), clock, 9, "player", "");
    connection.state = connection::Connected{std::make_unique<ClientSession>(session::new_client_session(kServer, 9))};
  }
  void arrive(const Address& from, std::vector<std::uint8_t> bytes) { socket->inbound.push_back({from, std::move(bytes)}); }
  // The clock moves before the pump, so `step` is exactly the gap that the pump sees since the one
  // before.
  void pump_after(std::chrono::milliseconds step) {
    clock.advance(step);
    client::pump_connection(connection, 0ms);
  }
};

// Frames built here differ only in server_time, which is how the tests tell them apart in the
// view.
SnapshotFrame frame_at(std::int32_t time) {
  SnapshotFrame frame = snapshot::new_frame();
  frame.server_time = time;
  frame.entities.push_back(testing::entity(3));
  return snapshot::quantize_frame(std::move(frame));
}

// What a server session sent, as datagrams from the server.
void deliver(Accepted& client, RecordingTransport& server_side) {
  // Only the bytes are carried over and the sender is always given as kServer, so it does not
  // matter which address the server session was created with.
  for (auto& datagram : server_side.sent) client.arrive(kServer, std::move(datagram.bytes));
  // Emptied so that the next call does not deliver the same datagrams again.
  server_side.sent.clear();
}

// Uses ADD_FAILURE because the ASSERT macros return without a value and cannot stand in a function
// that returns one. Callers assert on the optional before they use it. The clock must outlive the
// connection returned.
std::optional<ServerConnection> play_file(const std::filesystem::path& path, const platform::Clock& clock) {
  auto reader = snapshot::open_demo(path);
  if (!reader) {
    ADD_FAILURE() << reader.error().text();
    return std::nullopt;
  }
  auto connection = client::play_demo(std::move(*reader), clock);
  if (!connection) {
    ADD_FAILURE() << connection.error().text();
    return std::nullopt;
  }
  return std::move(*connection);
}

TEST(ClientConnection, HandshakeThenTheFirstCommandsThenServerMessages) {
  platform::ManualClock clock;
  testing::ScriptedResponder responder({});
  ServerConnection connection = client::connect_to(responder.address(), std::make_unique<UdpTransport>(testing::bind_loopback()),
                                                   clock, 0x2468, "player", "");
  connection.userinfo = "userinfo \"\\name\\player\"";
  connection.pending_commands = {"cmd one", "cmd two"};
  // Each round sends, lets the responder answer and reads the answer, with real waits of up to 200
  // ms. The connection's own clock moves only at the end of a round; eight rounds are a bound, not
  // an expected number.
  for (int i = 0; i < 8 && !is_connected(connection); ++i) {
    client::pump_connection(connection, 0ms);
    responder.serve(200ms);
    client::pump_connection(connection, 200ms);
    clock.advance(500ms);
  }
  ASSERT_TRUE(is_connected(connection)) << reason_of(connection);
  EXPECT_FALSE(connection.userinfo);
  EXPECT_TRUE(connection.pending_commands.empty());
  EXPECT_EQ(session_of(connection).qport, 0x2468);

  // Nothing has sent the queued commands so far; this packet carries them to the responder's
  // socket, where the test picks it up with take_others.
  session::send_client_packet(session_of(connection), *connection.socket);
  responder.serve(200ms);
  auto others = responder.take_others();
  ASSERT_EQ(others.size(), 1u);
  // The server's side of the session is made by hand from the address the packet came from and the
  // qport the client was given.
  ServerSession server = session::new_server_session(others[0].from, 0x2468);
  const auto packet = session::receive_client_packet(server, others[0].bytes);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->commands,
            (std::vector<std::string>{"userinfo \"\\name\\player\"", "cmd one", "cmd two", "statsdone"}));

  // The two commands take different ways: the map one is applied and only leaves its level name,
  // while the vision one is handed to the client as text.
  const std::string vision = ui::encode_server_command(ui::command::Vision{true, "night", 100});
  ASSERT_TRUE(session::queue_reliable(server.reliable, ui::encode_server_command(ui::command::Map{"mp_ruins"})));
  ASSERT_TRUE(session::queue_reliable(server.reliable, vision));
  session::send_snapshot(server, responder.socket(), frame_at(1'000));
  client::pump_connection(connection, 200ms);
  EXPECT_EQ(connection.map_name, "mp_ruins");
  EXPECT_EQ(connection.received_commands, std::vector<std::string>{vision});
  // The snapshot came in the same message as the map command. It is in the view because the old
  // frames are cleared before it is added.
  ASSERT_EQ(connection.view.frames.size(), 1u);
  EXPECT_EQ(connection.view.frames[0].frame.server_time, 1'000);
  EXPECT_TRUE(session_of(connection).game_state.loading);
}

TEST(ClientConnection, WithoutUserInfoThePendingCommandsComeFirst) {
  platform::ManualClock clock;
  testing::ScriptedResponder responder({});
  ServerConnection connection = client::connect_to(responder.address(), std::make_unique<UdpTransport>(testing::bind_loopback()),
                                                   clock, 1, "player", "");
  connection.pending_commands = {"cmd one"};
  for (int i = 0; i < 8 && !is_connected(connection); ++i) {
    client::pump_connection(connection, 0ms);
    responder.serve(200ms);
    client::pump_connection(connection, 200ms);
    clock.advance(500ms);
  }
  ASSERT_TRUE(is_connected(connection));
  // Looks straight at the queue instead of sending it: with no user info set, nothing takes its
  // place in front, and "statsdone" still closes the list.
  EXPECT_EQ(session_of(connection).reliable.texts, (std::deque<std::string>{"cmd one", "statsdone"}));
}

TEST(ClientConnection, ARefusalEndsTheAttemptWithTheServersText) {
  platform::ManualClock clock;
  testing::ScriptedResponder responder({.refusal = "Server is full."});
  ServerConnection connection = client::connect_to(responder.address(), std::make_unique<UdpTransport>(testing::bind_loopback()),
                                                   clock, 1, "player", "");
  // Waits for the attempt to leave Connecting, not for success, since a refusal has a state of its
  // own.
  for (int i = 0; i < 8 && std::holds_alternative<connection::Connecting>(connection.state); ++i) {
    client::pump_connection(connection, 0ms);
    responder.serve(200ms);
    client::pump_connection(connection, 200ms);
    clock.advance(500ms);
  }
  ASSERT_TRUE(std::holds_alternative<connection::Refused>(connection.state));
  EXPECT_EQ(reason_of(connection), "Server is full.");
}

TEST(ClientConnection, GivesUpAfterFortyUnansweredRequests) {
  platform::ManualClock clock;
  auto transport = std::make_unique<RecordingTransport>();
  // Stays valid after the move below, because moving a unique_ptr hands over the object without
  // relocating it.
  RecordingTransport& socket = *transport;
  ServerConnection connection = client::connect_to(kServer, std::move(transport), clock, 1, "player", "");
  // One pump every 500 ms sends one request each time, the last of them at 19500 ms. The pump at
  // 20000 ms finds the limit reached and ends the attempt without sending.
  for (int i = 0; i < 40; ++i) {
    client::pump_connection(connection, 0ms);
    clock.advance(500ms);
  }
  EXPECT_EQ(socket.sent.size(), 40u) << "the 40th still goes out";
  ASSERT_TRUE(std::holds_alternative<connection::Connecting>(connection.state));
  const auto events = logging::capture_events([&] { client::pump_connection(connection, 0ms); });
  EXPECT_EQ(reason_of(connection), "Server connection timed out");
  EXPECT_EQ(socket.sent.size(), 40u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Error);
  EXPECT_EQ(events[0].message, "connection attempt timed out");
  EXPECT_EQ(events[0].field("server"), "127.0.0.1:28960");
}

TEST(ClientConnection, TimesOutASilentServerButForgivesALongStall) {
  struct Case {
    std::chrono::milliseconds step;
    bool timed_out;
  };
  // With a limit of 1000 ms and one pump after the step, 900 is within it, while 1001 and 2000 are
  // past it. At 2001 the gap is longer than the 2000 ms allowed for a client stall, so last_heard
  // is reset before the check and the connection lives.
  for (const Case c : {Case{900ms, false}, Case{1'001ms, true}, Case{2'000ms, true}, Case{2'001ms, false}}) {
    SCOPED_TRACE(c.step.count());
    Accepted client;
    client.connection.timeout = 1s;
    client.pump_after(c.step);
    EXPECT_EQ(!is_connected(client.connection), c.timed_out);
    if (c.timed_out) {
      EXPECT_EQ(reason_of(client.connection), "Server connection timed out");
    }
  }
}

TEST(ClientConnection, ALongClientFrameGivesTheClockNoJumps) {
  // A server sending every 50 ms; the client's frame stalls, and one pump reads all that queued meanwhile.
  for (const std::chrono::milliseconds stall : {422ms, 2'008ms}) {
    SCOPED_TRACE(stall.count());
    Accepted client;
    RecordingTransport server_side;
    ServerSession server = session::new_server_session(kStranger, 9);
    std::int32_t t = 1'000;
    for (int i = 0; i < 20; ++i, t += 50) {
      session::send_snapshot(server, server_side, frame_at(t));
      deliver(client, server_side);
      client.pump_after(50ms);
    }
    // Queues what the server would have sent meanwhile: 8 snapshots for 422 ms and 40 for 2008 ms.
    // No pump runs in between, so the one after the loop reads them all under a single local time.
    for (auto left = stall; left >= 50ms; left -= 50ms, t += 50) {
      session::send_snapshot(server, server_side, frame_at(t));
      deliver(client, server_side);
    }
    client.pump_after(stall);
    const ViewFrames& view = client.connection.view;
    EXPECT_EQ(view.jumps_forward, 1u) << "only the first synchronisation";
    EXPECT_EQ(view.jumps_back, 0u);
    // `t` is already one step past the last snapshot sent. For the 422 ms stall it ends at 2400,
    // and the newest frame is 2350.
    EXPECT_EQ(view.frames.back().frame.server_time, t - 50);
    // 20 frames came before the stall, so 28 or 60 in all, unless the view's own limit is lower.
    EXPECT_EQ(view.frames.size(), std::min<std::size_t>(20 + static_cast<std::size_t>(stall / 50ms), kViewFrames));
  }
}

TEST(ClientConnection, HeedsConnectionlessMessagesOnlyFromTheServer) {
  Accepted client;
  // Both datagrams are read in one pump. Had the stranger's disconnect been heeded, the connection
  // would have ended before the server's print was reached.
  client.arrive(kStranger, oob::encode(oob::Disconnect{}));
  client.arrive(kServer, oob::encode(oob::Print{"server says hi"}));
  client.pump_after(10ms);
  ASSERT_TRUE(is_connected(client.connection));
  EXPECT_EQ(client.connection.received_commands,
            std::vector<std::string>{ui::encode_server_command(ui::command::Print{ui::PrintKind::Console, "server says hi"})});

  std::vector<logging::CapturedEvent> events;
  events = logging::capture_events([&] {
    client.arrive(kServer, oob::encode(oob::Error{"Kicked: too many pings"}));
    client.pump_after(10ms);
  });
  EXPECT_EQ(reason_of(client.connection), "Kicked: too many pings");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "dropped by the server");
  EXPECT_EQ(events[0].field("reason"), "Kicked: too many pings");

  // A new client is needed, because the first has already ended and an ended connection ignores
  // such notices.
  Accepted other;
  other.arrive(kServer, oob::encode(oob::Disconnect{}));
  logging::capture_events([&] { other.pump_after(10ms); });
  EXPECT_EQ(reason_of(other.connection), "Disconnected by the server");
}

TEST(ClientConnection, AReceiveErrorEndsThisPumpsReceivingOnly) {
  Accepted client;
  client.socket->recv_error = std::make_error_code(std::errc::connection_refused);
  const auto events = logging::capture_events([&] { client.pump_after(10ms); });
  // A single event shows that the loop stopped at the error instead of calling recv again in the
  // same pump.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Warn);
  EXPECT_EQ(events[0].message, "receive failed");
  EXPECT_TRUE(events[0].field("error"));
  EXPECT_TRUE(is_connected(client.connection));
}

TEST(ClientCommands, MenuAnswersCarryTheServerIdAndOnlyAConnectionQueues) {
  Accepted client;
  // The server id is read from this string. It goes in after the word "menuresponse" only when an
  // answer follows: the bare word and the longer word "menuresponsex" are queued unchanged.
  session_of(client.connection).game_state.config_strings[1] = "\\sv_serverid\\7";
  for (const char* text : {"menuresponse team axis", "menuresponse", "menuresponsex a"}) {
    EXPECT_TRUE(client::send_command(client.connection, text));
  }
  EXPECT_EQ(session_of(client.connection).reliable.texts,
            (std::deque<std::string>{"menuresponse 7 team axis", "menuresponse", "menuresponsex a"}));

  platform::ManualClock clock;
  ServerConnection connecting = client::connect_to(kServer, std::make_unique<RecordingTransport>(), clock, 1, "p", "");
  EXPECT_FALSE(client::send_command(connecting, "say hi"));
  // A command refused while connecting is not kept for later either; pending_commands holds only
  // what the caller puts there.
  EXPECT_TRUE(connecting.pending_commands.empty());
}

TEST(ClientCommands, AFullQueueDropsTheNewCommandWithAWarning) {
  Accepted client;
  ReliableQueue& queue = session_of(client.connection).reliable;
  // False means queued here, the reverse of send_command. The queue starts empty, so these 512
  // fill it exactly.
  for (int i = 0; i < 512; ++i) EXPECT_FALSE(client::queue_command(queue, "say " + std::to_string(i)));
  bool queued = true;
  const auto events = logging::capture_events([&] { queued = client::send_command(client.connection, "say late"); });
  EXPECT_FALSE(queued);
  EXPECT_EQ(queue.texts.size(), 512u);
  // The new command is the one that is lost; those already queued keep their places.
  EXPECT_EQ(queue.texts.back(), "say 511");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "reliable command dropped: the send queue is full");
  EXPECT_EQ(events[0].field("seen"), "1");
  // Acknowledging the first command makes room, so the next one is accepted.
  session::acknowledge(queue, 1);
  EXPECT_FALSE(client::queue_command(queue, "say again"));
}

TEST(ClientDemo, RecordedThenPlayedBackToTheEnd) {
  testkit::TempDir dir;
  {
    Accepted client;
    auto writer = snapshot::create_demo(dir / "match.dm");
    ASSERT_TRUE(writer);
    client.connection.demo = std::move(*writer);
    // The demo's times count from here. The clock has not moved yet, so the first message is
    // stamped 0 and the later ones 50, 100, 150 and 200.
    client.connection.demo_started = client::now_ms(client.connection);

    RecordingTransport server_side;
    ServerSession server = session::new_server_session(kStranger, 9);
    const std::string vision = ui::encode_server_command(ui::command::Vision{false, "dusk", 10});
    ASSERT_TRUE(session::queue_reliable(server.reliable, ui::encode_server_command(ui::command::Map{"mp_ruins"})));
    ASSERT_TRUE(session::queue_reliable(server.reliable, vision));
    session::send_snapshot(server, server_side, frame_at(1'000));
    deliver(client, server_side);
    client.pump_after(0ms);
    for (std::int32_t t = 1'050; t <= 1'200; t += 50) {
      session::send_snapshot(server, server_side, frame_at(t));
      deliver(client, server_side);
      client.pump_after(50ms);
    }
    ASSERT_TRUE(client.connection.demo) << "recording went on";
    EXPECT_EQ(client.connection.view.frames.size(), 5u);
    // Finished inside this block, so that the file is complete before it is opened for playback.
    ASSERT_TRUE(client::finish_demo(client.connection.demo));
  }

  platform::ManualClock clock;
  auto playing = play_file(dir / "match.dm", clock);
  ASSERT_TRUE(playing);
  ServerConnection& connection = *playing;
  // The first pump leaves the demo clock at 0, which is enough to play the whole first message:
  // the map sets the level name and the vision command goes to the client.
  client::pump_connection(connection, 0ms);
  EXPECT_EQ(connection.map_name, "mp_ruins");
  ASSERT_EQ(connection.received_commands.size(), 1u);
  EXPECT_TRUE(connection.received_commands[0].starts_with("vision"));
  // Four steps of 50 ms reach the last frame, recorded at 200 ms; twenty only keeps a failing test
  // from running on. The view keeps its frames after the demo ends, so they can still be counted.
  for (int i = 0; i < 20 && std::holds_alternative<connection::PlayingDemo>(connection.state); ++i) {
    clock.advance(50ms);
    client::pump_connection(connection, 0ms);
  }
  EXPECT_EQ(reason_of(connection), "End of demo");
  ASSERT_EQ(connection.view.frames.size(), 5u);
  EXPECT_EQ(connection.view.frames.back().frame.server_time, 1'200);
}

TEST(ClientDemo, AFailingDiskStopsTheRecordingOnceAndTheConnectionGoesOn) {
  // On Linux this device can be opened but fails each write for lack of space. Where it cannot be
  // opened, the test is skipped.
  auto writer = snapshot::create_demo("/dev/full");
  if (!writer) GTEST_SKIP() << "no /dev/full here";
  Accepted client;
  client.connection.demo = std::move(*writer);
  RecordingTransport server_side;
  ServerSession server = session::new_server_session(kStranger, 9);
  const auto events = logging::capture_events([&] {
    for (std::uint32_t i = 1; i <= 20; ++i) {
      // Twenty texts of over 900 characters come to more than 18000 bytes, so that a writer that
      // buffers has to write some of them out before the loop ends.
      ASSERT_TRUE(session::queue_reliable(server.reliable, "print console \"" + std::string(900, 'x') + "\""));
      session::send_snapshot(server, server_side, std::nullopt);
      // Taken as acknowledged at once, so the server's queue does not grow and each message brings
      // just the new command.
      session::acknowledge(server.reliable, i);
      deliver(client, server_side);
      client.pump_after(10ms);
    }
  });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Error);
  EXPECT_EQ(events[0].message, "demo recording failed to write; recording stopped");
  EXPECT_FALSE(client.connection.demo);
  EXPECT_TRUE(is_connected(client.connection));
  // All twenty messages arrived, those after the failed write included.
  EXPECT_EQ(session_of(client.connection).last_received, 20u);
}

TEST(ClientDemo, PlaybackClockPausesAndStepsAtMost250Milliseconds) {
  testkit::TempDir dir;
  {
    auto writer = snapshot::create_demo(dir / "d.dm");
    ASSERT_TRUE(writer);
    for (const std::int32_t t : {0, 200, 400}) {
      ASSERT_TRUE(snapshot::demo_write_command(*writer, t, "print console \"" + std::to_string(t) + "\""));
    }
    // Lies beyond any time the clock reaches here, so the demo does not run out and the reference
    // to `playback` stays valid.
    ASSERT_TRUE(snapshot::demo_write_command(*writer, 800, "vision 0 \"end\" 1"));
    ASSERT_TRUE(snapshot::close_demo(*writer));
  }
  platform::ManualClock clock;
  auto connection = play_file(dir / "d.dm", clock);
  ASSERT_TRUE(connection);
  auto& playback = *std::get<connection::PlayingDemo>(connection->state).playback;
  client::pump_connection(*connection, 0ms);
  EXPECT_EQ(playback.game_state.events.size(), 1u) << "the first pump does not move the clock";
  clock.advance(5s);
  client::pump_connection(*connection, 0ms);
  // Of the 5000 ms only 250 count: the record at 200 is played and the one at 400 has to wait.
  EXPECT_EQ(playback.clock_ms, 250u);
  EXPECT_EQ(playback.game_state.events.size(), 2u);
  playback.paused = true;
  // Unpaused, this would bring the clock to 450 and play the record at 400.
  clock.advance(200ms);
  client::pump_connection(*connection, 0ms);
  EXPECT_EQ(playback.clock_ms, 250u);
  EXPECT_EQ(playback.game_state.events.size(), 2u);
}

TEST(ClientDemo, ADamagedRecordEndsPlaybackWithItsReason) {
  testkit::TempDir dir;
  {
    auto writer = snapshot::create_demo(dir / "bad.dm");
    ASSERT_TRUE(writer);
    // A good record has to come first, because play_demo reads one record itself and would
    // otherwise return the error before any pump.
    ASSERT_TRUE(snapshot::demo_write_command(*writer, 0, "print console \"a\""));
    const std::uint8_t nothing[] = {0};
    // A kind the reader does not know. It is read as soon as the first record has been played, so
    // a single pump is enough to end the playback.
    ASSERT_TRUE(snapshot::write_demo_record(*writer, static_cast<DemoRecordKind>(9), 0, nothing));
    ASSERT_TRUE(snapshot::close_demo(*writer));
  }
  platform::ManualClock clock;
  auto connection = play_file(dir / "bad.dm", clock);
  ASSERT_TRUE(connection);
  client::pump_connection(*connection, 0ms);
  EXPECT_EQ(reason_of(*connection), "The demo is damaged: an unknown record");
}

}  // namespace
}  // namespace net
