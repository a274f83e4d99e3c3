/*
 * Checks that a player can mantle a ledge in a live game and that the client predicts the same
 * climb as the server. One loop drives both sides: each frame runs the server for a slice, then
 * lets the client read snapshots, answer menus, send a command and predict. Once the client has a
 * body, an offline probe of the movement code picks spots where a mantle should work. The player
 * is teleported to each in turn and made to jump, and the first spot that mantles on the server is
 * judged, with the probe's end position as the reference.
 */
#include "harness/stages/net/net_mantle.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "harness/stages/common/support.h"
#include "harness/stages/net/net_play.h"
#include "net/menu_answers.h"
#include "net/snapshot.h"
#include "net/view.h"
#include "server/core/client.h"
#include "server/core/server.h"
#include "server/game/entity.h"
#include "util/check.h"

namespace harness::net_mantle {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kName = "net-mantle";
// Real time, unlike the limits below, which count calls of frame().
constexpr auto kBodyDeadline = 120s;
constexpr std::uint16_t kQport = 7000;
constexpr int kSettleFrames = 40;
constexpr int kJumpFrames = 40;
constexpr int kClimbFrames = 200;
constexpr int kAfterFrames = 40;

sim::Vec3 origin_of(const sim::state::PlayerState& ps) { return {ps.origin[0], ps.origin[1], ps.origin[2]}; }

// The larger of the vertical and the horizontal distance of the end from the ledge.
float end_error(const sim::Vec3& end, const sim::Vec3& ledge) {
  // The larger of the two distances, not the straight-line length: 3 up and 4 across give 4, not
  // 5. This matches on_ledge, which tests the same two distances one by one, so the reported error
  // and the verdict use the same scale.
  const float dz = std::abs(end[2] - ledge[2]);
  const float dxy = std::hypot(end[0] - ledge[0], end[1] - ledge[1]);
  return std::max(dz, dxy);
}

bool on_ledge(const sim::Vec3& end, const sim::Vec3& ledge) {
  return std::abs(end[2] - ledge[2]) <= kEndTolerance &&
         std::hypot(end[0] - ledge[0], end[1] - ledge[1]) <= kEndTolerance;
}

// placeholder
bool landing_blocked(const server::Server& server) {
  // Looks through the whole level, not just around the ledge, so a blocker placed by another
  // player's mantle would count too. Here the mantler is the only client the stage connects.
  return std::ranges::any_of(server.level.entities, [](const server::GameEntity& e) {
    return e.in_use() && e.classname == "player_mantle_block";
  });
}

bool server_mantling(const server::Server& server, std::uint16_t client) {
  // The range test comes first, so a client number without a slot reads as not mantling.
  return client < server.level.clients.size() && (server.level.clients[client].ps.move_flags & kMantleFlag) != 0;
}

void frame(server::Server& server, MantleClient& client) {
  // The server goes first, so the client can pick up this slice's snapshot at once. The command it
  // then sends is read by the server in the next frame at the earliest.
  server::run_for(server, stages::kGameSlice);
  client_tick(client);
}

}  // namespace

std::vector<Spot> first_probe_results(std::span<const LedgeSpot> candidates, std::size_t stride, std::size_t limit,
                                      const SpotProbe& probe) {
  ORVIK_CHECK(stride > 0, "a probe stride of 0 never moves past the first candidate");
  std::vector<Spot> spots;
  // The limit counts spots found, not candidates probed. With 10 candidates and a stride of 4,
  // indices 0, 4 and 8 are probed, and fewer if the limit is reached earlier.
  for (std::size_t i = 0; i < candidates.size() && spots.size() < limit; i += stride) {
    if (auto spot = probe(candidates[i])) spots.push_back(*spot);
  }
  return spots;
}

std::vector<Spot> find_spots(std::span<const LedgeSpot> candidates, const sim::cm::TraceWorld& world,
                             std::shared_ptr<const sim::pm::MoveParams> params) {
  // Spreads the probes over the whole list instead of its start. Integer division gives 0 for a
  // list shorter than kSpotStride, and the lower bound of 1 keeps the stride valid then.
  const std::size_t stride = std::max<std::size_t>(1, candidates.size() / kSpotStride);
  const ProbeContext context{world, std::move(params), 0};
  return first_probe_results(candidates, stride, kMaxSpots, [&](const LedgeSpot& c) -> std::optional<Spot> {
    const ProbeResult probe = probe_ledge(context, {c.x, c.y, c.z, c.yaw});
    if (!probe.found) return std::nullopt;
    // The ledge is where the probed movement ended, so judge_attempt later measures the live game
    // against the movement code's own answer.
    return Spot{{c.x, c.y, c.z}, c.yaw, probe.end};
  });
}

