/*
 * Measures, over a real UDP connection to a server in the same process, how far a client's
 * predicted feet lie from the drawn top of a moving platform. The stage loads the map, waits for
 * the client's body, spawns a platform under a spawn point and sets the player on it. Each pass of
 * the main loop then runs the server, starts a move once the platform has rested, ticks the
 * client, sends its command and takes a sample if the newest frame shows the player riding. The
 * collected errors go through summarize_feet to judge_ride, which settles the report.
 */
#include "harness/stages/net/net_mover.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <compare>
#include <limits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "content/entity_string.h"
#include "harness/netclient/net_stage_client.h"
#include "harness/stages/checks/net_checks.h"
#include "harness/stages/common/support.h"
#include "harness/stages/net/net_play.h"
#include "net/snapshot_world.h"
#include "net/view.h"
#include "server/core/server.h"
#include "server/game/entity.h"
#include "server/game/mover/motion.h"

namespace harness::net_mover {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kName = "net-mover";
// The contents bit the platform filter demands, and the one the spawned platform is given.
constexpr std::uint32_t kSolid = 0x1;
// Over the rise of 192 units this makes 300 units per second.
constexpr float kMoveSeconds = 0.64f;
constexpr auto kDeadline = 180s;
constexpr std::uint16_t kQport = 7311;
constexpr int kLeavingFrames = 5;

// Measured on the entity's own bounds, so its position does not matter.
float span(const server::GameEntity& e, int axis) { return e.maxs[axis] - e.mins[axis]; }

}  // namespace

// A resumable search: it returns the first match at or after `from`, and the caller goes on from
// the result plus one. A start past the end gives nullopt.
std::optional<std::size_t> next_platform_entity(std::span<const server::GameEntity> entities, std::size_t from) {
  for (std::size_t i = from; i < entities.size(); ++i) {
    const server::GameEntity& e = entities[i];
    if (!e.in_use() || e.classname != "script_brushmodel" || !e.model.starts_with('*') || (e.contents & kSolid) == 0) {
      continue;
    }
    if (span(e, 0) >= kMinPlatformSpan && span(e, 1) >= kMinPlatformSpan) return i;
  }
  return std::nullopt;
}

// The result points into the given span, so it is good only while those entities stay where they
// are.
const server::GameEntity* widest_platform_entity(std::span<const server::GameEntity> entities) {
  const server::GameEntity* widest = nullptr;
  float widest_area = 0;
  for (auto i = next_platform_entity(entities, 0); i; i = next_platform_entity(entities, *i + 1)) {
    const server::GameEntity& e = entities[*i];
    const float area = span(e, 0) * span(e, 1);
    // The later one wins a tie; areas compare in the floats' total order.
    if (!widest || std::strong_order(area, widest_area) >= 0) {
      widest = &e;
      widest_area = area;
    }
  }
  return widest;
}

// Name and bounds are copied out, so they remain usable after the platform is spawned into the
// same entity list.
std::optional<PlatformModel> find_platform_model(const server::Server& server) {
  const server::GameEntity* e = widest_platform_entity(server.level.entities);
  if (!e) return std::nullopt;
  return PlatformModel{e->model, e->mins, e->maxs};
}

// An absent level world and a map without a fitting spot both give nullopt, and the caller reports
// them alike.
std::optional<sim::Vec3> find_spawn_spot(const server::Server& server) {
  const sim::world::World* world = stages::level_world(server);
  if (!world) return std::nullopt;
  std::vector<net_mover::FloorCandidate> candidates;
  for (content::SpawnPoint& point : content::collect_spawn_points(stages::map_entity_text(*world))) {
    candidates.push_back({std::move(point.classname), point.origin});
  }
  return find_floor_spot(*world, *world, candidates);
}

// An entity number out of range or a free slot is ignored without an error.
void move_platform(server::Server& server, std::uint16_t entity, const sim::Vec3& target) {
  if (entity >= server.level.entities.size() || !server.level.entities[entity].in_use()) return;
  server::GameEntity& e = server.level.entities[entity];
  e.origin = server::mover::start_trajectory(e.pos_motion, target, {kMoveSeconds, 0, 0}, e.origin, server.level_time);
  // Relinked after the new origin and motion are stored, so that the linking works from them.
  if (server.game) server::game::link_entity(server.level, *server.game, entity);
}

StageReport fail(std::string reason) { return StageReport::failed(std::string(kName), std::move(reason)); }

