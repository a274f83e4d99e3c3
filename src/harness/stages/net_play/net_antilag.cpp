/*
 * Runs the same shooting trial with g_antilag at 1 and then at 0, and expects many hits in the
 * first and few in the second. A lane is found by a spawn point; the target strafes across it
 * while the shooter aims at the place where its own client draws the target. Time advances through
 * step, which runs the server and then lets each client send a command, and the results are read
 * from the server's record of the shooter. The lane is set after both bodies exist, and until then
 * the target sends commands without movement.
 */
#include "harness/stages/net_play/net_antilag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "content/entity_string.h"
#include "harness/netclient/net_stage_client.h"
#include "harness/stages/common/support.h"
#include "net/game_state.h"
#include "net/snapshot.h"
#include "net/view.h"
#include "server/core/client.h"
#include "server/core/console.h"
#include "server/core/server.h"
#include "server/game/entity.h"
#include "server/net/netsv.h"

namespace harness::net_antilag {
namespace {

using namespace std::chrono_literals;

constexpr std::int32_t kLaneMask = 0x10011;
constexpr sim::Vec3 kBodyMins{-15, -15, 0};
constexpr sim::Vec3 kBodyMaxs{15, 15, 70};
// The bottom is raised by 18 so that low ledges on the strafing path do not count as obstacles.
constexpr sim::Vec3 kCrossingMins{-15, -15, 18};
constexpr sim::Vec3 kPoint{0, 0, 0};
constexpr float kFloorAbove = 40;
constexpr float kFloorSpan = 140;
// The floor at the shooter's end may differ more in height than the floor at the two ends of the
// strafe, which the target runs over all the time.
constexpr float kAheadStep = 24;
constexpr float kSideStep = 12;
constexpr float kCrossingHalf = 168;
constexpr float kEyeHeight = 60;
constexpr float kAimHeight = 40;
constexpr float kMinDrawnSpeed = 150;  // units per second
constexpr std::int32_t kSpeedSpanMs = 32;
// Steps to wait between shots, so that each shot stands apart and its lag can be sampled before
// the next.
constexpr std::uint32_t kGateSteps = 40;
constexpr int kTrailingSteps = 10;
constexpr int kSettleSteps = 60;
constexpr int kSwitchSteps = 20;
constexpr auto kDeadline = 240s;
constexpr std::uint16_t kTargetHealth = 100;
constexpr std::uint16_t kShooterQport = 7301;
constexpr std::uint16_t kTargetQport = 7302;
// Degrees in one radian: dividing by it gives radians, multiplying gives degrees.
constexpr double kDegrees = 180.0 / std::numbers::pi;

// Yaw 0 gives (0, -1) and yaw 90 gives (1, 0).
sim::Vec3 right_of(float yaw) {
  const double r = yaw / kDegrees;
  return {static_cast<float>(std::sin(r)), static_cast<float>(-std::cos(r)), 0};
}

sim::Vec3 along(const sim::Vec3& from, const sim::Vec3& dir, float distance) {
  return {from[0] + dir[0] * distance, from[1] + dir[1] * distance, from[2]};
}

// The floor under (x, y) for a height h: its height, when the trace found walkable floor.
std::optional<float> floor_at(const sim::world::World& world, float x, float y, float h) {
  const sim::cm::Trace down = sim::world::trace_box(world, {x, y, h + kFloorAbove}, {x, y, h + kFloorAbove - kFloorSpan},
                                                    kBodyMins, kBodyMaxs, sim::world::kNoEntity, kLaneMask);
  if (down.start_solid || down.fraction >= 1 || !down.walkable) return std::nullopt;
  // The trace runs from 40 above h to 100 below. With h and the floor both at 0 it stops at
  // fraction 40/140, so the result is 40 - 40 + 1 = 1; the extra unit keeps a body placed there
  // off the floor.
  return h + kFloorAbove - kFloorSpan * down.fraction + 1;
}

// The target's place is the spawn point and the shooter's lies ahead of it along the yaw. The
// tests run from floor heights to the strafing path to the lines of sight, and the first that
// fails rejects this direction.
std::optional<Lane> lane_at(const sim::world::World& world, const sim::Vec3& spawn, float g, float yaw) {
  const double r = yaw / kDegrees;
  const sim::Vec3 forward{static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r)), 0};
  const sim::Vec3 right = right_of(yaw);
  const sim::Vec3 f = along(spawn, forward, kLaneLength);
  const sim::Vec3 plus = along(spawn, right, kStrafeHalf);
  const sim::Vec3 minus = along(spawn, right, -kStrafeHalf);
  const auto g_f = floor_at(world, f[0], f[1], g);
  const auto g_plus = floor_at(world, plus[0], plus[1], g);
  const auto g_minus = floor_at(world, minus[0], minus[1], g);
  if (!g_f || !g_plus || !g_minus) return std::nullopt;
  // The bounds differ at the limit: a difference of exactly 24 ahead is accepted, while exactly 12
  // at the side is not.
  if (std::abs(*g_f - g) > kAheadStep || std::abs(*g_plus - g) >= kSideStep || std::abs(*g_minus - g) >= kSideStep) {
    return std::nullopt;
  }
  const sim::Vec3 cross_from = along({spawn[0], spawn[1], g}, right, kCrossingHalf);
  const sim::Vec3 cross_to = along({spawn[0], spawn[1], g}, right, -kCrossingHalf);
  // A body-sized box is swept over the whole crossing and has to reach the far end, so nothing can
  // stop the target halfway.
  const sim::cm::Trace crossing =
      sim::world::trace_box(world, cross_from, cross_to, kCrossingMins, kBodyMaxs, sim::world::kNoEntity, kLaneMask);
  if (crossing.start_solid || crossing.fraction < 1) return std::nullopt;
  const sim::Vec3 eye{f[0], f[1], *g_f + kEyeHeight};
  // Fifteen sight lines: five places across the strafe at three heights. The factor 1.2 reaches
  // past the turning points, because the target turns only after it has crossed them.
  for (const float k : {-1.2f, -0.6f, 0.0f, 0.6f, 1.2f}) {
    for (const float dz : {20.0f, 40.0f, 60.0f}) {
      const sim::Vec3 at = along({spawn[0], spawn[1], g + dz}, right, -kStrafeHalf * k);
      const sim::cm::Trace sight = sim::world::trace_box(world, eye, at, kPoint, kPoint, sim::world::kNoEntity, kLaneMask);
      if (sight.fraction != 1) return std::nullopt;
    }
  }
  return Lane{.found = true, .a = {f[0], f[1], *g_f}, .b = {spawn[0], spawn[1], g}, .yaw = yaw};
}

