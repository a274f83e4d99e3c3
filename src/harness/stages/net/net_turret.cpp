/*
 * Takes a gunner through mounting, firing and leaving a turret while a second client watches, and
 * gathers the evidence in one Seen record that is turned into a report at the end. The turret
 * comes from a search that drops a player-sized box behind each candidate, and the spot found is
 * where the gunner is placed. Server and clients advance together in a pump, so state is looked up
 * again after each one. The steps depend on their order: playable bodies, then the mount, then the
 * shot baseline and firing, then a second press of use.
 */
#include "harness/stages/net/net_turret.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "harness/netclient/net_stage_client.h"
#include "harness/stages/net/net_play.h"
#include "net/connection.h"
#include "net/game_state.h"
#include "net/snapshot.h"
#include "server/core/client.h"
#include "server/core/game.h"
#include "server/core/server.h"
#include "server/game/entity.h"
#include "server/game/turret.h"
#include "sim/world.h"
#include "util/decimal.h"

namespace harness {
namespace stages {
namespace {

// Nearest first, then the short and the long way.
constexpr std::array<float, 5> kStandDistances = {50, 60, 70, 40, 80};
constexpr float kDropAbove = 40;
constexpr float kDropBelow = 120;
// The box has its feet at z 0, so the height where a downward trace stops is the ground height for
// a player standing there.
constexpr sim::Vec3 kStandMins{-15, -15, 0};
constexpr sim::Vec3 kStandMaxs{15, 15, 70};

}  // namespace

// Yaw 0 points along +x and 90 along +y. A negative distance gives the point behind.
sim::Vec3 along_yaw(const sim::Vec3& from, float yaw, float distance) {
  const float radians = yaw * std::numbers::pi_v<float> / 180.0f;
  return {from[0] + std::cos(radians) * distance, from[1] + std::sin(radians) * distance, from[2]};
}

std::optional<sim::Vec3> turret_stand_point(const sim::cm::TraceWorld* world, const sim::Vec3& origin, float yaw) {
  if (world == nullptr) return std::nullopt;
  for (const float distance : kStandDistances) {
    const sim::Vec3 behind = along_yaw(origin, yaw, -distance);
    const sim::Vec3 start{behind[0], behind[1], origin[2] + kDropAbove};
    const sim::Vec3 end{behind[0], behind[1], origin[2] - kDropBelow};
    const sim::cm::Trace down = world->trace_box(start, end, kStandMins, kStandMaxs, sim::cm::kNoEntity, kStandMask);
    // Rejects a spot where the box starts inside something, where nothing is hit over the whole
    // 160 unit drop, or where the surface hit cannot be stood on.
    if (down.start_solid || down.fraction >= 1 || !down.walkable) continue;
    // The fraction is turned back into a height. With the turret at 40 the box falls from 80 to
    // -80, so a floor at 0 is met at fraction 0.5 and gives 40 + 40 - 160 * 0.5 = 0.
    return sim::Vec3{behind[0], behind[1], origin[2] + kDropAbove - (kDropAbove + kDropBelow) * down.fraction};
  }
  return std::nullopt;
}

std::optional<sim::Vec3> turret_stand_point(const server::Server& server, const sim::Vec3& origin, float yaw) {
  return turret_stand_point(level_world(server), origin, yaw);
}

std::optional<TurretChoice> find_turret(const server::Server& server) {
  const auto& entities = server.level.entities;
  for (std::size_t n = 0; n < entities.size(); ++n) {
    const server::GameEntity& e = entities[n];
    // A turret with no room behind it does not end the search; the loop goes on to the next
    // entity.
    if (!e.in_use() || !e.turret) continue;
    if (auto stand = turret_stand_point(server, e.origin, e.angles[1])) {
      return TurretChoice{static_cast<std::uint16_t>(n), e.origin, e.angles[1], *stand};
    }
  }
  return std::nullopt;
}

}  // namespace stages

namespace net_turret {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One allowance shared by the waits for bodies, mount and release, not a fresh one for each.
constexpr auto kBudget = 120s;
constexpr int kFiringPasses = 200;
constexpr int kPutBackEvery = 20;
constexpr std::uint64_t kEnoughShots = 5;
constexpr float kFrontDistance = 60;
// The aim is set this far off the turret's yaw so that the server has to hold the view at the arc
// instead of following it.
constexpr float kPastTheArc = 120;
constexpr std::uint32_t kWeaponsDisabled = 0x80;
constexpr std::uint16_t kModelStrings = 511;

// Null before the first snapshot. The pointer refers into the client's own frame list, so fetch it
// again after a pump instead of keeping it.
const net::SnapshotFrame* newest(const NetStageClient& client) {
  return client.connection.view.frames.empty() ? nullptr : &client.connection.view.frames.back().frame;
}

const net::ui::GameState* game_state(const NetStageClient& client) {
  const auto* connected = std::get_if<net::connection::Connected>(&client.connection.state);
  return connected ? &connected->session->game_state : nullptr;
}

// The entity carries a model index, not a name, so the index is resolved through the config
// strings this client received. Index 0 and indexes above 511 are turned away before the lookup.
bool shows_model(const NetStageClient& client, const net::SnapshotFrame& frame, std::uint16_t turret,
                 std::string_view model) {
  const net::ui::GameState* state = game_state(client);
  if (!state) return false;
  return std::ranges::any_of(frame.entities, [&](const net::EntityState& e) {
    return e.number == turret && e.type == kTurretType && e.model >= 1 && e.model <= kModelStrings &&
           net::ui::config_string(*state, static_cast<std::uint16_t>(kFirstModelString + e.model)) == model;
  });
}

bool shows_gunner(const net::SnapshotFrame& frame, std::uint16_t gunner) {
  const net::EntityState* e = net::snapshot::find_entity(frame, gunner);
  return e && e->type == stages::kPlayerEntity && (e->flags & kOnTurretFlag) != 0;
}

}  // namespace

// fmod keeps the sign of its input, hence the two corrections. A view at 10 with the turret at 70
// gives -60, then 300, then -60 again, whose size matches an edge of 60. The bound is strict:
// exactly one degree off does not count.
bool at_arc_edge(float view_yaw, float turret_yaw, float edge) {
  float d = std::fmod(view_yaw - turret_yaw, 360.0f);
  if (d < 0) d += 360.0f;
  if (d > 180.0f) d -= 360.0f;
  return std::abs(std::abs(d) - edge) < 1.0f;
}

// In this event the model field holds the gunner's number and other_num the turret's, so swapping
// the two arguments finds nothing.
bool has_fire_event(std::span<const net::EntityState> entities, std::uint16_t gunner, std::uint16_t turret) {
  return std::ranges::any_of(entities, [&](const net::EntityState& e) {
    return e.type == net::entity_type::kTempEvent && e.event == kFireEvent && e.other_num == turret &&
           e.model == gunner;
  });
}

float arc_edge(float left_arc, float right_arc) { return std::max(std::abs(left_arc), std::abs(right_arc)); }

bool carries_turret_flag(const sim::state::PlayerState& ps) { return (ps.player_flags & kTurretFlags) == kTurretFlags; }

// The first return comes on pass 19, which leaves the gunner 19 pumps to mount undisturbed.
bool puts_back(int pass) { return pass % kPutBackEvery == kPutBackEvery - 1; }

// Not the opposite of carries_turret_flag: with just one of the two bits set, both functions
// return false.
bool turret_flag_cleared(const net::SnapshotFrame* newest) {
  return newest != nullptr && (newest->player_state.player_flags & kTurretFlags) == 0;
}

StageReport verdict(const Seen& seen, std::string_view weapon_name, float edge) {
  // The table order decides which reason is reported when several checks fail, so an earlier step
  // of the run is named before a later one.
  const std::pair<bool, std::string_view> checks[] = {
      {seen.turret_flag, "the gunner's player state never carried the turret flag"},
      {seen.drop_hint, "the gunner was never shown the drop hint"},
      {seen.arc_edge, "the gunner's view was never held at the edge of the arc"},
      {seen.shots >= kEnoughShots, "the turret fired fewer than five shots with the attack button down"},
      {seen.gunner_event, "the gunner never received the turret's fire event naming the turret and the gunner"},
      {seen.other_event, "the other client never received the turret's fire event naming the turret and the gunner"},
      {seen.model, "the other client was never shown the turret model"},
      {seen.gunner_on_turret, "the other client was never shown the gunner on the turret"},
      {seen.gun_swung, "the other client was never shown the gun swung toward the gunner's aim"},
      {seen.flag_cleared, "the gunner's player state kept the turret flag after letting go"},
  };
  for (const auto& [held, reason] : checks) {
    if (!held) return failed(std::string(reason));
  }
  StageReport report = StageReport::make("net-turret", Status::Passed);
  report.notes.push_back(fmt::format("{} mounted, {} shots, view held at {} degrees", weapon_name, seen.shots,
                                     util::shortest_decimal(edge)));
  return report;
}

// Setup trouble can come back as an error, a Skipped report or a Failed report; a check that does
// not hold gives a Failed report.
util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) {
    StageReport report = StageReport::make("net-turret", Status::Skipped);
    report.reason = "install not found";
    return report;
  }
  auto made = stages::make_game_server(*ctx.install, ctx.stage_dir);
  if (!made) return failed(std::move(made.error()));
  // Declared before the clients, so the server is destroyed after them on each way out.
  std::unique_ptr<server::Server> owned = std::move(*made);
  server::Server& server = *owned;
  constexpr std::array<std::string_view, 5> kSetUp = {"set g_gametype war", "set scr_war_timelimit 0",
                                                      "set scr_war_scorelimit 0", "map mp_caravan", "bots 2"};
  auto started = stages::start_two_client_match("net-turret", server, kSetUp);
  if (!started) return std::unexpected(std::move(started.error()));
  if (auto* skipped = std::get_if<StageReport>(&*started)) return std::move(*skipped);
  if (auto* error = std::get_if<std::string>(&*started)) return failed(std::move(*error));
  // This refers into the variant held by started, which must therefore stay alive and unchanged
  // for the rest of the run.
  stages::TwoClientMatch& clients = std::get<stages::TwoClientMatch>(*started);
  NetStageClient& a = clients.a;
  NetStageClient& b = clients.b;
  const auto deadline = Clock::now() + kBudget;
  const auto pump = [&] { NetStageClient::pump_pair(server, a, b); };
  // Looked up on each use, and null when the body number lies outside the client records.
  const auto record = [&](const NetStageClient& c) -> server::GameClient* {
    return c.body_number < server.level.clients.size() ? &server.level.clients[c.body_number] : nullptr;
  };
  // A body alone is not enough: frozen controls or disabled weapons would swallow the use and
  // attack presses that follow.
  const auto playable = [&](const NetStageClient& c) {
    const server::GameClient* r = record(c);
    return c.has_body && r && r->session_state == server::GameClient::kPlaying && !r->controls_frozen &&
           (r->ps.weapon_flags & kWeaponsDisabled) == 0;
  };

  while (!(playable(a) && playable(b))) {
    if (Clock::now() >= deadline) return failed("the two clients never got a playable body");
    pump();
  }

  const auto choice = stages::find_turret(server);
  if (!choice) return failed("mp_caravan has no turret with room to stand behind it");
  const std::uint16_t turret = choice->entity;
  const auto& entities = server.level.entities;
  if (turret >= entities.size() || !entities[turret].in_use() || !entities[turret].turret) {
    return failed("the turret entity lost its state");
  }
  const server::TurretInfo& info = *entities[turret].turret;
  // Weapon, edge and model are copied now, before the server runs again, so the checks compare
  // against the turret as it was when chosen.
  const std::uint16_t weapon = info.weapon;
  const float edge = arc_edge(info.left_arc, info.right_arc);
  const std::string model = entities[turret].model;

  const float yaw = choice->yaw;
  // The watcher stands 60 units in front of the turret at the gunner's ground height, turned by
  // 180 degrees to look back at it.
  sim::Vec3 front = stages::along_yaw(choice->origin, yaw, kFrontDistance);
  front[2] = choice->stand[2];
  server::game::teleport(server, b.body_number, front);
  server::client::set_view_angles(server, b.body_number, {0, yaw + 180, 0});
  server::game::teleport(server, a.body_number, choice->stand);
  server::client::set_view_angles(server, a.body_number, {0, yaw, 0});
  a.activate = true;

  // Both fields must agree, so being on some other turret does not count as mounted.
  const auto mounted = [&] {
    const server::GameClient* r = record(a);
    return r && r->turret_use != 0 && r->turret_entity == turret;
  };
  for (int pass = 0; !mounted(); ++pass) {
    if (Clock::now() >= deadline) {
      const server::GameClient* r = record(a);
      // The text carries the gunner's position, cursor hint and ground entity, which helps to tell
      // a wrong position from a use press that had no effect.
      return failed(fmt::format(
          "the turret was never mounted (A at {}, hint {}, ground {})",
          r ? "Some(" + stages::position_text(r->origin) + ")" : std::string("None"),
          r ? fmt::format("Some(({}, {}))", r->ps.cursor_hint_kind, r->cursor_hint_entity) : std::string("None"),
          r ? fmt::format("Some({})", r->ps.ground_entity) : std::string("None")));
    }
    if (puts_back(pass)) server::game::teleport(server, a.body_number, choice->stand);
    pump();
  }

  // Use is let go before firing so that the press that ends the mount is a new one.
  a.activate = false;
  a.attack = true;
  a.aim_yaw = yaw + kPastTheArc;
  // Only the turret fires while its gunner is on it: his shot count is the turret's.
  const std::int32_t start = record(a) ? record(a)->shots_fired : 0;
  // A count below the baseline gives 0; casting the negative difference to unsigned would look
  // like a huge number of shots.
  const auto shots = [&] {
    const server::GameClient* r = record(a);
    return r && r->shots_fired > start ? static_cast<std::uint64_t>(r->shots_fired - start) : std::uint64_t{0};
  };
  Seen seen;
  const std::uint16_t gunner = a.body_number;
  // Evidence is or-ed together over the passes, since the proofs need not appear in the same
  // snapshot. Running out of passes is no failure here; the verdict names what was never seen.
  for (int pass = 0; pass < kFiringPasses; ++pass) {
    pump();
    if (const net::SnapshotFrame* frame = newest(a)) {
      const sim::state::PlayerState& ps = frame->player_state;
      seen.turret_flag |= carries_turret_flag(ps);
      // The hint must match the mounted weapon's number plus 4, so for weapon 10 it is 14, and
      // must also have a string index that is not negative.
      seen.drop_hint |= ps.cursor_hint_kind == weapon + 4 && ps.cursor_hint_string >= 0;
      seen.arc_edge |= at_arc_edge(ps.view_angles[1], yaw, edge);
      seen.gunner_event |= has_fire_event(frame->entities, gunner, turret);
    }
    if (const net::SnapshotFrame* frame = newest(b)) {
      seen.model |= shows_model(b, *frame, turret, model);
      seen.gunner_on_turret |= shows_gunner(*frame, gunner);
      seen.gun_swung |= turret_turned(frame->entities, turret);
      seen.other_event |= has_fire_event(frame->entities, gunner, turret);
    }
    // The cleared flag is left out of this condition because it can be known only after the gunner
    // has let go.
    if (seen.turret_flag && seen.drop_hint && seen.arc_edge && seen.model && seen.gunner_on_turret &&
        seen.gun_swung && shots() >= kEnoughShots && seen.gunner_event && seen.other_event) {
      break;
    }
  }
  seen.shots = shots();

  a.attack = false;
  a.aim_yaw.reset();
  // These pumps carry the released buttons to the server before use goes down again.
  for (int i = 0; i < 20; ++i) pump();
  a.activate = true;
  while (mounted()) {
    if (Clock::now() >= deadline) return failed("using again never let the gunner go");
    pump();
  }
  a.activate = false;
  // The server has let go already, but the client needs newer snapshots to show it; the check
  // reads just the latest one.
  for (int i = 0; i < 10; ++i) pump();
  seen.flag_cleared = turret_flag_cleared(newest(a));
  net::client::close_connection(a.connection);
  net::client::close_connection(b.connection);

  // Weapon 0 is not looked up, and an empty name also becomes "none", so the note has a word
  // there.
  std::string_view name = weapon == 0 ? std::string_view() : sim::weapon::weapon_table::weapon_name(server.weapons, weapon);
  if (name.empty()) name = "none";
  StageReport report = verdict(seen, name, edge);
  stages::fail_on_script_errors(report, stages::script_error_texts(server));
  return report;
}

}  // namespace net_turret
}  // namespace harness