// Null when the frame lacks the platform, the player stands on something else or the platform is
// at rest. It goes by the received frame, not by the server's entities, so a sample reflects what
// the client knew.
const net::EntityState* moving_platform_under(const net::SnapshotFrame& frame, std::uint16_t platform) {
  const net::EntityState* state = net::snapshot::find_entity(frame, platform);
  if (!state || frame.player_state.ground_entity != platform) return nullptr;
  const bool moving = state->velocity[0] != 0 || state->velocity[1] != 0 || state->velocity[2] != 0;
  return moving ? state : nullptr;
}

// With predicted feet at 10 on a platform rising at 300 units per second, 100 ms after the frame
// they are drawn at 40.
float predicted_feet(const net::SnapshotFrame& frame, const sim::state::PlayerState& predicted, std::int32_t now) {
  return predicted.origin[2] + net::view::ground_mover_offset(frame, predicted, now)[2];
}

float drawn_top(const net::EntityState& platform, float maxs_z, std::int32_t elapsed_ms) {
  return platform.origin[2] + maxs_z + net::view::mover_offset(platform, elapsed_ms)[2];
}

// Taken by value because sorting reorders it. With NaN last, a single NaN error is enough to make
// the maximum NaN.
FeetSummary summarize_feet(std::vector<float> errors) {
  stages::sort_nan_last(errors);
  return {stages::nearest_rank(errors, 0.5), stages::nearest_rank(errors, 0.95), stages::nearest_rank(errors, 1.0)};
}

// The metrics are written before the verdict, so a failed ride carries them too. Too few frames
// takes precedence over the errors, and the error limits are exclusive: a p95 of exactly 4 passes.
// An empty ride has NaN summaries, which exceed no limit, so it is the frame count that fails it.
void judge_ride(StageReport& report, std::uint64_t riding_frames, const FeetSummary& summary) {
  report.metrics["mover.riding_frames"] = static_cast<double>(riding_frames);
  report.metrics["mover.feet_error.median"] = summary.median;
  report.metrics["mover.feet_error.p95"] = summary.p95;
  report.metrics["mover.feet_error.max"] = summary.max;
  std::optional<std::string> failure;
  if (riding_frames < kMinRidingFrames) {
    failure = fmt::format("the player stood on the moving platform in only {} frames", riding_frames);
  } else if (summary.median > kMaxMedianError || summary.p95 > kMaxP95Error) {
    failure = fmt::format("the predicted feet were {:.1f} units off the drawn platform in 5% of the frames (median "
                          "{:.1f}, max {:.1f})",
                          summary.p95, summary.median, summary.max);
  }
  // Success leaves the status as it was, so the caller must pass in a report already marked
  // Passed.
  if (failure) {
    report.status = Status::Failed;
    report.reason = std::move(failure);
  }
}

