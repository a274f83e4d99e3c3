// The net-antilag stage: the server's lag compensation seen by two real UDP clients on mp_ruins. The shooter
// stamps each command 100 ms behind its estimate of the server time (when a client draws the others), aims
// where it draws a target strafing across a lane by a spawn point, and fires; with g_antilag 1 (read back from
// the server info the client received) at least 75% of its shots must hit, and after "set g_antilag 0" the
// server judges the same shots against the live body and at most 35% may hit.
//
//   auto report = harness::net_antilag::run(ctx);
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "harness/stage/stage.h"
#include "harness/stages/checks/net_checks.h"
#include "harness/stages/net/net_play.h"
#include "sim/cm/vec3.h"
#include "sim/world.h"

namespace server {
struct Server;
}

namespace harness::net_antilag {

inline constexpr std::int32_t kStampBehindMs = 100;
inline constexpr std::uint32_t kTrialShots = 24;
inline constexpr double kMinHitRateOn = 0.75;
inline constexpr double kMaxHitRateOff = 0.35;
inline constexpr float kLaneLength = 160;
inline constexpr float kStrafeHalf = 140;

using LagClient = stages::StageClient;
using TrialResult = ShotStats;

struct Lane {
  bool found = false;
  sim::Vec3 a{};  // the shooter's spot
  sim::Vec3 b{};  // the target's spot
  float yaw = 0;  // degrees, from b towards a
};

struct AntilagMatch {
  server::Server& server;
  LagClient shooter;
  LagClient target;
  Lane lane;
  int direction = 1;  // of the target's strafe along the lane's right
  std::chrono::steady_clock::time_point deadline;
};

// One step of a client: the connection, the menus, its body, and the time for its next command, stamped
// 100 ms behind the server time it estimates.
std::optional<std::int32_t> pump_client(LagClient& client);
// The server for 16 ms, the target's health back to 100, the target's strafe and the shooter's aim; true when
// the shooter fired.
bool step(AntilagMatch& match, bool fire);
// Shots at least 41 steps apart until 24 are counted; the error texts when the shooter has no body or the
// time runs out.
std::expected<TrialResult, std::string> trial(AntilagMatch& match);
// The first spawn point (in entity text order) with a level lane 160 units long towards one of eight
// directions: floors within 24 units ahead and under 12 to the sides, a clear crossing and clear sight lines.
Lane find_lane(const sim::world::World* world, std::string_view entity_text);
Lane find_lane(const server::Server& server);
// The server info's g_antilag as the client received it: empty when the key is absent, none without a game
// state.
std::optional<std::string> server_info_antilag(const LagClient& client);

// Judging. "None" or 'Some("{text}")'.
std::string debug_text(const std::optional<std::string>& value);
std::optional<std::string> judge_on(const TrialResult& trial);
std::optional<std::string> judge_off(const TrialResult& trial);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::net_antilag