const net::SnapshotFrame* newest_frame(const LagClient& client) {
  return client.connection.view.frames.empty() ? nullptr : &client.connection.view.frames.back().frame;
}

bool body_ready(const server::Server& server, const LagClient& client) {
  return client.has_body && stages::is_spawned(server, client.client_num);
}

// The server adds the delta angles to what a command carries, so they are taken off first. To look
// at 90 with a delta of 30, the command has to say 60.
void aim(sim::state::UserCmd& command, const net::SnapshotFrame& frame, float pitch, float yaw) {
  command.angles[0] = yaw_units(pitch - frame.player_state.delta_angles[0]);
  command.angles[1] = yaw_units(yaw - frame.player_state.delta_angles[1]);
}

// This is the interpolated place the shooter's client would show at that time, not the server's
// live position; the difference between them is what the trial measures. None when the target is
// not in view as a player.
std::optional<sim::Vec3> drawn_at(const LagClient& shooter, std::uint16_t target, std::int32_t time) {
  for (const net::EntityState& e : net::view::entity_lerped(shooter.connection.view, time, true, shooter.client_num)) {
    if (e.number == target && e.type == stages::kPlayerEntity) return sim::Vec3{e.origin[0], e.origin[1], e.origin[2]};
  }
  return std::nullopt;
}

