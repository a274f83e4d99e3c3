// The client's connection to one server, or a demo played in its place. Once per frame (and whenever the
// client may wait briefly for traffic) the client pumps it: the pump drives the connect handshake, turns
// an accepted connection into a session with its first reliable commands, reads every waiting datagram,
// records the demo, plays a demo back on its own clock, and notices time-outs and disconnects. What the
// rest of the client needs is left in the connection: commands to act on, voice, the level of the last map
// command, decoded frames in `view`, and the state with its reason once the connection has ended.
//
//   auto connection = net::client::connect_to(server, std::move(socket), platform::system_clock(), qport, name, "");
//   each frame: net::client::pump_connection(connection, std::chrono::milliseconds(0));
//               take connection.received_commands, connection.received_voice, read connection.view
//   net::client::send_command(connection, "say hello");
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/address.h"
#include "net/connect.h"
#include "net/demo.h"
#include "net/game_state.h"
#include "net/reliable.h"
#include "net/session.h"
#include "net/transport.h"
#include "net/view.h"
#include "platform/clock.h"

namespace net {

// Requests a connect attempt sends before it gives up.
inline constexpr std::uint32_t kMaxConnectRequests = 40;
// A client stall longer than this (a level load) is not held against the server.
inline constexpr std::uint64_t kStallForgivenMs = 2'000;
// The most a demo's clock moves in one pump, however long the client stalled.
inline constexpr std::uint64_t kMaxDemoStepMs = 250;
inline constexpr std::chrono::milliseconds kDefaultServerTimeout{40'000};

struct DemoPlayback {
  std::optional<std::uint64_t> previous_pump;
  ui::GameState game_state = ui::new_game_state();
  DemoReader reader;
  std::optional<DemoRecord> pending;  // the next record, already read
  std::uint64_t clock_ms = 0;
  bool paused = false;  // set by the client's frame
};

namespace connection {

struct Connecting {
  Connector connector;
};
struct Connected {
  std::unique_ptr<ClientSession> session;  // large: its ring of frames stays put when the state moves
};
struct PlayingDemo {
  std::unique_ptr<DemoPlayback> playback;
};
struct Refused {
  std::string reason;
};
struct Disconnected {
  std::string reason;
};

}  // namespace connection

using ConnectionState = std::variant<connection::Connecting, connection::Connected, connection::PlayingDemo,
                                     connection::Refused, connection::Disconnected>;

struct ServerConnection {
  ViewFrames view;
  ConnectionState state;
  std::vector<std::string> pending_commands;   // sent first once the server accepts
  std::vector<std::string> received_commands;  // for the client to act on; it empties the list
  std::unique_ptr<Transport> socket;           // none while a demo plays without a network
  std::vector<std::uint8_t> receive_buffer;
  std::vector<SnapshotFrame> snapshot_burst;  // a pump's snapshots, kept so that no pump allocates it
  std::string map_name;
  std::vector<ServerVoice> received_voice;
  std::optional<std::string> userinfo;  // the user-info command sent first on acceptance
  std::optional<DemoWriter> demo;
  std::uint64_t demo_started = 0;
  const platform::Clock* clock = nullptr;
  std::chrono::nanoseconds clock_start{};
  std::chrono::milliseconds timeout = kDefaultServerTimeout;
  Address server;
  std::uint64_t last_heard = 0;
  std::uint64_t last_pump = 0;
};

namespace client {

ServerConnection connect_to(const Address& server, std::unique_ptr<Transport> socket, const platform::Clock& clock,
                            std::uint16_t qport, std::string name, std::string password);
// A demo in place of a server; its first record is read here, so a demo that cannot even start is an error.
DemoResult<ServerConnection> play_demo(DemoReader reader, const platform::Clock& clock);

// Whole milliseconds since the connection's clock started.
std::uint64_t now_ms(const ServerConnection& connection);

// `wait` (under a second) is how long the first receive may wait for a datagram.
void pump_connection(ServerConnection& connection, std::chrono::milliseconds wait);

// True when the queue was full and the text was dropped.
bool queue_command(ReliableQueue& queue, std::string_view text);
bool queue_command_string(ReliableQueue& queue, std::string text);
// Queues one command for the server while connected; a menu answer carries the server id. Discarded in
// every other state. True when the text was queued: false when it was discarded or the full queue dropped
// it, so a caller that keeps state in step with the server knows to send it again.
bool send_command(ServerConnection& connection, std::string_view text);

// Ends the connection from the client's side: finishes a demo being recorded and, while connected, queues
// "disconnect" and sends it in three packets at once, so that the server hears of it though one be lost.
// The connection is Disconnected afterwards, whatever state it was in, and sends nothing more.
inline constexpr int kLeavePackets = 3;
inline constexpr std::string_view kClosedByClient = "Disconnected";
void close_connection(ServerConnection& connection);

}  // namespace client
}  // namespace net