util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) return stages::skipped(kName, "install not found");
  auto made = stages::make_game_server(*ctx.install, ctx.stage_dir);
  if (!made) return fail(std::move(made.error()));
  server::Server& server = **made;
  const auto address = stages::server_address(server);
  if (!address) return fail("cannot bind a UDP socket");
  // Run in order, with the map last so that the level starts under the settings before it.
  constexpr std::array<std::string_view, 5> kSetUp = {"set g_gametype war", "set scr_war_timelimit 0",
                                                      "set scr_war_scorelimit 0",
                                                      "set sv_mapRotation \"gametype war map mp_freighter\"",
                                                      "map mp_freighter"};
  if (auto error = stages::exec_lines(server, kSetUp)) return fail(std::move(*error));
  // Taken after the map has loaded; the wait for a body and all the moves share it.
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;

  auto connected = stages::StageClient::connect(*address, kQport, "rider", "allies");
  // A failed connection goes out as an error result, whereas the other early exits return a
  // report.
  if (!connected) return util::fail(connected.error().message());
  stages::StageClient& client = *connected;
  // Both sides must agree: the client has its body and the server counts it as spawned. Commands
  // carrying only a time are sent meanwhile.
  while (!client.has_body || !stages::is_spawned(server, client.client_num)) {
    if (std::chrono::steady_clock::now() > deadline) return fail("the client never got a body");
    server::run_for(server, stages::kGameSlice);
    if (const auto time = stages::client_tick(client)) {
      sim::state::UserCmd command;
      command.time = *time;
      stages::send_command_packet(client.connection, command);
    }
  }

  const auto model = find_platform_model(server);
  if (!model) return fail("mp_freighter has no solid script_brushmodel 48 units across");
  const auto spot = find_spawn_spot(server);
  if (!spot) return fail("no spawn point on mp_freighter has room above it");

  // Puts the platform's top one unit under the spot. For a spot at z 100 and a model top of 8, the
  // origin is 91, the top 99 and the raised origin 283.
  const float lower_z = (*spot)[2] - 1 - model->maxs[2];
  const float upper_z = lower_z + kRise;
  server::GameEntity platform = server::game::new_entity(server::EntityKind::ScriptBrushModel, "script_brushmodel");
  platform.model = model->name;
  // The bounds need not be centred on the model's origin, so their middle is subtracted: bounds
  // from -10 to 38 shift the origin by 14.
  platform.origin = {(*spot)[0] - (model->mins[0] + model->maxs[0]) / 2, (*spot)[1] - (model->mins[1] + model->maxs[1]) / 2,
                     lower_z};
  const auto number = server::game::spawn_entity(server.level, std::move(platform));
  if (!number) return fail("spawning the platform: " + number.error());
  if (server.game) {
    server::game::set_brush_model(server.level, *server.game, *number, {});
    // Set after the brush model and before linking, so that the link sees a solid platform.
    server.level.entities[*number].contents |= kSolid;
    server::game::link_entity(server.level, *server.game, *number);
  }
  // Done once the platform is in place, two units above its top, so the player lands on it.
  server::game::teleport(server, client.client_num, {(*spot)[0], (*spot)[1], (*spot)[2] + 1});

  const sim::world::World* world = stages::level_world(server);
  if (!world || !world->collision.clip_map) return fail("the map has no collision data");
  // The client's own collision world: it shares the map's clip map but takes its entities from
  // snapshots.
  auto prediction_world = net::snapshot::new_entity_world(world->collision.clip_map);
  if (!prediction_world) return fail("the map has no collision data");
  const auto weapons = stages::prediction_context(server);
  const MoveLevel level{prediction_world->world, stages::live_move_params(server), weapons.get()};
  Prediction prediction;

  std::uint32_t moves = 0;
  std::uint32_t idle = 0;
  bool up = true;
  std::uint64_t riding_frames = 0;
  std::vector<float> errors;
  while (moves < kMoves) {
    if (std::chrono::steady_clock::now() > deadline) return fail(fmt::format("ran out of time after {} moves", moves));
    server::run_for(server, stages::kGameSlice);
    const server::GameEntity& e = server.level.entities[*number];
    // Only passes at rest count towards the next move. The first move waits as well, which gives
    // the player time to land.
    if (!e.in_use() || server::mover::time_left(e.pos_motion, server.level_time) <= 0) {
      if (++idle == kIdleFramesBeforeMove) {
        move_platform(server, *number, {e.origin[0], e.origin[1], up ? upper_z : lower_z});
        up = !up;
        ++moves;
        idle = 0;
      }
    }
    const auto time = stages::client_tick(client);
    if (!time) continue;
    sim::state::UserCmd command;
    command.time = *time;
    // The same command goes to the prediction and to the server, so both work from identical
    // input.
    net::view::push_usercmd(prediction.commands, command);
    stages::send_command_packet(client.connection, command);
    if (client.connection.view.frames.empty()) continue;
    const net::SnapshotFrame& frame = client.connection.view.frames.back().frame;
    const auto now = net::view::server_time(client.connection.view, net::client::now_ms(client.connection));
    const net::EntityState* under = moving_platform_under(frame, *number);
    if (!now || !under) continue;
    // Must come before predict, which has to find the platform where this frame had it.
    net::snapshot::link_entities(*prediction_world, frame, client.client_num);
    const Predicted predicted = predict(prediction, frame, level);
    const float top = drawn_top(*under, model->maxs[2], *now - frame.server_time);
    ++riding_frames;
    // Feet above and below the top count alike.
    errors.push_back(std::abs(predicted_feet(frame, predicted.state, *now) - top));
  }
  net::client::close_connection(client.connection);
  // Lets the server handle the client's leaving before the stage ends.
  for (int i = 0; i < kLeavingFrames; ++i) server::run_for(server, stages::kGameSlice);

  StageReport report = StageReport::make(std::string(kName), Status::Passed);
  report.notes.push_back(fmt::format("platform {} at {}, {} frames riding it while it moved", model->name,
                                     stages::position_text(*spot), riding_frames));
  judge_ride(report, riding_frames, summarize_feet(std::move(errors)));
  return report;
}

}  // namespace harness::net_mover
