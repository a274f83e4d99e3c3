/*
 * Plays a bomb round with two network clients against a server in the same process, from pickup to
 * defuse. The phases depend on each other: the bomb zone's team decides which client attacks, the
 * pickup comes before the plant, and the defuse trigger is looked up only once a plant has been
 * counted. The server's entities and records steer the players and confirm progress, while the
 * carrier's icon and the use hint must show up in what a client received. Every waiting loop
 * checks the same deadline and fails with a reason naming its phase.
 */
#include "harness/stages/net/net_objective.h"

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "harness/stages/net/net_play.h"
#include "harness/text/text.h"
#include "net/connection.h"
#include "net/game_state.h"
#include "server/core/client.h"
#include "server/core/console.h"
#include "server/core/game.h"
#include "server/core/server.h"
#include "server/core/ui.h"
#include "server/game/devtele.h"
#include "server/game/entity.h"

namespace harness::net_objective {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Starts once both clients have connected and covers all the phases together, not each one.
constexpr auto kBudget = 120s;
// A trigger counts as switched on while its height lies strictly between these two values. The
// upper one also tells that the bomb was taken: its pickup trigger is then found above it.
constexpr float kOffBelow = -1000;
constexpr float kOffAbove = 5000;
// At 16 ms a step this is 480 ms between two looks at the pickup trigger.
constexpr int kPickupSteps = 30;
// 320 ms of holding use between two checks of the player's position.
constexpr int kUseSteps = 20;

// Indexed by team number in team_name, so the order matters.
constexpr std::array<std::string_view, 4> kTeamNames = {"none", "axis", "allies", "spectator"};
// Indexed by the player state's move type in describe_player; a value past the end prints as
// unknown.
constexpr std::array<std::string_view, 9> kMoveNames = {"Normal",       "NormalLinked", "Noclip",
                                                        "Ufo",          "Spectator",    "Intermission",
                                                        "LastStand",    "Dead",         "DeadLinked"};

// The server runs first so that both clients can take in what it has just sent. The stage's loops
// advance the game only through this.
void step(server::Server& server, NetStageClient& first, NetStageClient& second) {
  server::run_for(server, 16ms);
  first.pump();
  second.pump();
}

std::string quote_text(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

}  // namespace

bool switched_on(const server::GameEntity& entity) {
  return entity.origin[2] > kOffBelow && entity.origin[2] < kOffAbove;
}

// The lowest entity number wins. Without a prefix any target name will do, even none, but with one
// an entity lacking a target name is rejected. kAnyTeam turns the team test off.
std::optional<std::uint16_t> find_trigger(std::span<const server::GameEntity> entities, std::string_view classname,
                                          std::optional<std::string_view> prefix, std::uint8_t team) {
  for (std::size_t n = 0; n < entities.size(); ++n) {
    const server::GameEntity& e = entities[n];
    if (!e.in_use() || e.classname != classname) continue;
    if (prefix && !(e.targetname && e.targetname->starts_with(*prefix))) continue;
    if (team != kAnyTeam && e.trigger.team != team) continue;
    if (!switched_on(e)) continue;
    return static_cast<std::uint16_t>(n);
  }
  return std::nullopt;
}

// Teleports only a player who has strayed, so one already in place is not disturbed while he holds
// use.
void move_near(server::Server& server, std::uint16_t client, const sim::Vec3& spot) {
  if (client < server.level.clients.size()) {
    // The player state's origin: a teleport moves it at once, the record's only with the next frame.
    const float* at = server.level.clients[client].ps.origin;
    // Only the horizontal distance counts; a difference in height does not cause a teleport.
    if (std::hypot(at[0] - spot[0], at[1] - spot[1]) <= kNearSpot) return;
  }
  server::game::teleport(server, client, spot);
}

// The icon's name is looked up in the viewer's own game state, so it shows what that client can
// resolve. Nullopt means the viewer is not connected, the player is not in the frame or he has no
// icon.
std::optional<std::string> seen_head_icon(std::uint16_t player, const NetStageClient& viewer,
                                          const net::SnapshotFrame& newest) {
  const auto* connected = std::get_if<net::connection::Connected>(&viewer.connection.state);
  if (!connected) return std::nullopt;
  const net::EntityState* entity = net::snapshot::find_entity(newest, player);
  if (!entity || entity->name_index == 0) return std::nullopt;
  return std::string(net::ui::material_name(connected->session->game_state, entity->name_index));
}

// A zone whose team is 0 is passed over, because run needs the team to choose the attacker.
std::optional<Zone> find_zone(std::span<const server::GameEntity> entities) {
  for (std::size_t n = 0; n < entities.size(); ++n) {
    const server::GameEntity& e = entities[n];
    if (e.in_use() && e.classname == "trigger_use_touch" && e.targetname && e.targetname->starts_with("bombzone") &&
        e.trigger.team != 0 && e.origin[2] > kOffBelow) {
      return Zone{static_cast<std::uint16_t>(n), e.trigger.team};
    }
  }
  return std::nullopt;
}

// Three outcomes: no icon yet leaves both fields unset and the caller goes on waiting, the
// carrier's icon has arrived, and any other icon is a failure at once.
IconCheck check_head_icon(const std::optional<std::string>& seen) {
  if (!seen || seen->empty()) return {};
  if (*seen == kCarrierIcon) return {.arrived = true, .failure = std::nullopt};
  return {.arrived = false, .failure = fmt::format("the client saw head icon {}, not {}", quote_text(*seen), quote_text(kCarrierIcon))};
}

// Text for the plant and defuse timeouts. The body number and the move type are checked before
// use, so a client without a valid body still yields a message.
std::string describe_player(const server::Server& server, const NetStageClient& client) {
  if (!client.has_body || client.body_number >= server.level.clients.size()) return "no body";
  const server::GameClient& r = server.level.clients[client.body_number];
  const std::string_view move = r.ps.move_type < kMoveNames.size() ? kMoveNames[r.ps.move_type] : "unknown";
  return fmt::format("origin {} buttons {} hint ent {} hint {} weapon {} pm_type {} flags {} ground {} cmd_time {} "
                     "command_time {} level {} last_cmd {}",
                     stages::position_text(r.origin), r.buttons, r.cursor_hint_entity, r.ps.cursor_hint_kind,
                     r.ps.weapon, move, r.ps.player_flags, r.ps.ground_entity, r.command.time,
                     r.ps.command_time, server.level.level_time, r.last_command_time);
}

std::string_view team_name(std::uint8_t team) { return team < kTeamNames.size() ? kTeamNames[team] : "none"; }

// Gives the index of the client on the zone's team, the first if both are. An empty entry equals
// no team, so a client that has not spawned is never chosen.
std::optional<int> planter(const std::array<std::optional<std::uint8_t>, 2>& spawned_teams, std::uint8_t zone_team) {
  for (int i = 0; i < 2; ++i) {
    if (spawned_teams[i] == zone_team) return i;
  }
  return std::nullopt;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) {
    StageReport report = StageReport::make("net-objective", Status::Skipped);
    report.reason = "install not found";
    return report;
  }
  auto made = stages::make_game_server(*ctx.install, ctx.stage_dir);
  if (!made) return fail(std::move(made.error()));
  std::unique_ptr<server::Server> owned = std::move(*made);
  server::Server& server = *owned;
  const auto address = stages::server_address(server);
  if (!address) {
    // No socket counts as skipped, like a missing install, whereas a server that cannot be made is
    // a failure.
    StageReport report = StageReport::make("net-objective", Status::Skipped);
    report.reason = "cannot bind a UDP socket";
    return report;
  }
  // The map command comes last, so the level starts with the settings before it.
  constexpr std::array<std::string_view, 5> kSetUp = {"set g_gametype sd", "set scr_sd_timelimit 0",
                                                      "set scr_sd_scorelimit 0", "set scr_sd_roundlimit 0",
                                                      "map mp_ruins"};
  if (auto error = stages::exec_lines(server, kSetUp)) return fail(std::move(*error));
  auto first = NetStageClient::connect(*address, 0, "");
  // Connection errors leave as an error result rather than as a failed report.
  if (!first) return util::fail(first.error().message());
  auto second = NetStageClient::connect(*address, 1, "");
  if (!second) return util::fail(second.error().message());
  std::array<NetStageClient*, 2> clients = {&*first, &*second};
  const auto deadline = Clock::now() + kBudget;
  const auto one_step = [&] { step(server, *clients[0], *clients[1]); };
  // Looks the record up anew on each call and gives null for a body number out of range.
  const auto record = [&](const NetStageClient& c) -> server::GameClient* {
    return c.body_number < server.level.clients.size() ? &server.level.clients[c.body_number] : nullptr;
  };
  // Needs a body, the playing state and one of the two fighting teams; a spectator gives nullopt
  // and keeps the wait going.
  const auto spawned_team = [&](const NetStageClient& c) -> std::optional<std::uint8_t> {
    const server::GameClient* r = record(c);
    if (!c.has_body || !r || r->session_state != server::GameClient::kPlaying) return std::nullopt;
    if (r->team != server::GameClient::kTeamAxis && r->team != server::GameClient::kTeamAllies) return std::nullopt;
    return r->team;
  };
  // A reference to the live list, so each later search sees the entities as they are at that
  // moment.
  const auto& entities = server.level.entities;

