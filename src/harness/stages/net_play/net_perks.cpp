/*
 * Drives a live game server and two UDP clients, a victim and an attacker, through a fixed script
 * of kills and respawns to check what perks do. run starts the server and map, uploads each
 * client's classes as statsync commands and steps until both players have bodies. play then
 * changes classes, deals damage with devkill and compares probes of the server's state with
 * expected numbers. Time moves only in step_world, which runs one server slice and then pumps both
 * clients, so every wait here is a loop over it. A wrong value is collected as text and the run
 * goes on, while a broken step ends the stage at once.
 */
#include "harness/stages/net_play/net_perks.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "assets/zone/stringtable.h"
#include "assets/zone/text_array.h"
#include "content/registry.h"
#include "harness/stages/common/net_server.h"
#include "harness/stages/common/support.h"
#include "harness/stages/net/net_play.h"
#include "net/menu_answers.h"
#include "net/session.h"
#include "net/snapshot.h"
#include "net/view.h"
#include "platform/clock.h"
#include "server/core/client.h"
#include "server/core/console.h"
#include "server/core/game.h"
#include "server/core/seams.h"
#include "server/core/server.h"
#include "server/game/missile/missile.h"
#include "sim/weapon/table.h"
#include "util/ascii.h"
#include "util/check.h"
#include "util/decimal.h"