void client_tick(MantleClient& client) {
  net::client::pump_connection(client.connection, std::chrono::milliseconds(1));
  // Nothing here reads these commands, so they are dropped on each tick instead of piling up.
  client.connection.received_commands.clear();
  if (auto* connected = std::get_if<net::connection::Connected>(&client.connection.state)) {
    std::vector<net::ui::UiEvent> events(std::make_move_iterator(connected->session->game_state.events.begin()),
                                         std::make_move_iterator(connected->session->game_state.events.end()));
    // Moving the events out leaves emptied elements behind; without the clear they would be handed
    // to the menu code again on the next tick.
    connected->session->game_state.events.clear();
    const net::ui::MenuAnswers answers = net::ui::menu_responses(client.class_answers, std::move(events), true);
    for (const std::string& command : answers.commands) net::client::send_command(client.connection, command);
  }
  // Menus are answered above this point because joining must go on before any snapshot exists.
  // Everything below needs one.
  if (client.connection.view.frames.empty()) return;
  const net::SnapshotFrame& newest = client.connection.view.frames.back().frame;
  const sim::state::PlayerState& ps = newest.player_state;
  const net::EntityState* own = net::snapshot::find_entity(newest, ps.client_num);
  // The client's own entity decides when the snapshot holds it; otherwise the move type does. The
  // flag is only ever set here, so a later snapshot without a body does not clear it.
  if (own ? own->type == stages::kPlayerEntity : ps.move_type == stages::kNormalMove) {
    client.has_body = true;
    client.client_num = ps.client_num;
  }
  const auto estimate = net::view::server_time(client.connection.view, net::client::now_ms(client.connection));
  if (!estimate) return;
  sim::state::UserCmd command;
  // Adding 1 to the largest int32 would be signed overflow, so the time stays at that value
  // instead.
  const std::int32_t next = client.last_command_time == std::numeric_limits<std::int32_t>::max()
                                ? client.last_command_time
                                : client.last_command_time + 1;
  // Command times must move forward even when the estimate steps back: after 5000, an estimate of
  // 4990 gives 5001, and one of 5033 gives 5033.
  command.time = std::max(next, *estimate);
  // The server adds delta_angles to the command's angles, so the delta is taken off first: to face
  // 90 with a delta of 30, the command carries 60, in the units of yaw_units.
  command.angles[1] = yaw_units(client.wanted_yaw - ps.delta_angles[1]);
  command.buttons = client.buttons;
  client.last_command_time = command.time;
  // The command joins the history that predict() works from, so this tick's prediction includes
  // it.
  net::view::push_usercmd(client.prediction.commands, command);
  stages::send_command_packet(client.connection, command);

  // Prediction moves against this world, so the snapshot's entities have to be linked before
  // predict() runs.
  net::snapshot::link_entities(client.world, newest, ps.client_num);
  const MoveLevel level{client.world.world, client.params, client.weapons.get()};
  client.predicted = predict(client.prediction, newest, level).state;
}

// Gives a finished report with status Failed, which run returns as a value. That differs from
// util::fail, which makes the Result itself an error.
StageReport fail(std::string reason) { return StageReport::failed(std::string(kName), std::move(reason)); }

// Expects an attempt that mantled on the server; run does not pass on others. All failures are
// collected and joined, and the metrics are written for a failed attempt too.
void judge_attempt(StageReport& report, const Spot& spot, const Attempt& attempt, std::size_t script_errors) {
  // A client that has no prediction is measured from the map origin.
  const sim::Vec3 client_end = attempt.client_end.value_or(sim::Vec3{0, 0, 0});
  std::vector<std::string> failures;
  if (!attempt.client_mantled) failures.emplace_back("the client's prediction never started the mantle");
  if (!attempt.blocked) failures.emplace_back("the landing spot was never blocked");
  if (!on_ledge(attempt.server_end, spot.ledge)) {
    failures.push_back(fmt::format("the server ended at {}, not on the ledge at {}", stages::position_text(attempt.server_end),
                                   stages::position_text(spot.ledge)));
  }
  if (!on_ledge(client_end, spot.ledge)) {
    failures.push_back(fmt::format("the client predicted {}, the ledge is at {}", stages::position_text(client_end),
                                   stages::position_text(spot.ledge)));
  }
  if (attempt.corrections > 0) {
    failures.push_back(fmt::format("the server corrected the client's prediction {} times", attempt.corrections));
  }
  report.metrics["mantle.prediction_corrections"] = attempt.corrections;
  report.metrics["mantle.end_error_server"] = end_error(attempt.server_end, spot.ledge);
  report.metrics["mantle.end_error_client"] = end_error(client_end, spot.ledge);
  if (!failures.empty()) {
    report.status = Status::Failed;
    report.reason = fmt::format("{}", fmt::join(failures, "; "));
  } else {
    report.notes.push_back(fmt::format("mantled at {} yaw {} to {}", stages::position_text(spot.start),
                                       stages::float_text(spot.yaw), stages::position_text(spot.ledge)));
  }
  // Runs last on purpose of precedence: script errors fail even a good mantle, and their count
  // replaces any reason set above.
  if (script_errors > 0) {
    report.status = Status::Failed;
    report.reason = fmt::format("{} script runtime errors", script_errors);
  }
}