  // Bodies.
  while (!(spawned_team(*clients[0]) && spawned_team(*clients[1]))) {
    if (Clock::now() >= deadline) return fail("the two clients never got a body");
    one_step();
  }
  // The bomb zone: the first switched-on use trigger of a team.
  std::optional<Zone> found_zone;
  while (!found_zone) {
    if (Clock::now() >= deadline) return fail("no bomb zone was switched on for a team");
    one_step();
    found_zone = find_zone(entities);
  }
  const std::optional<std::uint16_t> zone = found_zone->entity;
  const std::uint8_t zone_team = found_zone->team;
  // Sides.
  const auto which = planter({spawned_team(*clients[0]), spawned_team(*clients[1])}, zone_team);
  if (!which) return fail("neither person is on the attacking team");
  NetStageClient& attacker = *clients[*which];
  // With two clients, one minus the attacker's index is the other.
  NetStageClient& defender = *clients[1 - *which];
  // The body number indexes the server's client records and also names the player's entity in
  // snapshots.
  const std::uint16_t planter_slot = attacker.body_number;
  const std::uint16_t defender_slot = defender.has_body ? defender.body_number : std::uint16_t{0};

  // Pickup.
  const auto pickup = find_trigger(entities, "trigger_multiple", "sd_bomb_pickup", kAnyTeam);
  if (!pickup) return fail("the bomb's pickup trigger is missing");
  const auto pickup_spot = server::game::find_spot_near(server, *pickup);
  if (!pickup_spot) return fail("the pickup trigger is not linked");
  // The planter is put back on the spot on each round if he has drifted off, then the game runs
  // before the trigger is checked again.
  for (;;) {
    if (Clock::now() >= deadline) return fail("the planter never picked the bomb up");
    move_near(server, planter_slot, *pickup_spot);
    for (int i = 0; i < kPickupSteps; ++i) one_step();
    if (*pickup < entities.size() && entities[*pickup].in_use() && entities[*pickup].origin[2] > kOffAbove) break;
  }

