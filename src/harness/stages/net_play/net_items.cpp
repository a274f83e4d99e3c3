/*
 * Plays one weapon pick-up from start to verdict on an in-process server with two clients. Control
 * runs straight down run(): each step either waits on a condition or returns a report that names
 * what did not happen. Script holds the server, both clients and one deadline, and its wait()
 * pumps them until the condition holds. B is stripped of the weapon before the pick-up, so finding
 * it in B's inventory at the end is evidence of the pick-up.
 */
#include "harness/stages/net_play/net_items.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "harness/netclient/net_stage_client.h"
#include "harness/stages/net/net_play.h"
#include "harness/text/text.h"
#include "net/connection.h"
#include "net/snapshot.h"
#include "server/core/client.h"
#include "server/core/console.h"
#include "server/core/game.h"
#include "server/core/server.h"
#include "server/game/entity.h"
#include "server/game/items/items.h"
#include "sim/weapon/inventory.h"

namespace harness::net_items {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One budget for the whole script, counted from the construction of Script; a slow early step
// leaves less time for the later ones.
constexpr auto kBudget = 120s;
constexpr int kPickupPolls = 10;
// The weapon flags' bit that `disableweapons` sets.
constexpr std::uint32_t kWeaponsDisabled = 0x80;

std::string optional_text(const std::optional<std::string>& text) { return text ? "Some(" + *text + ")" : "None"; }

// Holds references only, so the server and both clients must outlive it.
struct Script {
  server::Server& server;
  NetStageClient& a;
  NetStageClient& b;
  Clock::time_point deadline = Clock::now() + kBudget;

  void poll() { NetStageClient::pump_pair(server, a, b); }
  // Pumps until done() holds, and returns a Failed report once the deadline has passed. The
  // condition is tested before the clock, so a result that arrives with the last poll still
  // counts. The reason is a function because its text should describe the state at the time of
  // failure.
  std::optional<StageReport> wait(const std::function<bool()>& done, const std::function<std::string()>& reason) {
    while (!done()) {
      if (Clock::now() >= deadline) return fail(reason());
      poll();
    }
    return std::nullopt;
  }
  // Null for a number outside the client table, so callers can pass a body number without checking
  // it first.
  server::GameClient* slot(std::uint16_t number) {
    return number < server.level.clients.size() ? &server.level.clients[number] : nullptr;
  }
  server::GameClient* body(const NetStageClient& client) { return client.has_body ? slot(client.body_number) : nullptr; }
  // Ready to play means more than having a body: the session is playing, controls are not frozen,
  // weapons are not disabled and a primary weapon is held. The scan starts at 1 because run()
  // treats weapon 0 as no weapon.
  bool armed(const NetStageClient& client) {
    const server::GameClient* record = body(client);
    if (!record || record->session_state != server::GameClient::kPlaying || record->controls_frozen ||
        (record->ps.weapon_flags & kWeaponsDisabled) != 0) {
      return false;
    }
    for (std::uint32_t w = 1; w < 256; ++w) {
      if (record->inventory.held.has(w) &&
          server.weapons.def(w).inventory_type == sim::weapon::InventoryType::Primary) {
        return true;
      }
    }
    return false;
  }
  // Takes the weapon from B so that only the pick-up can give it back: other weapons keep their shared stock.
  void take_from_b(std::uint16_t weapon) {
    if (server::GameClient* record = slot(b.body_number)) {
      sim::weapon::inventory::take_weapon(server.weapons, record->inventory, record->ps, weapon, true);
    }
  }
  bool gone(std::uint16_t entity) const {
    return entity >= server.level.entities.size() || !server.level.entities[entity].in_use();
  }
  // Pairs of entity number and weapon index, in rising entity order, so the front is the
  // lowest-numbered item.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> items() const {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> found;
    const auto& entities = server.level.entities;
    for (std::size_t n = 0; n < entities.size(); ++n) {
      if (entities[n].in_use() && entities[n].item) found.emplace_back(static_cast<std::uint16_t>(n), entities[n].item->weapon);
    }
    return found;
  }
};