util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) return stages::skipped(kName, "install not found");
  auto made = stages::make_game_server(*ctx.install, ctx.stage_dir);
  if (!made) return fail(std::move(made.error()));
  server::Server& server = **made;
  const auto address = stages::server_address(server);
  if (!address) return fail("cannot bind a UDP socket");
  // The map command stands last, so the game type and limits are set when the level loads.
  constexpr std::array<std::string_view, 4> kSetUp = {"set g_gametype war", "set scr_war_timelimit 0",
                                                      "set scr_war_scorelimit 0", "map mp_ruins"};
  if (auto error = stages::exec_lines(server, kSetUp)) return fail(std::move(*error));
  const sim::world::World* world = stages::level_world(server);
  if (!world || !world->collision.clip_map) return fail("the map has no collision data");
  auto params = stages::live_move_params(server);
  if (!params || !params->mantle_paths) return fail("the live movement parameters carry no mantle animations");

  // Port 0 lets the system pick a free port.
  auto socket = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  if (!socket) return util::fail(socket.error().message());
  auto prediction_world = net::snapshot::new_entity_world(world->collision.clip_map);
  if (!prediction_world) return fail("the map has no collision data");
  MantleClient client{.connection = net::client::connect_to(*address, std::make_unique<net::UdpTransport>(std::move(*socket)),
                                                            platform::system_clock(), kQport, "mantler", ""),
                      .world = std::move(*prediction_world),
                      .weapons = stages::prediction_context(server),
                      .params = params};

  const auto deadline = std::chrono::steady_clock::now() + kBodyDeadline;
  // Both sides must agree that the player is in the game. client_num means something only after
  // has_body is set, and the short circuit keeps it from being used earlier.
  while (!client.has_body || !stages::is_spawned(server, client.client_num)) {
    if (std::chrono::steady_clock::now() > deadline) return fail("the client never got a body");
    frame(server, client);
  }
  // Fetched again because the server has run many frames since the first lookup.
  world = stages::level_world(server);
  if (!world) return fail("the server has no collision world");
  const std::vector<Spot> spots = find_spots(ledge_spots(world), *world, params);
  if (spots.empty()) return fail("no spot on the map lets the movement code mantle");

  StageReport report = StageReport::make(std::string(kName), Status::Passed);
  std::vector<std::string> missed;
  bool judged = false;
  for (const Spot& spot : spots) {
    server::game::teleport(server, client.client_num, spot.start);
    client.wanted_yaw = spot.yaw;
    client.buttons = 0;
    // Lets the teleport reach the client and the player come to rest before the jump.
    for (int i = 0; i < kSettleFrames; ++i) frame(server, client);

    // The counter runs for the whole connection, so the attempt is charged only with the
    // difference. Corrections caused by the teleport and settling fall before this reading: 3 here
    // and 3 at the end count as 0.
    const std::uint32_t corrections_before = client.prediction.corrections;
    client.buttons = kJumpButton;
    Attempt attempt;
    // Each flag latches: the mantle and the blocker exist only for some frames, and having seen
    // them once is enough.
    const auto watch = [&] {
      attempt.server_mantled = attempt.server_mantled || server_mantling(server, client.client_num);
      attempt.client_mantled =
          attempt.client_mantled || (client.predicted && (client.predicted->move_flags & kMantleFlag) != 0);
      attempt.blocked = attempt.blocked || landing_blocked(server);
    };
    // The button is held until the server starts the mantle, or for 40 frames at most.
    for (int i = 0; i < kJumpFrames && !attempt.server_mantled; ++i) {
      frame(server, client);
      watch();
    }
    client.buttons = 0;
    for (int i = 0; i < kClimbFrames; ++i) {
      frame(server, client);
      watch();
      // Leaves as soon as a mantle that was seen has ended. If none has begun, all 200 frames run,
      // and a late start still counts.
      if (attempt.server_mantled && !server_mantling(server, client.client_num)) break;
    }
    // Gives the last snapshots time to arrive, so both end positions are read at rest.
    for (int i = 0; i < kAfterFrames; ++i) frame(server, client);

    // Only a missing mantle on the server moves on to the next spot. A client that failed to
    // predict a mantle the server made is a failure for judge_attempt.
    if (!attempt.server_mantled) {
      missed.push_back(fmt::format("the jump at {} yaw {} did not mantle on the server", stages::position_text(spot.start),
                                   stages::float_text(spot.yaw)));
      continue;
    }
    attempt.server_end = origin_of(server.level.clients[client.client_num].ps);
    if (client.predicted) attempt.client_end = origin_of(*client.predicted);
    attempt.corrections = client.prediction.corrections - corrections_before;
    judge_attempt(report, spot, attempt, stages::script_error_count(server));
    judged = true;
    // The first spot that mantles decides the stage, whatever its verdict.
    break;
  }
  net::client::close_connection(client.connection);
  if (!judged) return fail(fmt::format("no jump mantled live: {}", fmt::join(missed, "; ")));
  return report;
}

}  // namespace harness::net_mantle