void move_target(AntilagMatch& match, std::int32_t time) {
  sim::state::UserCmd command;
  command.time = time;
  const net::SnapshotFrame* frame = newest_frame(match.target);
  if (match.lane.found) {
    const sim::Vec3 p = frame ? sim::Vec3{frame->player_state.origin[0], frame->player_state.origin[1], 0}
                              : match.lane.b;
    const sim::Vec3 right = right_of(match.lane.yaw);
    // The signed distance from the lane's centre along its right side. Without a snapshot the
    // centre itself is used, which gives 0 and keeps the direction.
    const float d = (p[0] - match.lane.b[0]) * right[0] + (p[1] - match.lane.b[1]) * right[1];
    // Turns only when the target is past an end and still moving outward. Testing the distance
    // alone would flip the direction again on each step until it was back inside.
    if ((d > kStrafeHalf && match.direction == 1) || (d < -kStrafeHalf && match.direction == -1)) {
      match.direction = -match.direction;
    }
    if (frame) aim(command, *frame, 0, match.lane.yaw);
    else command.angles[1] = yaw_units(match.lane.yaw);
    command.right_move = static_cast<std::int8_t>(std::clamp(match.direction * 127, -128, 127));
  }
  // Sent even without a lane or a snapshot; the command then holds no movement.
  stages::send_command_packet(match.target.connection, command);
}

// Returns whether the attack button went out in this command, which does not yet mean that the
// server counted a shot.
bool move_shooter(AntilagMatch& match, std::int32_t time, bool fire) {
  sim::state::UserCmd command;
  command.time = time;
  const net::SnapshotFrame* frame = newest_frame(match.shooter);
  bool fired = false;
  if (frame && match.shooter.has_body && match.target.has_body) {
    const auto now = drawn_at(match.shooter, match.target.client_num, time);
    const auto before = drawn_at(match.shooter, match.target.client_num, time - kSpeedSpanMs);
    if (now && before) {
      const sim::state::PlayerState& ps = frame->player_state;
      const sim::Vec3 eye{ps.origin[0], ps.origin[1], ps.origin[2] + ps.view_height};
      const double dx = (*now)[0] - eye[0];
      const double dy = (*now)[1] - eye[1];
      const double dz = (*now)[2] + kAimHeight - eye[2];
      const auto yaw = static_cast<float>(std::atan2(dy, dx) * kDegrees);
      // Pitch is negative when looking up, hence the minus sign for a target above the eye.
      const auto pitch = static_cast<float>(-std::atan2(dz, std::hypot(dx, dy)) * kDegrees);
      aim(command, *frame, pitch, yaw);
      // Two drawn places 32 ms apart give the speed, so the minimum of 150 units per second means
      // at least 4.8 units between them.
      const double speed =
          std::hypot((*now)[0] - (*before)[0], (*now)[1] - (*before)[1]) * 1000.0 / kSpeedSpanMs;
      // While the target turns around it is slow, and its drawn and live places lie close
      // together, so a hit there would say little about rewinding.
      if (fire && match.lane.found && speed >= kMinDrawnSpeed) {
        command.buttons |= kAttackButton;
        fired = true;
      }
    }
  }
  stages::send_command_packet(match.shooter.connection, command);
  return fired;
}

std::string samples_text(const std::vector<double>& samples) { return fmt::format("[{}]", fmt::join(samples, ", ")); }

}  // namespace

std::optional<std::int32_t> pump_client(LagClient& client) { return stages::client_tick(client, kStampBehindMs); }

// The server moves first, so the clients answer with its newest state. The result tells whether
// the shooter's attack went out during this step.
bool step(AntilagMatch& match, bool fire) {
  server::run_for(match.server, stages::kGameSlice);
  if (match.target.has_body && match.target.client_num < match.server.level.entities.size()) {
    server::GameEntity& body = match.server.level.entities[match.target.client_num];
    // Health is filled up again on each step so that hits do not kill the target, which would end
    // the strafe and send it back to a spawn point.
    if (body.in_use()) body.health = kTargetHealth;
  }
  if (const auto time = pump_client(match.target)) move_target(match, *time);
  if (const auto time = pump_client(match.shooter)) return move_shooter(match, *time, fire);
  return false;
}

