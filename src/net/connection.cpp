/*
 * Drives one ServerConnection through its states, a pump at a time. While a demo plays,
 * pump_connection hands over to play_records; otherwise it resends the connect request or gives
 * up, drains the socket through receive_all and checks for silence last. Each datagram passes
 * through route, which parts connectionless messages from those of the session. Live snapshots
 * gather in a burst for the view, all under the local time taken as the pump began. Assigning
 * `state` destroys what the old state held, so references into it are dead from then on.
 */
#include "net/connection.h"

#include <algorithm>
#include <utility>

#include "logging/log.h"
#include "net/oob.h"
#include "net/server_command.h"
#include "net/ui_text.h"

namespace net {
namespace {

constexpr std::string_view kTarget = "net::client";
// Serves both time-outs: a connect attempt left unanswered and an accepted server gone silent.
constexpr std::string_view kTimedOut = "Server connection timed out";

bool is_left_to_client(const ui::ServerCommand& command) {
  return std::holds_alternative<ui::command::Vision>(command) || std::holds_alternative<ui::command::ShellShock>(command);
}

// Compiles only while each kind of record keeps its time in `value`; play_records compares that
// with the demo clock, in milliseconds.
std::int32_t record_time(const DemoRecord& record) {
  return std::visit([](const auto& r) { return r.value; }, record);
}

// With `demo` empty, record_message returns at once, so a failure is logged once per recording and
// the connection carries on.
void stop_recording(ServerConnection& connection) {
  logging::error(kTarget, "demo recording failed to write; recording stopped");
  connection.demo.reset();
}

// The reset is written before the snapshot, so that on playback a new map does not clear the frame
// that came with it. A failed write must leave the function at once, since stop_recording destroys
// the object `writer` refers to.
void record_message(ServerConnection& connection, std::uint64_t now, const ServerMessage& message) {
  if (!connection.demo) return;
  // With demo_started at 5000, a message at 5050 is stamped 50. An earlier `now` gives 0 instead
  // of wrapping round.
  const auto t = static_cast<std::int32_t>(now > connection.demo_started ? now - connection.demo_started : 0);
  DemoWriter& writer = *connection.demo;
  for (const std::string& text : message.command_texts) {
    if (!snapshot::demo_write_command(writer, t, text)) return stop_recording(connection);
  }
  if (message.map_seen && !snapshot::demo_write_reset(writer, t)) return stop_recording(connection);
  if (message.snapshot && !snapshot::demo_write_snapshot(writer, t, *message.snapshot)) stop_recording(connection);
}

// Recording comes before the moves, because it reads the message whole. The snapshot joins the
// burst last, after a new map has emptied burst and view, so it becomes the first frame of the new
// level.
void handle_server_message(ServerConnection& connection, std::uint64_t now, ServerMessage message,
                           std::vector<SnapshotFrame>& burst) {
  connection.last_heard = now;
  for (const std::string& text : message.command_texts) {
    // Applied already; only the level name is wanted here.
    if (!message.map_seen) break;
    if (auto command = ui::parse_server_command(text)) {
      if (const auto* map = std::get_if<ui::command::Map>(&*command)) connection.map_name = map->name;
    }
  }
  record_message(connection, now, message);
  for (std::string& text : message.other_commands) connection.received_commands.push_back(std::move(text));
  for (const ServerVoice& entry : message.voice) connection.received_voice.push_back(entry);
  if (message.map_seen) {
    // The frames before the new map are kept and cleared as they would be one by one (a watch still sees them).
    view::push_frames(connection.view, now, burst);
    burst.clear();
    view::clear_frames(connection.view);
  }
  if (message.snapshot) burst.push_back(std::move(*message.snapshot));
}

// Fills the new session's queue before the state is replaced: user info if set, then the pending
// commands in order, then "statsdone". qport comes by value because the Connector it was read from
// dies in that assignment.
void accept(ServerConnection& connection, std::uint64_t now, std::uint16_t qport) {
  auto session = std::make_unique<ClientSession>(session::new_client_session(connection.server, qport));
  // Their drop results do not matter: a new queue holds far fewer than its limit.
  if (connection.userinfo) client::queue_command_string(session->reliable, *std::exchange(connection.userinfo, std::nullopt));
  for (std::string& text : connection.pending_commands) client::queue_command_string(session->reliable, std::move(text));
  connection.pending_commands.clear();
  client::queue_command(session->reliable, "statsdone");
  connection.state = connection::Connected{std::move(session)};
  connection.last_heard = now;
}

// While connecting, the Connector gets each reply with its sender, and only its outcome is acted
// on here. Once connected, notices count only from the server's exact address; in the ended states
// they are dropped.
void route_connectionless(ServerConnection& connection, std::uint64_t now, const Address& from, OobMessage message) {
  if (auto* connecting = std::get_if<connection::Connecting>(&connection.state)) {
    Connector& connector = connecting->connector;
    connect::handle_reply(connector, from, std::move(message));
    if (connector.is_waiting()) return;
    if (std::holds_alternative<Connector::Connected>(connector.state)) return accept(connection, now, connector.qport);
    if (const auto* refused = std::get_if<Connector::Refused>(&connector.state)) {
      // Copied out first, since `refused` points into the state that the next line replaces.
      std::string reason = refused->reason;
      connection.state = connection::Refused{std::move(reason)};
    }
    return;
  }
  if (!std::holds_alternative<connection::Connected>(connection.state) || from != connection.server) return;
  const std::string server = format_address(connection.server);
  if (std::holds_alternative<oob::Disconnect>(message)) {
    logging::info(kTarget, "disconnected by the server", {{"server", logging::Display{server}}});
    connection.state = connection::Disconnected{"Disconnected by the server"};
  } else if (auto* error = std::get_if<oob::Error>(&message)) {
    logging::warn(kTarget, "dropped by the server", {{"server", logging::Display{server}}, {"reason", error->text}});
    connection.state = connection::Disconnected{std::move(error->text)};
  } else if (auto* print = std::get_if<oob::Print>(&message)) {
    connection.received_commands.push_back(
        ui::encode_server_command(ui::command::Print{ui::PrintKind::Console, std::move(print->text)}));
  }
}

// What does not decode as connectionless can only belong to the session. The state is looked up
// for each datagram, so one may accept the connection and the next, in the same pump, already
// reach the new session.
void route(ServerConnection& connection, std::uint64_t now, std::span<const std::uint8_t> datagram, const Address& from,
           std::vector<SnapshotFrame>& burst) {
  if (auto message = oob::decode(datagram)) return route_connectionless(connection, now, from, std::move(*message));
  auto* connected = std::get_if<connection::Connected>(&connection.state);
  if (!connected || from != connection.server) return;
  if (auto message = session::receive_server_message(*connected->session, datagram)) {
    handle_server_message(connection, now, std::move(*message), burst);
  }
}

void receive_all(ServerConnection& connection, std::uint64_t now, std::chrono::milliseconds wait) {
  if (!connection.socket) return;
  if (connection.receive_buffer.size() < kRecvBufferBytes) connection.receive_buffer.resize(kRecvBufferBytes);
  RecvTimeout timeout = wait;
  // Everything this pump reads shares one local time; the view gets its snapshots together at the end.
  std::vector<SnapshotFrame>& burst = connection.snapshot_burst;
  burst.clear();
  for (;;) {
    const RecvResult got = connection.socket->recv(connection.receive_buffer, timeout);
    // Only the first receive may use up `wait`; later ones take what has already arrived.
    timeout = std::nullopt;
    // A failed receive ends this pump's reading, not the connection; the next pump tries again.
    if (!got) {
      static logging::dedup::DedupSite site;
      const std::string error = got.error().message();
      logging::warn(site, "recv", kTarget, "receive failed", {{"error", error}});
      break;
    }
    if (!*got) break;
    route(connection, now, std::span(connection.receive_buffer).first((*got)->size), (*got)->from, burst);
  }
  // Runs after a failed receive too, so the snapshots read before it still reach the view.
  view::push_frames(connection.view, now, burst);
  burst.clear();
}

// Moves the demo clock on, then plays each record that has come due. The next record waits in
// `pending`, so its time can be checked before it is used; an empty `pending` means the demo is
// over.
void play_records(ServerConnection& connection, DemoPlayback& playback, std::uint64_t now) {
  // The first pump has nothing to measure from and leaves the clock at 0. A stall of 5000 ms moves
  // it by 250.
  if (playback.previous_pump && !playback.paused) {
    const std::uint64_t step = now > *playback.previous_pump ? now - *playback.previous_pump : 0;
    playback.clock_ms += std::min(step, kMaxDemoStepMs);
  }
  // Updated while paused too, so that the pause is not added to the clock on resuming.
  playback.previous_pump = now;

  while (playback.pending && record_time(*playback.pending) <= static_cast<std::int64_t>(playback.clock_ms)) {
    DemoRecord record = std::move(*playback.pending);
    playback.pending.reset();
    if (auto* command = std::get_if<demo::Command>(&record)) {
      auto parsed = ui::parse_server_command(command->text);
      if (!parsed || is_left_to_client(*parsed)) {
        connection.received_commands.push_back(std::move(command->text));
      } else {
        if (const auto* map = std::get_if<ui::command::Map>(&*parsed)) connection.map_name = map->name;
        ui::apply_server_command(playback.game_state, std::move(*parsed));
      }
    } else if (auto* snap = std::get_if<demo::Snapshot>(&record)) {
      ui::take_snapshot_hud(playback.game_state, snap->frame);
      view::push_frame(connection.view, now, std::move(snap->frame));
    } else {
      view::clear_frames(connection.view);
    }
    auto next = snapshot::read_demo_record(playback.reader);
    if (!next) {
      // This destroys `playback`, so the loop must not go round again.
      connection.state = connection::Disconnected{"The demo is damaged: " + next.error().text()};
      return;
    }
    playback.pending = std::move(*next);
  }
  if (!playback.pending) connection.state = connection::Disconnected{"End of demo"};
}

}  // namespace

// Sends nothing itself; requests go out from the pump. The clock is kept by pointer and must
// outlive the connection. Taking clock_start here makes now_ms begin at 0, in step with last_heard
// and last_pump.
ServerConnection client::connect_to(const Address& server, std::unique_ptr<Transport> socket,
                                    const platform::Clock& clock, std::uint16_t qport, std::string name,
                                    std::string password) {
  ServerConnection connection;
  connection.state = connection::Connecting{connect::new_connector(server, qport, std::move(name), std::move(password))};
  connection.socket = std::move(socket);
  connection.clock = &clock;
  connection.clock_start = clock.now();
  connection.server = server;
  return connection;
}

// A demo without records is no error: `pending` stays empty and the first pump ends it with "End
// of demo". Here too the clock must outlive the connection.
DemoResult<ServerConnection> client::play_demo(DemoReader reader, const platform::Clock& clock) {
  auto playback = std::make_unique<DemoPlayback>();
  playback->reader = std::move(reader);
  auto first = snapshot::read_demo_record(playback->reader);
  if (!first) return std::unexpected(std::move(first.error()));
  playback->pending = std::move(*first);
  ServerConnection connection;
  connection.state = connection::PlayingDemo{std::move(playback)};
  connection.clock = &clock;
  connection.clock_start = clock.now();
  view::clear_frames(connection.view);
  return connection;
}

// A clock that has fallen behind clock_start gives 0, not a huge unsigned number.
std::uint64_t client::now_ms(const ServerConnection& connection) {
  const auto elapsed = connection.clock->now() - connection.clock_start;
  return elapsed.count() <= 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void client::pump_connection(ServerConnection& connection, std::chrono::milliseconds wait) {
  std::uint64_t now = now_ms(connection);
  // After a long gap between pumps the silence may be the client's own, so the server gets a fresh
  // start: a gap of 2001 ms resets last_heard, one of 2000 ms does not.
  if (now - connection.last_pump > kStallForgivenMs) connection.last_heard = now;
  connection.last_pump = now;

  if (auto* demo = std::get_if<connection::PlayingDemo>(&connection.state)) {
    play_records(connection, *demo->playback, now);
  } else {
    if (auto* connecting = std::get_if<connection::Connecting>(&connection.state)) {
      Connector& connector = connecting->connector;
      // The fortieth request still goes out; a later pump that finds the connector still waiting
      // gives up instead of sending another.
      if (connector.sends < kMaxConnectRequests || !connector.is_waiting()) {
        if (connection.socket) connect::resend(connector, static_cast<std::uint32_t>(now), *connection.socket);
      } else {
        const std::string server = format_address(connection.server);
        logging::error(kTarget, "connection attempt timed out", {{"server", logging::Display{server}}});
        connection.state = connection::Disconnected{std::string(kTimedOut)};
      }
    }
    receive_all(connection, now, wait);
    // Checked after receiving, so datagrams that queued up during a slow frame count first. With
    // the default limit, silence of 40000 ms is still allowed and 40001 ms is not.
    if (std::holds_alternative<connection::Connected>(connection.state) &&
        now - connection.last_heard > static_cast<std::uint64_t>(connection.timeout.count())) {
      connection.state = connection::Disconnected{std::string(kTimedOut)};
    }
  }
  // Read again so that time spent waiting inside this pump does not count as a stall in the next.
  connection.last_pump = now_ms(connection);
}

bool client::queue_command(ReliableQueue& queue, std::string_view text) { return !session::queue_reliable(queue, text); }

bool client::queue_command_string(ReliableQueue& queue, std::string text) { return queue_command(queue, text); }

bool client::send_command(ServerConnection& connection, std::string_view text) {
  auto* connected = std::get_if<connection::Connected>(&connection.state);
  if (!connected) return false;  // connecting, ended or playing a demo: nowhere to send
  const std::int32_t server_id = ui::server_id(connected->session->game_state).value_or(0);
  const std::string command = ui::menu_response_command(text, server_id);
  if (queue_command(connected->session->reliable, command)) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "command-overflow", kTarget, "reliable command dropped: the send queue is full");
    return false;
  }
  return true;
}

// The state changes last because send_command queues only while connected. If the queue is full,
// "disconnect" is dropped with a warning and the packets go out without it.
void client::close_connection(ServerConnection& connection) {
  finish_demo(connection.demo);
  auto* connected = std::get_if<connection::Connected>(&connection.state);
  if (connected && connected->session && connection.socket) {
    send_command(connection, "disconnect");
    for (int i = 0; i < kLeavePackets; ++i) session::send_client_packet(*connected->session, *connection.socket);
  }
  connection.state = connection::Disconnected{std::string(kClosedByClient)};
}

}  // namespace net
