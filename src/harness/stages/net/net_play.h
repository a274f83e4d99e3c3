// What the network stages that play the real game share: the in-process game server they build from the
// install (its UDP port chosen by the system), the console lines they run on it, the test client they steer
// between server frames and its tick, and the server data a client's prediction runs on (the live movement
// parameters, the weapon table, the collision map).
//
//   auto server = stages::make_game_server(*ctx.install, ctx.stage_dir);
//   auto client = stages::StageClient::connect(*stages::server_address(**server), 7311, "rider", "allies");
//   for (;;) { server::run_for(**server, 16ms); if (auto time = stages::client_tick(*client)) ...; }
//
// Everything here runs on the thread that owns the server and the client.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "harness/netclient/net_stage_client.h"
#include "harness/report/stage_report.h"
#include "net/address.h"
#include "net/connection.h"
#include "net/transport.h"
#include "sim/cm/vec3.h"
#include "sim/pm/params.h"
#include "sim/state/user_cmd.h"
#include "sim/weapon/table.h"
#include "sim/world.h"
#include "util/error.h"

namespace server {
struct Server;
}

namespace harness::stages {

inline constexpr std::uint8_t kPlayerEntity = 1;
inline constexpr std::uint8_t kNormalMove = 0;
inline constexpr std::chrono::milliseconds kGameSlice{16};

// The dedicated server's own rules and network state on the install, with "+set net_port 0"; its data
// files go into the stage folder. The error is construction's text.
std::expected<std::unique_ptr<server::Server>, std::string> make_game_server(const std::filesystem::path& install,
                                                                            const std::filesystem::path& data_folder);
// 127.0.0.1 and the port the server's UDP socket is bound to; none without a network state.
std::optional<net::Address> server_address(const server::Server& server);
// Runs each line through the server's console in order; the first failure as "{line}: {error}".
std::optional<std::string> exec_lines(server::Server& server, std::span<const std::string_view> lines);

// The two real UDP clients of a two-client stage, joined to its server.
struct TwoClientMatch {
  NetStageClient a;
  NetStageClient b;
};
// What starting one gives: the clients; the stage Skipped ("cannot bind a UDP socket") for a server
// without a UDP address; or the text of the set-up line that failed, for the stage to fail with.
using TwoClientStart = std::variant<TwoClientMatch, StageReport, std::string>;

// A two-client stage's opening on the server it made: the server's address, its set-up lines run there in
// order, then clients 0 and 1 connected without a password. A client socket that cannot be bound is the
// error.
util::Result<TwoClientStart> start_two_client_match(std::string_view stage, server::Server& server,
                                                    std::span<const std::string_view> set_up);

// The level's collision and entity world; none before a map with collision data runs.
const sim::world::World* level_world(const server::Server& server);
// The server's movement parameters as the map start built them (mantle animations included), copied so
// that the client's prediction keeps them whatever the server does next.
std::shared_ptr<const sim::pm::MoveParams> live_move_params(const server::Server& server);
// The weapon table the client's movement code needs beside the parameters, copied likewise.
std::shared_ptr<const sim::weapon::WeaponTable> prediction_context(const server::Server& server);
// The map's entity text as its clip map holds it; empty without one.
std::string_view map_entity_text(const sim::world::World& world);

// The client slot holds a player in the game: in game, playing, on axis or allies, moving normally.
bool is_spawned(const server::Server& server, std::uint16_t client);
// The number of client slots whose network record is connected.
std::size_t connected_clients(const server::Server& server);
// Script runtime errors the server counted since its map started.
std::size_t script_error_count(const server::Server& server);
// Their texts, oldest first.
std::vector<std::string> script_error_texts(const server::Server& server);
// A run that passed while the scripts faulted still fails: the reason is the error texts as a bracketed
// list of quoted texts; its metrics and notes stay. Any other report, or no errors, is left alone.
void fail_on_script_errors(StageReport& report, std::span<const std::string> errors);

// "[x, y, z]": each number in its shortest form that reads back as the same float, with at least one digit
// after the point. The second form has no forced point (90 rather than 90.0).
std::string position_text(const sim::Vec3& position);
std::string float_text(float value);

// A test client of these stages: its connection over its own UDP socket, the team its team menus are
// answered with, and what its snapshots told of its body.
struct StageClient {
  net::ServerConnection connection;
  std::string team;
  bool has_body = false;
  std::uint16_t client_num = 0;
  std::int32_t last_command_time = 0;

  // A socket on 127.0.0.1 with a port the system picks, and the connection toward the server with an empty
  // password; nothing is sent before the first tick.
  static std::expected<StageClient, net::IoError> connect(const net::Address& server, std::uint16_t qport,
                                                          std::string name, std::string team);
};

// One step of the client: its connection for at most 1 ms; team menus answered with its team, class menus
// with "specops_mp", every other event dropped; the body from the newest snapshot; then, once a snapshot
// arrived and the server's clock can be estimated, the time for its next command, `behind_ms` before the
// estimate but never at or before the last one (stored as the last). None otherwise.
std::optional<std::int32_t> client_tick(StageClient& client, std::int32_t behind_ms = 0);

// Queues the command on the session and sends a client packet; nothing unless connected.
void send_command_packet(net::ServerConnection& connection, const sim::state::UserCmd& command);

// The sorted index round(q × (n − 1)) of the values sorted ascending with NaN last; NaN for none.
float nearest_rank(std::span<const float> sorted, double q);
// The values sorted ascending, NaN after every number.
void sort_nan_last(std::vector<float>& values);

}  // namespace harness::stages