  // The carrier's icon. The server leaves a viewer's own entity out of his snapshots, so the carrier's
  // icon is looked for where it is meant to be seen: in the other client's.
  if (planter_slot >= server.level.clients.size()) return fail("the carrier vanished");
  // Registered before the icon is set, since clients get the icon as an index into the materials
  // they know.
  if (auto added = server::netsv::precache(server, server::PrecacheKind::Materials, kCarrierIcon); !added) {
    return fail(std::move(added.error()));
  }
  server::GameClient& carrier = server.level.clients[planter_slot];
  // The stage sets the icon on the server's record itself, so the wait below tests its way to the
  // client.
  carrier.head_icon = std::string(kCarrierIcon);
  carrier.head_icon_team = std::string(team_name(carrier.team));
  std::string icon;
  while (icon != kCarrierIcon) {
    if (Clock::now() >= deadline) return fail("the bomb carrier's head icon never reached its client");
    one_step();
    if (defender.connection.view.frames.empty()) continue;
    const IconCheck check =
        check_head_icon(seen_head_icon(planter_slot, defender, defender.connection.view.frames.back().frame));
    if (check.failure) return fail(std::move(*check.failure));
    if (check.arrived) icon = kCarrierIcon;
  }

  // Plant.
  const auto zone_spot = server::game::find_spot_near(server, *zone);
  if (!zone_spot) return fail("the bomb zone is not linked");
  // Use stays held through the whole wait and is released once the server counts a plant.
  attacker.activate = true;
  // The network player state carries no hint entity: the server's record of it is read when the hint shows.
  std::optional<std::uint16_t> hint_entity;
  while (server.level.counters.plants == 0) {
    if (Clock::now() >= deadline) {
      return fail("the bomb was never planted; planter: " + describe_player(server, attacker));
    }
    move_near(server, planter_slot, *zone_spot);
    for (int i = 0; i < kUseSteps; ++i) {
      one_step();
      // Recorded only the first time the hint shows, so later changes to the server's record do
      // not replace it.
      if (attacker.hint && !hint_entity && planter_slot < server.level.clients.size()) {
        hint_entity = server.level.clients[planter_slot].cursor_hint_entity;
      }
    }
  }
  attacker.activate = false;
  if (!attacker.hint) return fail("the planter's player state never showed the zone's hint");
  // An entity never recorded differs from the zone too, so it fails here and is printed as 1023.
  if (hint_entity != *zone || attacker.hint->text.empty()) {
    return fail(fmt::format("the hint named entity {} with text {}, not zone {}", hint_entity.value_or(1023),
                            quote_text(attacker.hint->text), *zone));
  }
  const std::string hint_text = attacker.hint->text;

