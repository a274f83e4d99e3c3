// The client of the driver's network stages: one game connection to a server inside the driver's process,
// and what the stages read back from it (print and chat lines, whether the client has a body, the first use
// hint seen while activate was held). The stage that owns a client pumps it in its loop; each pump runs the
// connection for at most 1 ms, answers the team and class menus, and sends one movement command whose time
// never repeats. A stage that checks prediction keeps a `Prediction` beside the client, pushes each command
// a pump sent into its ring (`stage_command` of the client's new command time and the snapshot it saw) and
// calls `predict` on each new snapshot.
//
//   harness::NetStageClient client{.connection = net::client::connect_to(server, std::move(endpoint), clock,
//                                                                       qport, "alice", "")};
//   for (;;) { serve_a_frame(); client.pump(); if (client.has_body) break; }
//
// A stage against a server of its own process makes each client with `NetStageClient::connect` (its own
// UDP socket on 127.0.0.1) and moves server and clients together with `pump_pair`.
//
// A client is pumped and predicted only by the thread that owns it; nothing here locks.
#pragma once

#include <cstdint>
#include <chrono>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/address.h"
#include "net/connection.h"
#include "net/transport.h"
#include "platform/clock.h"
#include "net/snapshot.h"
#include "sim/cm/trace_world.h"
#include "sim/cm/vec3.h"
#include "sim/pm/params.h"
#include "sim/state/inventory.h"
#include "sim/state/player_state.h"
#include "sim/state/user_cmd.h"
#include "sim/weapon/table.h"
#include "sim/world.h"

namespace server {
struct Server;
}

namespace harness {

// The use hints' texts: config string kHintConfigBase + the player state's hint index.
inline constexpr std::uint16_t kHintConfigBase = 277;
inline constexpr std::uint32_t kAttackButton = 0x1;
inline constexpr std::uint32_t kActivateButton = 0x8;
// The player state's flag that toggles on every teleport: prediction keeps no offset across it.
inline constexpr std::uint32_t kTeleportFlag = 0x2;
// A predicted origin further than this from the new prediction of the same time counts as a correction.
inline constexpr float kCorrectionDistance = 0.1f;

struct ChatLine {
  std::uint16_t client = 0;
  std::uint8_t flag = 0;
  std::string text;
  bool operator==(const ChatLine&) const = default;
};

// The network player state carries the hint's kind and text index but not its entity (the server keeps
// that to itself), so a hint is known by its kind.
struct SeenHint {
  std::uint8_t kind = 0;
  std::string text;
  bool operator==(const SeenHint&) const = default;
};

struct NetStageClient {
  net::ServerConnection connection;
  std::vector<std::string> print_lines = {};
  std::vector<ChatLine> chat_lines = {};
  bool has_body = false;
  std::uint16_t body_number = 0;
  std::optional<SeenHint> hint = {};
  // Set by the stage: they become the command's buttons and yaw.
  bool activate = false;
  bool attack = false;
  std::optional<float> aim_yaw = {};  // degrees
  std::int32_t command_time = 0;  // of the last command sent, ms
  std::uint64_t menu_answers = 0;  // the class answers' rotation

  // One step: the connection for at most 1 ms, the server's messages, the menus' answers, the newest
  // snapshot, and one command once the server's time can be estimated.
  void pump();

  // Client `index` of a stage: its own socket on 127.0.0.1 with a port the system picks, the name
  // "human{index}", the qport 6000 + index and `password` as the connect message's password. Nothing is
  // sent before the first pump; a socket that cannot be bound is the error.
  static std::expected<NetStageClient, net::IoError> connect(const net::Address& server, std::uint16_t index,
                                                             std::string password,
                                                             const platform::Clock& clock = platform::system_clock());

  // The server's loop for 16 ms, then `first` and `second` pumped once each, in that order.
  static void pump_pair(server::Server& server, NetStageClient& first, NetStageClient& second);
};

inline constexpr std::uint16_t kStageQportBase = 6000;
inline constexpr std::chrono::milliseconds kPairSlice{16};

// A yaw difference in degrees as a command's 16-bit angle code: truncated toward zero, NaN gives 0, above
// the signed 32-bit range 65,535 and below it 0 (the low bits of the saturated minimum).
std::uint32_t yaw_units(float degrees);

// The command a pump sends at that time for that snapshot (none before the first).
net::UserCmd stage_command(const NetStageClient& client, std::int32_t time, const net::SnapshotFrame* newest);

struct Prediction {
  std::deque<sim::state::UserCmd> commands;  // sent, oldest first
  bool last_valid = false;
  std::int32_t last_command_time = 0;
  sim::Vec3 last_origin{};
  sim::Vec3 correction{};  // what remains fades out as the client's own prediction fades it
  std::int32_t correction_time = 0;
  std::uint32_t corrections = 0;
  bool last_teleport_bit = false;
  bool started = false;
};

struct MoveLevel {
  const sim::cm::TraceWorld& world;
  std::shared_ptr<const sim::pm::MoveParams> params;
  const sim::weapon::WeaponTable* weapons = nullptr;
};

struct Predicted {
  sim::state::PlayerState state;
  sim::state::Inventory inventory;
  std::uint32_t replayed = 0;
};

// The newest snapshot's player with every command the server has not answered yet replayed on it, through
// the server's own movement step.
Predicted predict(Prediction& prediction, const net::SnapshotFrame& newest, const MoveLevel& level);

namespace net_mantle {

struct LedgeSpot {
  float x = 0;
  float y = 0;
  float z = 0;
  float yaw = 0;  // degrees, towards the ledge
  bool operator==(const LedgeSpot&) const = default;
};

inline constexpr int kLedgeGrid = 250;
inline constexpr std::int32_t kMantleContents = 0x1000000;
inline constexpr std::uint32_t kMantleSurfaces = 0x2000000 | 0x4000000;

// Floor spots in front of a wall that can be mantled, over a grid of the world's bounds (x outer, y inner,
// the four directions in order); none without a collision world.
std::vector<LedgeSpot> ledge_spots(const sim::world::World* world);

}  // namespace net_mantle
}  // namespace harness