std::string quoted_list(std::span<const std::string> texts) {
  std::string out = "[";
  for (const std::string& text : texts) {
    // The opening bracket alone has size 1, so the first text gets no separator.
    if (out.size() > 1) out += ", ";
    append_quoted(out, text);
  }
  return out + "]";
}

}  // namespace

std::optional<std::uint16_t> killer(std::span<const server::GameClient> clients, std::optional<std::uint8_t> team) {
  for (const server::GameClient& client : clients) {
    if (client.connection_state != server::GameClient::kInGame || client.bot == nullptr ||
        client.session_state != server::GameClient::kPlaying) {
      continue;
    }
    // With no team given nobody is skipped here, and the first playing bot is taken.
    if (team && client.team == *team) continue;
    return client.number;
  }
  return std::nullopt;
}

bool shows_item(std::span<const net::EntityState> entities, std::uint16_t item, std::uint16_t weapon) {
  return std::ranges::any_of(entities, [&](const net::EntityState& e) {
    return e.number == item && e.type == net::entity_type::kWeaponItem && e.weapon == weapon;
  });
}

// Both halves are needed: the kind alone would also match another item of the same weapon. For
// weapon 7 the kind must be 11.
bool hinted(const server::GameClient& client, std::uint16_t item, std::uint16_t weapon) {
  return client.ps.cursor_hint_kind == weapon + kWeaponHintBase && client.cursor_hint_entity == item;
}

