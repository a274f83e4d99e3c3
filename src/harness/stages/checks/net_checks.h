// Checks of the network protocol and gameplay stages: answering a master server, collecting the results of
// client threads, judging spots in a map, a client's view of votes and items, shot summaries and the
// failed reports of three stages. Each acts only on what it is handed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/netclient/net_stage_client.h"
#include "harness/report/stage_report.h"
#include "net/address.h"
#include "net/connection.h"
#include "net/entity_state.h"
#include "net/oob.h"
#include "net/transport.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "sim/cm/trace_world.h"
#include "sim/cm/vec3.h"
#include "sim/state/inventory.h"
#include "sim/weapon/table.h"

namespace server {
struct Server;
}

namespace harness {

namespace net_master {

struct Outgoing {
  net::Address to;
  net::OobMessage message;
  bool operator==(const Outgoing&) const = default;
};

// A listed master's Servers gives its list; its Challenge queues the GetServers that answers it; anything
// else, and everything from an address not in the list, is dropped.
std::optional<std::vector<net::Address>> handle_master_reply(std::span<const net::Address> masters,
                                                             const net::Address& sender,
                                                             const net::OobMessage& message,
                                                             std::vector<Outgoing>& outgoing);

}  // namespace net_master

namespace net_match {

// A client thread of the match stage and where its body leaves its result.
template <class Result>
struct ClientThread {
  platform::Thread thread;
  std::shared_ptr<Result> result = std::make_shared<Result>();
};

// Waits for every thread; one that ended by an internal failure gives the empty result, and its failure
// goes no further.
template <class Result>
std::vector<Result> join_clients(std::vector<ClientThread<Result>> threads) {
  std::vector<Result> results;
  results.reserve(threads.size());
  for (ClientThread<Result>& client : threads) {
    const bool ended_well = client.thread.join().has_value();
    results.push_back(ended_well && client.result ? std::move(*client.result) : Result{});
  }
  return results;
}

}  // namespace net_match

namespace net_mover {

struct FloorCandidate {
  std::string name;
  sim::Vec3 position{};
};

// The first candidate with walkable floor within 100 units below it in the collision world and 200 units
// of room above that floor in the second world, as (x, y, floor height).
std::optional<sim::Vec3> find_floor_spot(const sim::cm::TraceWorld& collision, const sim::cm::TraceWorld& second,
                                         std::span<const FloorCandidate> candidates);

}  // namespace net_mover

namespace net_turret {

struct TurretCandidate {
  sim::Vec3 origin{};
  std::uint16_t entity = 0;
  float yaw = 0;  // degrees
};

// The stage's own search for a standing spot behind one turret, over the stage's world.
using SpotFinder = std::function<std::optional<sim::Vec3>(const TurretCandidate&)>;

struct TurretSpot {
  TurretCandidate turret;
  sim::Vec3 spot{};
};

std::optional<TurretSpot> find_turret_spot(std::span<const TurretCandidate> candidates, const SpotFinder& finder);

inline constexpr std::uint8_t kTurretType = 3;

// The turret's aim, relative to its base, is the yaw of the pose its state carries (`angles2`): folded
// into -180 to 180 degrees, a swing is more than 1 degree off 0. The first turret of the number decides;
// an entity of another type never counts.
bool turret_turned(std::span<const net::EntityState> entities, std::uint16_t number);
StageReport failed(std::string reason);

}  // namespace net_turret

namespace net_loopback {

// A connection in its first state over any datagram transport (an in-process endpoint or a UDP socket).
net::ServerConnection new_connection(std::unique_ptr<net::Transport> transport, const net::Address& server,
                                     std::uint16_t qport, std::string name, std::string password,
                                     const platform::Clock& clock = platform::system_clock());

}  // namespace net_loopback

namespace net_info {

// The server cvar's value text; empty when there is no such cvar.
std::string cvar_text(const server::Server& server, std::string_view name);

}  // namespace net_info

namespace net_vote {

// The server's answer to the unknown client command "frobnicate" is among the lines.
bool check_unknown_verb(std::span<const std::string> lines);
// The chat line without the marker characters (code 21) in front of its text.
ChatLine strip_chat_marker(ChatLine line);
// Config strings 13 to 16 (the vote's time, text, yes and no counts); empty texts without a game state.
std::array<std::string, 4> vote_strings(const net::ServerConnection& connection);
StageReport failed_report(std::string reason);

}  // namespace net_vote

namespace net_items {

// Weapon n (1 to 255) is held and its ammunition type has rounds in stock.
bool holds_with_ammo(std::uint32_t weapon, const sim::weapon::WeaponTable& table, const sim::state::Inventory& inventory);
// Weapon n (1 to 255) is held and the clip of its clip type holds rounds: what a picked-up weapon brings,
// whatever the stock slot says.
bool holds_weapon(std::uint32_t weapon, const sim::weapon::WeaponTable& table, const sim::state::Inventory& inventory);
StageReport failed_report(std::string reason);

}  // namespace net_items

namespace net_antilag {

struct ShotStats {
  std::uint32_t shots = 0;
  std::uint32_t hits = 0;
  std::vector<double> rewind_ms;
};

// "{prefix}.hit_rate", "{prefix}.shots" and "{prefix}.rewind_ms" (the mean, 0 for none).
void record_hits(StageReport& report, std::string_view prefix, const ShotStats& stats);
StageReport failed_report(std::string reason);

}  // namespace net_antilag
}  // namespace harness