std::expected<TrialResult, std::string> trial(AntilagMatch& match) {
  if (!match.shooter.has_body || match.shooter.client_num >= match.server.level.clients.size()) {
    return std::unexpected("the shooter has no body");
  }
  const server::GameClient& record = match.server.level.clients[match.shooter.client_num];
  // The record's counters keep running, so the second trial would include the first one's shots
  // and hits without these baselines.
  const std::int32_t base_shots = record.shots_fired;
  const std::int32_t base_hits = record.enemy_hits;
  // Starts full, so the first shot may go out at once.
  std::uint32_t gate = kGateSteps;
  TrialResult result;
  for (;;) {
    const auto shots = static_cast<std::uint32_t>(std::max(0, record.shots_fired - base_shots));
    if (shots >= kTrialShots) {
      // Steps without firing let the last shots and their hits be recorded before the final
      // reading. The shot count is read again and may exceed the number asked for.
      for (int i = 0; i < kTrailingSteps; ++i) step(match, false);
      result.shots = static_cast<std::uint32_t>(std::max(0, record.shots_fired - base_shots));
      result.hits = static_cast<std::uint32_t>(std::max(0, record.enemy_hits - base_hits));
      return result;
    }
    if (std::chrono::steady_clock::now() > match.deadline) {
      return std::unexpected(fmt::format("{} of {} shots fired before the time ran out", shots, kTrialShots));
    }
    if (step(match, gate >= kGateSteps)) {
      gate = 0;
    } else if (gate != 0) {
      // Counts up from the sample taken one step after a shot. At 40 firing is allowed again, and
      // the gate stays open until the target is fast enough for the next shot.
      ++gate;
    } else {
      // Taken on the step after the shot, as the server's time minus the time in the last command
      // it recorded for the shooter.
      result.rewind_ms.push_back(static_cast<double>(match.server.level_time - record.command.time));
      gate = 1;
    }
  }
}

Lane find_lane(const sim::world::World* world, std::string_view entity_text) {
  if (!world || entity_text.empty()) return {};
  for (const content::SpawnPoint& spawn : content::collect_spawn_points(entity_text)) {
    const auto g = floor_at(*world, spawn.origin[0], spawn.origin[1], spawn.origin[2]);
    if (!g) continue;
    // Tries yaws 0, 45 and on to 315 at each spawn point and keeps the first lane that passes, so
    // the result depends on the order of the spawn points.
    for (int i = 0; i < 8; ++i) {
      if (auto lane = lane_at(*world, spawn.origin, *g, 45.0f * static_cast<float>(i))) return *lane;
    }
  }
  return {};
}

Lane find_lane(const server::Server& server) {
  const sim::world::World* world = stages::level_world(server);
  return world ? find_lane(world, stages::map_entity_text(*world)) : Lane{};
}

// Reads the client's copy of the server info, config string 0, so it also shows that a change has
// reached the client. None when the client is not connected.
std::optional<std::string> server_info_antilag(const LagClient& client) {
  const auto* connected = std::get_if<net::connection::Connected>(&client.connection.state);
  if (!connected) return std::nullopt;
  const std::string_view info = net::ui::config_string(connected->session->game_state, 0);
  return std::string(server::netsv::info_value(info, "g_antilag"));
}

std::string debug_text(const std::optional<std::string>& value) {
  return value ? fmt::format("Some(\"{}\")", *value) : std::string("None");
}

std::optional<std::string> judge_on(const TrialResult& trial) {
  // The divisor is at least 1, so no shots gives a rate of 0 instead of a division by zero. A rate
  // equal to the limit passes.
  const double rate = static_cast<double>(trial.hits) / static_cast<double>(std::max<std::uint32_t>(trial.shots, 1));
  if (rate >= kMinHitRateOn) return std::nullopt;
  return fmt::format("g_antilag 1: {} of {} shots hit ({:.0f}%, under {:.0f}%); the server's lastServerTime lagged {} ms",
                     trial.hits, trial.shots, rate * 100, kMinHitRateOn * 100, samples_text(trial.rewind_ms));
}

std::optional<std::string> judge_off(const TrialResult& trial) {
  const double rate = static_cast<double>(trial.hits) / static_cast<double>(std::max<std::uint32_t>(trial.shots, 1));
  if (rate <= kMaxHitRateOff) return std::nullopt;
  return fmt::format("g_antilag 0: {} of {} shots hit ({:.0f}%, over {:.0f}%): the live body was where the shooter saw it",
                     trial.hits, trial.shots, rate * 100, kMaxHitRateOff * 100);
}