  // Defuse.
  std::optional<std::uint16_t> defuse;
  if (defender_slot < server.level.clients.size()) {
    // Any target name is accepted; the defender's team and being switched on pick the trigger.
    // There is no wait for it.
    defuse = find_trigger(entities, "trigger_use_touch", std::nullopt, server.level.clients[defender_slot].team);
  }
  if (!defuse) return fail("no defuse trigger was switched on for the defenders");
  const auto defuse_spot = server::game::find_spot_near(server, *defuse);
  if (!defuse_spot) return fail("the defuse trigger is not linked");
  defender.activate = true;
  while (server.level.counters.defuses == 0) {
    if (Clock::now() >= deadline) {
      return fail("the bomb was never defused; defender: " + describe_player(server, defender));
    }
    move_near(server, defender_slot, *defuse_spot);
    for (int i = 0; i < kUseSteps; ++i) one_step();
  }
  net::client::close_connection(clients[0]->connection);
  net::client::close_connection(clients[1]->connection);

  StageReport report = StageReport::make("net-objective", Status::Passed);
  report.metrics["plants"] = static_cast<double>(server.level.counters.plants);
  report.metrics["defuses"] = static_cast<double>(server.level.counters.defuses);
  report.notes.push_back("hint at the zone: " + quote_text(hint_text));
  report.notes.push_back("carrier head icon: " + quote_text(icon));
  // Comes last, so that script errors can still fail a round that was otherwise completed.
  stages::fail_on_script_errors(report, stages::script_error_texts(server));
  return report;
}

StageReport fail(std::string reason) { return StageReport::failed("net-objective", std::move(reason)); }

}  // namespace harness::net_objective