// The missing hint is reported first, even when the weapon did arrive, so a pick-up without a hint
// does not pass.
StageReport verdict(bool was_hinted, bool holds, std::string_view weapon_name) {
  if (!was_hinted) return fail("the player state never carried the weapon's hint");
  if (!holds) return fail("the weapon did not arrive in the player's inventory");
  StageReport report = StageReport::make("net-items", Status::Passed);
  report.notes.push_back(fmt::format("weapon {} picked up", weapon_name));
  return report;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) {
    StageReport report = StageReport::make("net-items", Status::Skipped);
    report.reason = "install not found";
    return report;
  }
  auto made = stages::make_game_server(*ctx.install, ctx.stage_dir);
  if (!made) return fail(std::move(made.error()));
  std::unique_ptr<server::Server> server = std::move(*made);
  constexpr std::array<std::string_view, 5> kSetUp = {"set g_gametype war", "set scr_war_timelimit 0",
                                                      "set scr_war_scorelimit 0", "map mp_ruins", "bots 4"};
  auto started = stages::start_two_client_match("net-items", *server, kSetUp);
  if (!started) return std::unexpected(std::move(started.error()));
  // The start has four outcomes: an error is passed on to the caller, a ready report is returned
  // as it is, a text becomes a Failed report, and otherwise the match is there. The clients stay
  // inside `started`, which therefore has to live until the end.
  if (auto* skipped = std::get_if<StageReport>(&*started)) return std::move(*skipped);
  if (auto* error = std::get_if<std::string>(&*started)) return fail(std::move(*error));
  stages::TwoClientMatch& clients = std::get<stages::TwoClientMatch>(*started);
  NetStageClient& a = clients.a;
  NetStageClient& b = clients.b;
  Script script{.server = *server, .a = a, .b = b};

  // 1. Armed bodies.
  if (auto r = script.wait([&] { return script.armed(a) && script.armed(b); },
                           [] { return std::string("the two clients never got a body with a primary weapon"); })) {
    return *r;
  }
  // 2. The weapon.
  const server::GameClient& a_record = *script.slot(a.body_number);
  std::uint16_t weapon = static_cast<std::uint16_t>(a_record.ps.weapon);
  if (weapon == 0) return fail("the first player holds no weapon");
  script.take_from_b(weapon);
  const std::optional<std::uint8_t> a_team =
      a_record.team == server::GameClient::kTeamAxis || a_record.team == server::GameClient::kTeamAllies
          ? std::optional<std::uint8_t>(a_record.team)
          : std::nullopt;
  // 3. A killer.
  std::optional<std::uint16_t> bot;
  // The condition also stores the bot it finds, so `bot` has a value once the wait succeeds.
  if (auto r = script.wait([&] { return (bot = killer(server->level.clients, a_team)).has_value(); },
                           [] { return std::string("no bot of the other team was playing to kill the first player"); })) {
    return *r;
  }
  // 4. The kill.
  if (auto error = server::exec_text(*server, fmt::format("devkill {} {}", a.body_number, *bot))) {
    return fail("devkill: " + *error);
  }
  // 5. The weapon on the floor.
  std::uint16_t item = 0;
  // Besides answering, this stores the item's entity number and replaces `weapon` with the one
  // actually lying there, which later steps use in place of the weapon first read from A.
  auto on_floor = [&] {
    const auto found = script.items();
    if (found.empty()) return false;
    item = found.front().first;
    weapon = found.front().second;
    return true;
  };
  // Runs only on a timeout and gathers what explains a missing drop: A's session and movement
  // state, its health and flags (None when its entity is not in use), the items present and the
  // script errors.
  auto floor_reason = [&] {
    const server::GameClient* record = script.slot(a.body_number);
    const auto& entities = server->level.entities;
    std::optional<std::string> life;
    if (a.body_number < entities.size() && entities[a.body_number].in_use()) {
      life = fmt::format("({}, {})", entities[a.body_number].health, entities[a.body_number].flags);
    }
    std::vector<std::string> listed;
    for (const auto& [n, w] : script.items()) listed.push_back(fmt::format("({}, {})", n, w));
    return fmt::format("the death left no weapon on the floor (A {} {}, items [{}], errors {})",
                       record ? record->session_state : 0, record ? record->ps.move_type : 0, optional_text(life),
                       fmt::join(listed, ", "), quoted_list(stages::script_error_texts(*server)));
  };
  if (auto r = script.wait(on_floor, floor_reason)) return *r;
  // Repeated because the weapon on the floor may differ from the one taken from B earlier; without
  // this, B might already hold it and the inventory check would prove nothing.
  script.take_from_b(weapon);
  // 6. Seen by B.
  auto seen = [&] {
    // The check for a gone item comes first because it also guards the index into the entity
    // table.
    if (script.gone(item) || server->level.entities[item].free_time) return false;
    // Until the first snapshot arrives there is no last frame to look at.
    if (b.connection.view.frames.empty()) return false;
    return shows_item(b.connection.view.frames.back().frame.entities, item, weapon);
  };
  if (auto r = script.wait(seen, [] { return std::string("the item never showed in the other client's snapshot"); })) {
    return *r;
  }
  // 7. The pick-up.
  const sim::Vec3 at = server->level.entities[item].origin;
  // Use stays held through every pump of the loop below and is released once the item is gone.
  b.activate = true;
  bool was_hinted = false;
  // An item that is gone does not tell who took it; that is why B's inventory is read afterwards.
  while (!script.gone(item)) {
    if (Clock::now() >= script.deadline) {
      const server::GameClient* record = script.slot(b.body_number);
      return fail(fmt::format("the item was never taken (hinted: {}, B at {}, item at {})", was_hinted,
                              optional_text(record ? std::optional(stages::position_text(record->origin)) : std::nullopt),
                              stages::position_text(at)));
    }
    // B is put back on the spot at the start of each round of ten polls, in case it has moved
    // away. The position was copied before the loop, so it does not depend on the entity still
    // being in use.
    server::game::teleport(*server, b.body_number, at);
    for (int i = 0; i < kPickupPolls; ++i) {
      script.poll();
      if (const server::GameClient* record = script.slot(b.body_number); record && hinted(*record, item, weapon)) {
        // One sighting is enough and is kept, since the hint need not last until the item
        // disappears.
        was_hinted = true;
      }
    }
  }
  // 8. The inventory.
  b.activate = false;
  const server::GameClient* b_record = script.slot(b.body_number);
  // A missing record counts as not holding the weapon, which gives a Failed verdict instead of a
  // null access.
  const bool holds = b_record && holds_weapon(weapon, server->weapons, b_record->inventory);
  net::client::close_connection(a.connection);
  net::client::close_connection(b.connection);
  // 9. Verdict.
  StageReport report =
      verdict(was_hinted, holds, sim::weapon::weapon_table::weapon_name(server->weapons, weapon));
  // Script errors are brought in after the verdict, so a successful pick-up does not settle the
  // report alone.
  stages::fail_on_script_errors(report, stages::script_error_texts(*server));
  return report;
}

}  // namespace harness::net_items