namespace harness::net_perks {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kPumpWait{1};
// Steps run after a hit or a respawn before the state is read, so that the effects have time to
// show in the probe.
constexpr std::uint32_t kSettleSteps = 20;
// Bounds wait_ready and wait_last_stand by steps, not by the clock; wait_respawn uses the match
// deadline instead.
constexpr std::uint32_t kReadyTries = 200;
// Sent for "specialty_null" in place of a table lookup, so an empty perk place needs no row in the
// stats table.
constexpr std::int32_t kNullPerk = 190;
// Both column numbers count from zero, so 4 is the fifth cell of a row. They say where a name is
// looked up; the number returned comes from the row's first cell.
constexpr std::int32_t kWeaponColumn = 4;
constexpr std::int32_t kPerkColumn = 6;
// Five slots are uploaded even when a profile defines fewer classes; statsync_commands fills the
// rest with the last class.
constexpr std::size_t kClassSlots = 5;
// One budget for the whole match, counted from the moment run builds it, and not a fresh allowance
// for each wait.
constexpr auto kDeadline = 300s;
// Caps the steps spent watching for the bleed-out. When it runs out, bleed_ms stays empty and
// judge_bleed_out reports the missing bleed-out.
constexpr std::uint32_t kBleedRounds = 1000;

// The bit is a position, not a mask: perk_bits shifts 1 left by it into 32 bits, so it must stay
// below 32.
struct PerkBit {
  std::string_view name;
  std::uint32_t bit;
};
// The perk table's order: the bit a perk sets is its place here.
constexpr std::array<PerkBit, 18> kPerkBits = {{
    {"specialty_gpsjammer", 0},         {"specialty_bulletaccuracy", 1},    {"specialty_fastreload", 2},
    {"specialty_rof", 3},               {"specialty_holdbreath", 4},        {"specialty_bulletpenetration", 5},
    {"specialty_grenadepulldeath", 6},  {"specialty_pistoldeath", 7},       {"specialty_quieter", 8},
    {"specialty_parabolic", 9},         {"specialty_longersprint", 10},     {"specialty_detectexplosive", 11},
    {"specialty_explosivedamage", 12},  {"specialty_exposeenemy", 13},      {"specialty_bulletdamage", 14},
    {"specialty_extraammo", 15},        {"specialty_twoprimaries", 16},     {"specialty_armorvest", 17},
}};

// Indexed by the raw movement number, so the order must follow the PmType values; a name put in
// the middle would shift all those after it.
constexpr std::array<std::string_view, 9> kPmTypeNames = {"Normal", "NormalLinked", "Noclip", "Ufo", "Spectator",
                                                          "Intermission", "LastStand", "Dead", "DeadLinked"};

PerksClient& chosen(PerkMatch& match, Which which) { return which == Which::Victim ? match.victim : match.attacker; }

bool past_deadline(const PerkMatch& match) { return match.server.clock->now() > match.deadline; }

// Adds the magazine and the reserve in 64 bits and clamps the sum, so two large counts can't
// overflow the 32-bit result. A magazine of 50 with 100 in reserve gives 150. A name whose index
// isn't in the table counts as 0.
std::int32_t ammo_count(const sim::weapon::WeaponTable& table, const sim::state::Inventory& inv, std::string_view name) {
  const std::uint16_t w = sim::weapon::weapon_table::weapon_index(table, name);
  if (!table.contains(w)) return 0;
  const auto& def = table.def(w);
  const std::int64_t count = std::int64_t{inv.clip[def.clip_index]} + inv.stock[def.ammo_index];
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(count, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Leaves the magazine out, unlike ammo_count. That is why a P90 handed out with 150 rounds is
// expected to show 100 here.
std::int32_t stock_of(const sim::weapon::WeaponTable& table, const sim::state::Inventory& inv, std::string_view name) {
  const std::uint16_t w = sim::weapon::weapon_table::weapon_index(table, name);
  return table.contains(w) ? inv.stock[table.def(w).ammo_index] : 0;
}

std::string list_text(const std::vector<std::string>& items) { return fmt::format("[{}]", fmt::join(items, ", ")); }

bool holds(const PlayerProbe& probe, std::string_view weapon) {
  return std::ranges::find(probe.weapons, weapon) != probe.weapons.end();
}

// Counts what is in flight or lying live for one owner at this moment. Callers compare two counts,
// since the owner may already have missiles out.
std::size_t live_missiles_of(const server::Server& server, std::uint16_t owner) {
  return static_cast<std::size_t>(std::ranges::count_if(server.level.entities, [owner](const server::GameEntity& e) {
    return e.in_use() && e.missile && e.missile->owner == owner;
  }));
}

}  // namespace

std::string_view pm_type_name(std::uint8_t movement) {
  return movement < kPmTypeNames.size() ? kPmTypeNames[movement] : std::string_view("Unknown");
}

// Binds to loopback with port 0, so the system picks a free port and two clients never compete for
// one. The uploads are queued before the first pump. The only error returned is a failed bind.
std::expected<PerksClient, net::IoError> new_client(const net::Address& server, std::string name, std::uint16_t qport,
                                                    std::string_view team, std::vector<std::string> uploads) {
  auto socket = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  if (!socket) return std::unexpected(socket.error());
  PerksClient client{.connection = net::client::connect_to(server, std::make_unique<net::UdpTransport>(std::move(*socket)),
                                                           platform::system_clock(), qport, std::move(name), ""),
                     .team = team};
  client.connection.pending_commands = std::move(uploads);
  return client;
}

// Turns menus the server opened into replies, in the order of the events. A team menu is answered
// under its own name, but a class menu is answered as plain "changeclass" whatever follows that
// prefix. Names of four characters or fewer are too short for either prefix. The class reply uses
// class_answer, so the latest change_class decides it.
std::vector<std::string> menu_answers(const PerksClient& client, const std::deque<net::ui::UiEvent>& events) {
  std::vector<std::string> answers;
  for (const net::ui::UiEvent& event : events) {
    const auto* open = std::get_if<net::ui::event::OpenMenu>(&event);
    if (!open || open->name.size() <= 4) continue;
    if (open->name.starts_with("team_")) {
      answers.push_back(net::ui::menu_response(open->name, client.team));
    } else if (open->name.starts_with("changeclass")) {
      answers.push_back(net::ui::menu_response("changeclass", client.class_answer));
    }
  }
  return answers;
}

// Keeps command times rising even when the server's clock stands still or steps back: after 500, a
// server time of 480 gives 501 and one of 550 gives 550. At the largest 32-bit value the time
// stays put instead of overflowing. Without a server time there is nothing to send.
std::optional<std::int32_t> next_command_time(std::int32_t last, std::optional<std::int32_t> server_time) {
  if (!server_time) return std::nullopt;
  const std::int32_t next = last == std::numeric_limits<std::int32_t>::max() ? last : last + 1;
  return std::max(next, *server_time);
}

// One client turn: take in packets, answer menus, note whether the player has spawned, then send
// one movement command. The pump comes first because the later steps read the events and snapshots
// it brings in. Received commands are dropped on each turn, since no check here reads them.
void pump_client(PerksClient& client) {
  net::client::pump_connection(client.connection, kPumpWait);
  client.connection.received_commands.clear();
  if (auto* connected = std::get_if<net::connection::Connected>(&client.connection.state)) {
    auto& events = connected->session->game_state.events;
    // The answers are built as separate strings before the events are cleared, because clearing
    // destroys the menu names they are made from.
    const std::vector<std::string> answers = menu_answers(client, events);
    events.clear();
    for (const std::string& answer : answers) net::client::send_command(client.connection, answer);
  }
  if (!client.connection.view.frames.empty()) {
    const net::SnapshotFrame& newest = client.connection.view.frames.back().frame;
    const std::uint16_t own = static_cast<std::uint16_t>(newest.player_state.client_num);
    const net::EntityState* entity = net::snapshot::find_entity(newest, own);
    // The server leaves the viewer's own entity out of his snapshots; then his player state tells.
    if (entity ? entity->type == stages::kPlayerEntity : newest.player_state.move_type == stages::kNormalMove) {
      // pump_client sets this but doesn't clear it on death, so it means "has been seen alive",
      // not "is alive now". client_num is filled in at the same moment and shouldn't be used
      // before.
      client.spawned = 1;
      client.client_num = own;
    }
  }
  const auto time = next_command_time(
      client.last_command_time,
      net::view::server_time(client.connection.view, net::client::now_ms(client.connection)));
  // No time can be worked out for a command yet, so none is sent; spawn detection above has
  // already run.
  if (!time) return;
  client.last_command_time = *time;
  // Only the time is filled in; the rest of the command keeps its defaults, and sending it keeps
  // this client's commands flowing.
  sim::state::UserCmd command;
  command.time = *time;
  stages::send_command_packet(client.connection, command);
}

// The choice is stored before the connection is checked, so menu_answers uses it for later class
// menus even if nothing can be sent now. With a live session the reply is also sent at once,
// without waiting for a menu.
bool change_class(PerksClient& client, std::string_view class_name) {
  client.class_answer = std::string(class_name);
  auto* connected = std::get_if<net::connection::Connected>(&client.connection.state);
  if (!connected) return false;
  const std::size_t queued = connected->session->reliable.texts.size();
  net::client::send_command(client.connection, net::ui::menu_response("changeclass", class_name));
  return connected->session->reliable.texts.size() == queued;
}

// The server runs first, so the clients can pick up what this slice sent. What they send in reply
// is handled in the next step at the earliest, which is why an effect that needs a round trip
// takes several steps.
void step_world(PerkMatch& match) {
  server::run_for(match.server, stages::kGameSlice);
  pump_client(match.victim);
  pump_client(match.attacker);
}

void step_world_times(PerkMatch& match, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) step_world(match);
}

// Goes through the console with the victim's number first and the attacker's second. Success means
// only that the console took the line; callers step the world and probe to learn what the hit did.
std::expected<void, std::string> devkill(PerkMatch& match, std::int32_t victim, std::int32_t attacker,
                                         std::int32_t damage, std::string_view means, std::string_view weapon) {
  const std::string line = fmt::format("devkill {} {} {} {} {}", victim, attacker, damage, means, weapon);
  if (auto error = server::exec_text(match.server, line)) return std::unexpected("devkill: " + *error);
  return {};
}

// Reads the server's own records and not the client's snapshots, so a check doesn't depend on what
// has arrived over the network. It fails only when the number lies past the client list.
std::expected<PlayerProbe, std::string> inventory(const server::Server& server, std::uint16_t n) {
  if (n >= server.level.clients.size()) return std::unexpected(fmt::format("client {} is gone", n));
  const server::GameClient& client = server.level.clients[n];
  const sim::weapon::WeaponTable& table = server.weapons;
  PlayerProbe probe;
  probe.weapon = std::string(sim::weapon::weapon_table::weapon_name(table, static_cast<std::uint16_t>(client.ps.weapon)));
  // Weapon indices run from 1 to count() inclusive; index 0 is left out of the list.
  for (std::uint32_t w = 1; w <= table.count(); ++w) {
    if (client.inventory.held.has(w)) probe.weapons.emplace_back(sim::weapon::weapon_table::weapon_name(table, static_cast<std::uint16_t>(w)));
  }
  // With no entity in use for this number, the health keeps the probe's default and the other
  // fields are still filled in.
  if (n < server.level.entities.size() && server.level.entities[n].in_use()) probe.health = server.level.entities[n].health;
  probe.perks = client.ps.perks;  // what the scripts set and the rules read (hasperk, fire)
  probe.frags = ammo_count(table, client.inventory, "frag_grenade_mp");
  probe.flashbangs = ammo_count(table, client.inventory, "flash_grenade_mp");
  probe.p90_stock = stock_of(table, client.inventory, "p90_mp");
  probe.deaths = client.deaths;
  probe.kills = client.kills;
  // Narrowed to 16 bits, the same width wait_respawn compares, so a test for "different" still
  // works where "greater" could fail after a wrap.
  probe.spawn_count = static_cast<std::uint16_t>(client.spawn_count);
  probe.last_stand = client.last_stand;
  probe.movement = client.ps.move_type;
  return probe;
}

std::expected<PlayerProbe, std::string> inventory(const PerkMatch& match, std::uint16_t n) {
  return inventory(match.server, n);
}

// Needs both sides to agree. The client must have seen itself spawn, which also makes client_num
// valid, and the server must count that number as spawned now, since the client's flag outlives a
// death.
bool has_body(const server::Server& server, const PerksClient& client) {
  return client.spawned == 1 && stages::is_spawned(server, client.client_num);
}

// Waits for a spawn count other than the old one, so the caller must read that count before the
// new spawn takes place. A body alone wouldn't do, because right after a kill the old one may
// still be there. On success it also runs the settling steps, so the caller can probe the new
// loadout at once. It fails if the client is gone or the match deadline has passed.
std::expected<void, std::string> wait_respawn(PerkMatch& match, std::uint16_t client, std::uint16_t old_spawn_count,
                                              Which which) {
  for (;;) {
    auto probe = inventory(match, client);
    if (!probe) return std::unexpected(std::move(probe.error()));
    if (probe->spawn_count != old_spawn_count && has_body(match.server, chosen(match, which))) {
      step_world_times(match, kSettleSteps);
      return {};
    }
    if (past_deadline(match)) {
      return std::unexpected(fmt::format("client {} did not respawn (spawn count {}, {})", client, probe->spawn_count,
                                         pm_type_name(probe->movement)));
    }
    step_world(match);
  }
}

// Looks for the name in one column, ignoring case, and returns the decimal number in the first
// cell of that row. With 10 columns, a match in column 4 of row 2 is cell 24 and its number is
// cell 20. The first match decides: if its number is absent or doesn't parse, the lookup fails
// without trying later rows. A missing or empty table gives the same error as an unknown name.
std::expected<std::int32_t, std::string> statstable_value(const assets::zone::StringTable* table, std::int32_t column,
                                                          std::string_view name) {
  const auto missing = [&] { return std::unexpected(fmt::format("statsTable has no {}", name)); };
  if (!table || !table->cells || column < 0 || table->column_count <= 0 || table->row_count <= 0) return missing();
  const auto columns = static_cast<std::size_t>(table->column_count);
  const auto rows = static_cast<std::size_t>(table->row_count);
  const assets::zone::TextArray& cells = *table->cells;
  for (std::size_t row = 0; row < rows; ++row) {
    const std::size_t key = row * columns + static_cast<std::size_t>(column);
    // The cell list may be shorter than rows times columns, and the asked column may lie beyond
    // the row; either would read the wrong cell or run past the end.
    if (static_cast<std::size_t>(column) >= columns || key >= cells.size()) continue;
    const auto cell = cells[key];
    if (!cell || !util::iequals(*cell, name)) continue;
    const std::size_t first = row * columns;
    const auto number = first < cells.size() ? cells[first] : std::nullopt;
    if (!number) return missing();
    const auto value = util::parse_decimal<std::int32_t>(*number);
    if (!value) return missing();
    return *value;
  }
  return missing();
}

// Missing content, registry or table all end as a null table, which statstable_value reports as a
// name not found. The local table keeps its owner alive while the raw pointer is in use.
std::expected<std::int32_t, std::string> read_statstable(const server::Server& server, std::int32_t column,
                                                         std::string_view name) {
  const content::ContentRegistry* registry = server.content ? server.content->content_registry() : nullptr;
  const auto table = registry ? content::find_string_table(*registry, kStatsTable) : nullptr;
  return statstable_value(table.get(), column, name);
}

// Death counts as well as Last Stand, so a wait doesn't use up its tries on a player who died
// outright. The pistol in hand is enough, even if the movement hasn't changed yet. A failed probe
// counts as no.
bool last_stand_or_dead(const PerkMatch& match, std::uint16_t client) {
  const auto probe = inventory(match, client);
  return probe && (probe->weapon == kLastStandPistol || probe->movement == static_cast<std::uint8_t>(PmType::Dead) ||
                   probe->movement == static_cast<std::uint8_t>(PmType::DeadLinked));
}

// Looks before each step and once more at the end, so the result of the last step isn't lost.
bool wait_ready(PerkMatch& match, Which which) {
  for (std::uint32_t i = 0; i < kReadyTries; ++i) {
    if (has_body(match.server, chosen(match, which))) return true;
    step_world(match);
  }
  return has_body(match.server, chosen(match, which));
}

// Follows the same pattern as wait_ready, with at most 200 steps. True can also mean dead, so
// callers must probe to tell the two apart.
bool wait_last_stand(PerkMatch& match, std::uint16_t client) {
  for (std::uint32_t i = 0; i < kReadyTries; ++i) {
    if (last_stand_or_dead(match, client)) return true;
    step_world(match);
  }
  return last_stand_or_dead(match, client);
}

StageReport failed(std::string reason) { return StageReport::failed(std::string(kStageName), std::move(reason)); }

// The text is formatted by the caller even when the check passes, so its arguments must be valid
// in both cases.
void note_failure(std::vector<std::string>& failures, bool passed, std::string text) {
  if (!passed) failures.push_back(std::move(text));
}

// Builds the mask that a probe's perks should equal. Names without a row in kPerkBits add nothing:
// for the first victim class, specialty_fraggrenade is skipped, specialty_armorvest gives 1 << 17
// and specialty_pistoldeath 1 << 7, together 0x20080.
std::uint32_t perk_bits(const PerkClass& perks) {
  std::uint32_t bits = 0;
  for (const std::string_view name : perks) {
    const auto row = std::ranges::find(kPerkBits, name, &PerkBit::name);
    if (row != kPerkBits.end()) bits |= 1u << row->bit;
  }
  return bits;
}

// Makes one command per class slot, holding pairs of a stat number and its value. Slot e starts at
// 200 + 10 * e, so the third slot starts at 220, with its weapons at 221, 223 and 228 and its
// perks at 225 to 227. Any name the stats table lacks fails the whole set, so no partial profile
// is returned.
std::expected<std::vector<std::string>, std::string> statsync_commands(const server::Server& server,
                                                                       std::span<const PerkClass> classes) {
  // With an empty list, classes.size() - 1 below would wrap to a huge index.
  ORVIK_CHECK(!classes.empty(), "a profile without classes");
  std::array<std::int32_t, 3> weapon{};
  // The table is searched for names without the "_mp" ending that the server's weapon names carry.
  // The order matters too, since the command places weapon[0] to weapon[2] by position.
  constexpr std::array<std::string_view, 3> kWeapons = {"p90", "beretta", "flash_grenade"};
  for (std::size_t i = 0; i < kWeapons.size(); ++i) {
    auto value = read_statstable(server, kWeaponColumn, kWeapons[i]);
    if (!value) return std::unexpected(std::move(value.error()));
    weapon[i] = *value;
  }
  std::vector<std::string> commands;
  for (std::size_t e = 0; e < kClassSlots; ++e) {
    // Slots past the end repeat the last class: with three classes, the fourth and fifth slots
    // both get the third.
    const PerkClass& perks = classes[std::min(e, classes.size() - 1)];
    std::array<std::int32_t, 3> perk{};
    for (std::size_t p = 0; p < perk.size(); ++p) {
      if (perks[p] == "specialty_null") {
        perk[p] = kNullPerk;
        continue;
      }
      auto value = read_statstable(server, kPerkColumn, perks[p]);
      if (!value) return std::unexpected(std::move(value.error()));
      perk[p] = *value;
    }
    const auto base = static_cast<std::int32_t>(200 + 10 * e);
    commands.push_back(fmt::format("statsync {} 1 {} {} {} {} {} {} {} {} {} {} {} {}", base, base + 1, weapon[0],
                                   base + 3, weapon[1], base + 5, perk[0], base + 6, perk[1], base + 7, perk[2],
                                   base + 8, weapon[2]));
  }
  return commands;
}

// Takes one probe per step and returns true once the player has died, seen as a movement past
// LastStand or a higher death count. Before that it tracks how long the health stays at 3 or more.
// If that is seen at 1000, 1050 and 1100 and then drops, the longest climb is 100 ms; a climb seen
// in a single probe counts as 0. The probe that shows the death isn't added to the health figures.
bool BleedWatch::observe(const PlayerProbe& probe, std::int32_t now, std::int32_t hit_time, std::int32_t deaths_before) {
  if (probe.movement > static_cast<std::uint8_t>(PmType::LastStand) || probe.deaths > deaths_before) {
    bleed_ms = now - hit_time;
    return true;
  }
  max_health = std::max(max_health, probe.health);
  // 1 and 2 both count as down, matching the range play accepts on entering Last Stand.
  if (probe.health < 3) {
    up = false;
  } else {
    // The start is set only when a climb begins; setting it on each probe would keep the length at
    // 0.
    if (!up) start = now;
    longest_ms = std::max(longest_ms, now - start);
    up = true;
  }
  return false;
}

// Expects a watch that has finished, either by a death or by running out of rounds. A climb fails
// if it lasted too long or was still going on at the end, since its full length is then unknown.
// The climb metrics are written before the bleed-out is examined, so they are reported even when
// none came.
void judge_bleed_out(const BleedWatch& watch, std::vector<std::string>& failures, StageReport& report) {
  note_failure(failures, watch.longest_ms <= kClimbLimitMs && !watch.up,
               fmt::format("Last Stand: the health climbed to {} and stayed above 2 for {} ms (still up at the end: "
                           "{}); the overlay writes it back within {} ms",
                           watch.max_health, watch.longest_ms, watch.up, kClimbLimitMs));
  report.metrics["laststand.max_health"] = watch.max_health;
  report.metrics["laststand.longest_climb_ms"] = watch.longest_ms;
  if (!watch.bleed_ms) {
    failures.emplace_back("Last Stand: no bleed-out");
    return;
  }
  // Both ends are inclusive: 9500 and 12000 ms pass, 9499 fails. The width allows for game slices
  // and for the script's own timing around kBleedOutMs.
  note_failure(failures, *watch.bleed_ms >= 9500 && *watch.bleed_ms <= 12000,
               fmt::format("Last Stand: the bleed-out came {} ms after the hit, want about {}", *watch.bleed_ms,
                           kBleedOutMs));
  report.metrics["laststand.bleed_out_ms"] = *watch.bleed_ms;
}

namespace {

// The position is the class slot: index 0 is the class worn at the first spawn and index 1 is what
// "custom2" selects. play picks its expected masks by these indices, so reordering the rows means
// changing the checks too.
constexpr std::array<PerkClass, 4> kVictimClasses = {{
    {"specialty_fraggrenade", "specialty_armorvest", "specialty_pistoldeath"},
    {"specialty_extraammo", "specialty_fastreload", "specialty_longersprint"},
    {"specialty_specialgrenade", "specialty_rof", "specialty_pistoldeath"},
    {"specialty_null", "specialty_null", "specialty_grenadepulldeath"},
}};
// The first class has no perks, so the Juggernaut hit is measured without a damage bonus. Each
// later class adds a single damage perk, which leaves one cause for a changed result.
constexpr std::array<PerkClass, 3> kAttackerClasses = {{
    {"specialty_null", "specialty_null", "specialty_null"},
    {"specialty_null", "specialty_bulletdamage", "specialty_null"},
    {"specialty_null", "specialty_null", "specialty_explosivedamage"},
}};
constexpr std::uint16_t kVictimQport = 7101;
constexpr std::uint16_t kAttackerQport = 7102;
constexpr std::string_view kVictimTeam = "allies";
constexpr std::string_view kAttackerTeam = "axis";

// The checks after the set-up; an error ends the stage with its text.
std::expected<void, std::string> play(PerkMatch& match, StageReport& report, std::vector<std::string>& failures) {
  server::Server& server = match.server;
  // These numbers are valid only because run waits until both clients have bodies before calling
  // play.
  const std::uint16_t v = match.victim.client_num;
  const std::uint16_t a = match.attacker.client_num;
  const auto probe = [&](std::uint16_t n) { return inventory(match, n); };
  const auto kill = [&](std::uint16_t victim, std::uint16_t attacker, std::int32_t damage, std::string_view means,
                        std::string_view weapon) { return devkill(match, victim, attacker, damage, means, weapon); };

  // Class 1.
  auto v1 = probe(v);
  if (!v1) return std::unexpected(v1.error());
  auto a1 = probe(a);
  if (!a1) return std::unexpected(a1.error());
  const std::uint32_t victim1 = perk_bits(kVictimClasses[0]);
  note_failure(failures, v1->perks == victim1,
               fmt::format("victim class 1 perks {:#x}, want {:#x} (Frag x3, Juggernaut, Last Stand)", v1->perks, victim1));
  note_failure(failures, a1->perks == 0, fmt::format("attacker class 1 perks {:#x}, want none", a1->perks));
  note_failure(failures, v1->frags == 3, fmt::format("Frag x3 gave {} frags, want 3", v1->frags));
  note_failure(failures, v1->flashbangs == 1, fmt::format("{} flashbangs without the perk, want 1", v1->flashbangs));
  note_failure(failures, v1->p90_stock == 100,
               fmt::format("P90 stock {} without Bandolier, want 100 (150 start ammo less the 50 in the magazine)",
                           v1->p90_stock));
  note_failure(failures, holds(*v1, "p90_mp") && holds(*v1, "beretta_mp"),
               fmt::format("the custom class loadout is {}, want a P90 and an M9", list_text(v1->weapons)));
  report.metrics["class1.frags"] = v1->frags;

  // The victim takes 30 of the 40 points and keeps 70 of 100, so a result of 60 would mean the
  // perk did nothing.
  if (auto done = kill(v, a, 40, "MOD_RIFLE_BULLET", "ak47_mp"); !done) return done;
  step_world_times(match, kSettleSteps);
  auto hit = probe(v);
  if (!hit) return std::unexpected(hit.error());
  note_failure(failures, hit->health == 70,
               fmt::format("Juggernaut: health {} after a 40 rifle hit, want 70", hit->health));
  report.metrics["juggernaut.health"] = hit->health;
  // These baselines are taken before the lethal hit. The bleed-out is timed from t0, so the steps
  // spent waiting for Last Stand count towards it.
  const std::int32_t d0 = hit->deaths;
  const std::int32_t k0 = a1->kills;
  const std::int32_t t0 = server.level_time;

  if (auto done = kill(v, a, 1000, "MOD_RIFLE_BULLET", "ak47_mp"); !done) return done;
  // The result isn't needed: if the player never went down, the probe and the checks that follow
  // say so.
  wait_last_stand(match, v);
  auto down = probe(v);
  if (!down) return std::unexpected(down.error());
  note_failure(failures, down->last_stand && down->movement == static_cast<std::uint8_t>(PmType::LastStand),
               fmt::format("Last Stand: lastStand {} and movement {} after a lethal rifle hit, want the Last Stand "
                           "movement",
                           down->last_stand, pm_type_name(down->movement)));
  note_failure(failures, down->health == 1 || down->health == 2,
               fmt::format("Last Stand: health {}, want 1 (2 while the overlay is kept up)", down->health));
  note_failure(failures, down->weapon == kLastStandPistol, fmt::format("Last Stand: holding {}, want the M9", down->weapon));
  note_failure(failures, !holds(*down, "p90_mp"),
               fmt::format("Last Stand: the primary stayed: {}", list_text(down->weapons)));
  note_failure(failures, down->frags == 0, fmt::format("Last Stand: {} frags, want 0", down->frags));
  // Sent while the victim is still down, so that the respawn after the bleed-out brings the second
  // class.
  change_class(match.victim, "custom2");

  // Starts from the health already seen, so the reported maximum covers the probe taken before the
  // watch began.
  BleedWatch watch{.max_health = down->health};
  for (std::uint32_t round = 0; round < kBleedRounds; ++round) {
    step_world(match);
    auto now = probe(v);
    if (!now) return std::unexpected(now.error());
    if (watch.observe(*now, server.level_time, t0, d0)) break;
  }
  judge_bleed_out(watch, failures, report);
  step_world_times(match, kSettleSteps);
  auto a2 = probe(a);
  if (!a2) return std::unexpected(a2.error());
  // The lethal hit only put the victim down, so the kill is checked after the bleed-out. It must
  // be credited exactly once.
  note_failure(failures, a2->kills == k0 + 1,
               fmt::format("Last Stand: the attacker has {} kills after the bleed-out, want {}", a2->kills, k0 + 1));

  // Class 2.
  if (auto done = wait_respawn(match, v, down->spawn_count, Which::Victim); !done) return done;
  auto v2 = probe(v);
  if (!v2) return std::unexpected(v2.error());
  const std::uint32_t victim2 = perk_bits(kVictimClasses[1]);
  note_failure(failures, v2->perks == victim2,
               fmt::format("victim class 2 perks {:#x}, want {:#x} (Bandolier, Sleight of Hand, Extreme Conditioning)",
                           v2->perks, victim2));
  note_failure(failures, v2->p90_stock == 300, fmt::format("Bandolier: P90 stock {}, want 300", v2->p90_stock));
  note_failure(failures, v2->frags == 1, fmt::format("{} frags without Frag x3, want 1", v2->frags));
  note_failure(failures, v2->health == 100 && !v2->last_stand,
               fmt::format("the respawn left health {} and lastStand {}", v2->health, v2->last_stand));
  // The attacker has to die and respawn for the new class to apply, so the victim kills him next.
  // The spawn count from a2 still serves as the old one, as he hasn't died since that probe.
  change_class(match.attacker, "custom2");
  if (auto done = kill(a, v, 1000, "MOD_RIFLE_BULLET", "p90_mp"); !done) return done;
  if (auto done = wait_respawn(match, a, a2->spawn_count, Which::Attacker); !done) return done;
  auto a3 = probe(a);
  if (!a3) return std::unexpected(a3.error());
  const std::uint32_t attacker2 = perk_bits(kAttackerClasses[1]);
  note_failure(failures, a3->perks == attacker2,
               fmt::format("attacker class 2 perks {:#x}, want Stopping Power", a3->perks));
  if (auto done = kill(v, a, 40, "MOD_RIFLE_BULLET", "ak47_mp"); !done) return done;
  step_world_times(match, kSettleSteps);
  auto power = probe(v);
  if (!power) return std::unexpected(power.error());
  // The victim's second class has no armor perk, so the full bonus shows: 40 becomes 56, which is
  // 1.4 times as much, and 100 - 56 leaves 44.
  note_failure(failures, power->health == 44,
               fmt::format("Stopping Power: health {} after a 40 rifle hit, want 44", power->health));
  report.metrics["stopping_power.health"] = power->health;

  // Class 3.
  change_class(match.attacker, "custom3");
  if (auto done = kill(a, v, 1000, "MOD_RIFLE_BULLET", "p90_mp"); !done) return done;
  if (auto done = wait_respawn(match, a, a3->spawn_count, Which::Attacker); !done) return done;
  // Read again after the attacker's respawn, because the victim's health may have changed during
  // that wait. The splash check is relative to this value: 20 becomes 25, so from 44 it would
  // leave 19.
  auto before_boom = probe(v);
  if (!before_boom) return std::unexpected(before_boom.error());
  const std::int32_t h0 = before_boom->health;
  if (auto done = kill(v, a, 20, "MOD_GRENADE_SPLASH", "frag_grenade_mp"); !done) return done;
  step_world_times(match, kSettleSteps);
  auto boom = probe(v);
  if (!boom) return std::unexpected(boom.error());
  note_failure(failures, boom->health == h0 - 25,
               fmt::format("Sonic Boom: health {} after a 20 grenade splash from {}, want {}", boom->health, h0, h0 - 25));
  change_class(match.victim, "custom3");
  if (auto done = kill(v, a, 1000, "MOD_RIFLE_BULLET", "ak47_mp"); !done) return done;
  if (auto done = wait_respawn(match, v, boom->spawn_count, Which::Victim); !done) return done;
  auto v3 = probe(v);
  if (!v3) return std::unexpected(v3.error());
  const std::uint32_t victim3 = perk_bits(kVictimClasses[2]);
  note_failure(failures, v3->perks == victim3,
               fmt::format("victim class 3 perks {:#x}, want {:#x} (Special Grenades x3, Double Tap, Last Stand)",
                           v3->perks, victim3));
  note_failure(failures, v3->flashbangs == 3, fmt::format("Special Grenades x3 gave {} flashbangs, want 3", v3->flashbangs));
  const std::int32_t d1 = v3->deaths;
  change_class(match.victim, "custom4");
  if (auto done = kill(v, a, 1000, "MOD_GRENADE_SPLASH", "frag_grenade_mp"); !done) return done;
  // Two steps only, because the probe must catch the dead player; a respawn would replace the
  // movement and last_stand values checked next.
  step_world_times(match, 2);
  auto blown = probe(v);
  if (!blown) return std::unexpected(blown.error());
  // Both must hold together: the perk's flag is set, yet the movement is already past LastStand
  // and exactly one death was added. An ordinary Last Stand would show the flag with the LastStand
  // movement and no new death.
  note_failure(failures,
               blown->last_stand && blown->movement > static_cast<std::uint8_t>(PmType::LastStand) && blown->deaths == d1 + 1,
               fmt::format("a lethal grenade on a Last Stand class: lastStand {}, movement {}, deaths {} (was {}); want "
                           "the perk taken and the player dead at once",
                           blown->last_stand, pm_type_name(blown->movement), blown->deaths, d1));

  // Class 4.
  if (auto done = wait_respawn(match, v, blown->spawn_count, Which::Victim); !done) return done;
  auto v4 = probe(v);
  if (!v4) return std::unexpected(v4.error());
  const std::uint32_t victim4 = perk_bits(kVictimClasses[3]);
  note_failure(failures, v4->perks == victim4,
               fmt::format("victim class 4 perks {:#x}, want {:#x} (Martyrdom)", v4->perks, victim4));
  // Counted before the kill, so that a grenade the victim already had out isn't taken for the one
  // dropped at death.
  const std::size_t before = live_missiles_of(server, v);
  if (auto done = kill(v, a, 1000, "MOD_GRENADE_SPLASH", "frag_grenade_mp"); !done) return done;
  step_world_times(match, 2);
  auto martyr = probe(v);
  if (!martyr) return std::unexpected(martyr.error());
  note_failure(failures, martyr->movement >= static_cast<std::uint8_t>(PmType::Dead) && !martyr->last_stand,
               fmt::format("a lethal grenade without Last Stand: movement {}, lastStand {}", pm_type_name(martyr->movement),
                           martyr->last_stand));
  const std::size_t after = live_missiles_of(server, v);
  note_failure(failures, after > before,
               fmt::format("Martyrdom dropped no grenade ({} live before, {} after)", before, after));
  // The counts are unsigned, so subtracting without the comparison would wrap to a huge number
  // when missiles went away.
  report.metrics["martyrdom.grenades"] = after > before ? static_cast<double>(after - before) : 0.0;
  return {};
}

}  // namespace

// A missing install or an unavailable UDP socket skips the stage, and set-up trouble gives a
// failed report. A client that can't be created, or a step of play that breaks off, is returned as
// an error instead of a report.
util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) return stages::skipped(kStageName, "install not found");
  auto made = stages::make_game_server(*ctx.install, ctx.stage_dir);
  if (!made) return failed(std::move(made.error()));
  server::Server& server = **made;
  const auto address = stages::server_address(server);
  if (!address) return stages::skipped(kStageName, "cannot bind a UDP socket");
  // The lines run in order with the map last, so the game type and the war settings are in place
  // when the map starts.
  constexpr std::array<std::string_view, 6> kSetUp = {
      "set g_gametype war",         "set scr_war_timelimit 0", "set scr_war_scorelimit 0", "set scr_war_graceperiod 0",
      "set sv_mapRotation \"gametype war map mp_ruins\"", "map mp_ruins"};
  if (auto error = stages::exec_lines(server, kSetUp)) return failed(std::move(*error));
  auto victim_uploads = statsync_commands(server, kVictimClasses);
  if (!victim_uploads) return failed(std::move(victim_uploads.error()));
  auto attacker_uploads = statsync_commands(server, kAttackerClasses);
  if (!attacker_uploads) return failed(std::move(attacker_uploads.error()));

  auto victim = new_client(*address, "perkvictim", kVictimQport, kVictimTeam, std::move(*victim_uploads));
  if (!victim) return util::fail(victim.error().message());
  auto attacker = new_client(*address, "perkshooter", kAttackerQport, kAttackerTeam, std::move(*attacker_uploads));
  if (!attacker) return util::fail(attacker.error().message());
  PerkMatch match{.server = server,
                  .victim = std::move(*victim),
                  .attacker = std::move(*attacker),
                  .deadline = server.clock->now() + kDeadline};
  // Both bodies are needed, since play reads each client's number once at its start.
  while (!has_body(server, match.victim) || !has_body(server, match.attacker)) {
    if (past_deadline(match)) {
      return failed(fmt::format("the clients never got bodies (victim {}, attacker {})", has_body(server, match.victim),
                                has_body(server, match.attacker)));
    }
    step_world(match);
  }
  step_world_times(match, kSettleSteps);

  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  std::vector<std::string> failures;
  // An error here drops the report along with any failures collected so far; only the error's own
  // text is returned.
  if (auto played = play(match, report, failures); !played) return util::fail(std::move(played.error()));

  net::client::close_connection(match.victim.connection);
  net::client::close_connection(match.attacker.connection);
  // A few more slices give the server the chance to handle the clients' leaving before it is
  // destroyed at the end of run.
  for (int i = 0; i < 5; ++i) server::run_for(server, stages::kGameSlice);
  // The report starts as passed and turns to failed if a single check went wrong; the reason joins
  // all the texts in the order they were noted.
  if (!failures.empty()) {
    report.status = Status::Failed;
    report.reason = fmt::format("{}", fmt::join(failures, "; "));
  }
  return report;
}

}  // namespace harness::net_perks
