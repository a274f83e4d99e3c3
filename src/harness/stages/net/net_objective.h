// The net-objective stage: Search and Destroy on mp_ruins over the real network path. Two real UDP clients
// join an in-process server; the attacker picks the bomb up, carries its head icon, stands in a bomb zone
// holding use until the bomb is planted (the zone's hint showing on the way), and the defender stands at the
// defuse trigger holding use until it is defused. The stage moves the players and presses the buttons; the
// triggers, timers and game objects are the scripts' and the server's.
//
//   auto report = harness::net_objective::run(ctx);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "harness/netclient/net_stage_client.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "net/snapshot.h"
#include "sim/cm/vec3.h"
#include "util/error.h"

namespace server {
struct Server;
struct GameEntity;
}  // namespace server

namespace harness::net_objective {

inline constexpr std::uint8_t kAnyTeam = 255;
inline constexpr float kNearSpot = 24;
inline constexpr std::string_view kCarrierIcon = "waypoint_bomb";

// Switched on: the origin's height strictly between -1000 and 5000.
bool switched_on(const server::GameEntity& entity);
// The first entity slot in use of the classname, whose target name begins with the prefix (when one is
// given), of the team (unless kAnyTeam), switched on.
std::optional<std::uint16_t> find_trigger(std::span<const server::GameEntity> entities, std::string_view classname,
                                          std::optional<std::string_view> prefix, std::uint8_t team);
struct Zone {
  std::uint16_t entity = 0;
  std::uint8_t team = 0;
  bool operator==(const Zone&) const = default;
};
// The first bomb zone in entity order that a team may use: a use trigger in use, named "bombzone...", of a
// team other than 0, not lowered out of the map.
std::optional<Zone> find_zone(std::span<const server::GameEntity> entities);
// The client teleported to the spot unless it already stands within 24 units of it across the ground, so
// that the scripts' use timers run on.
void move_near(server::Server& server, std::uint16_t client, const sim::Vec3& spot);
// The head icon the frame shows on the player's entity: the material's name, or none when the entity is
// absent, carries no icon or the viewer holds no game state.
std::optional<std::string> seen_head_icon(std::uint16_t player, const NetStageClient& viewer,
                                          const net::SnapshotFrame& newest);
// The client record's movement for a failure text, or "no body".
// What one look at the carrier's head icon decides: none or an empty name waits on, the carrier's icon ends
// the wait, any other name is the stage's failure text.
struct IconCheck {
  bool arrived = false;
  std::optional<std::string> failure;
};
IconCheck check_head_icon(const std::optional<std::string>& seen);
std::string describe_player(const server::Server& server, const NetStageClient& client);
std::string_view team_name(std::uint8_t team);
// Which client plants: 0 when it is spawned on the zone's team, else 1 when it is, else none.
std::optional<int> planter(const std::array<std::optional<std::uint8_t>, 2>& spawned_teams, std::uint8_t zone_team);

util::Result<StageReport> run(const StageCtx& ctx);

// The stage's Failed report with that reason and nothing else.
StageReport fail(std::string reason);

}  // namespace harness::net_objective