util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) return stages::skipped("net-antilag", "install not found");
  auto made = stages::make_game_server(*ctx.install, ctx.stage_dir);
  if (!made) return failed_report(std::move(made.error()));
  server::Server& server = **made;
  const auto address = stages::server_address(server);
  if (!address) return stages::skipped("net-antilag", "cannot bind a UDP socket");
  // Time and score limits are 0 so that the match does not end during the trials.
  constexpr std::array<std::string_view, 6> kSetUp = {
      "set g_gametype war", "set scr_war_timelimit 0", "set scr_war_scorelimit 0", "set g_speed 300",
      "set sv_mapRotation \"gametype war map mp_ruins\"", "map mp_ruins"};
  if (auto error = stages::exec_lines(server, kSetUp)) return failed_report(std::move(*error));

  // The two join opposite teams, since the trial counts hits on enemies.
  auto shooter = LagClient::connect(*address, kShooterQport, "lagshooter", "axis");
  if (!shooter) return util::fail(shooter.error().message());
  auto target = LagClient::connect(*address, kTargetQport, "lagtarget", "allies");
  if (!target) return util::fail(target.error().message());
  AntilagMatch match{.server = server,
                     .shooter = std::move(*shooter),
                     .target = std::move(*target),
                     .lane = {},
                     .direction = 1,
                     .deadline = std::chrono::steady_clock::now() + kDeadline};

  while (!body_ready(server, match.shooter) || !body_ready(server, match.target)) {
    if (std::chrono::steady_clock::now() > match.deadline) {
      return failed_report(fmt::format("the clients never got bodies (shooter {}, target {})",
                                       body_ready(server, match.shooter), body_ready(server, match.target)));
    }
    step(match, false);
  }
  const Lane lane = find_lane(server);
  if (!lane.found) return failed_report("mp_ruins has no open lane by a spawn point");
  // Both bodies are moved before the lane is set, so the strafe begins at its centre. The settling
  // steps then let the clients see the new places and the target gather speed before the first
  // shot.
  server::game::teleport(server, match.shooter.client_num, lane.a);
  server::game::teleport(server, match.target.client_num, lane.b);
  match.lane = lane;
  for (int i = 0; i < kSettleSteps; ++i) step(match, false);

  StageReport report = StageReport::make("net-antilag", Status::Passed);
  std::vector<std::string> failures;
  // A missing value differs from "1" too and is reported. This and the hit rates are collected
  // instead of returned at once, so that both trials still run and the report holds both results.
  if (const auto info = server_info_antilag(match.shooter); info != "1") {
    failures.push_back(fmt::format("the server info has g_antilag {}, not 1", debug_text(info)));
  }
  auto on = trial(match);
  if (!on) return failed_report("g_antilag 1: " + on.error());
  record_hits(report, "antilag_on", *on);
  if (auto text = judge_on(*on)) failures.push_back(std::move(*text));

  if (auto error = server::exec_text(server, "set g_antilag 0")) return failed_report("set g_antilag 0: " + *error);
  // Gives the changed setting time to reach the shooter's server info, which is checked next.
  for (int i = 0; i < kSwitchSteps; ++i) step(match, false);
  if (const auto info = server_info_antilag(match.shooter); info != "0") {
    failures.push_back(fmt::format("after set g_antilag 0 the server info has {}", debug_text(info)));
  }
  auto off = trial(match);
  if (!off) return failed_report("g_antilag 0: " + off.error());
  record_hits(report, "antilag_off", *off);
  if (auto text = judge_off(*off)) failures.push_back(std::move(*text));

  net::client::close_connection(match.shooter.connection);
  net::client::close_connection(match.target.connection);
  // Lets the server take in the closing clients before it is destroyed.
  for (int i = 0; i < 5; ++i) server::run_for(server, stages::kGameSlice);
  if (!failures.empty()) {
    report.status = Status::Failed;
    report.reason = fmt::format("{}", fmt::join(failures, "; "));
  }
  return report;
}

}  // namespace harness::net_antilag
