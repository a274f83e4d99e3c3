// The net-perks stage and its test clients: two real UDP clients upload profiles of custom classes as
// statsync commands, join a war match on mp_ruins inside this process and spawn with those classes; the
// stage deals scripted damage with "devkill" and reads each player's state straight from the server.
//
//   PerkMatch match{.server = server, .victim = std::move(*victim), .attacker = std::move(*attacker),
//                   .deadline = server.clock->now() + 300s};
//   net_perks::step_world_times(match, 20);
//   auto probe = net_perks::inventory(match, match.victim.client_num);
//
// Everything runs on the stage's thread: the server and both clients are stepped in turn.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "net/address.h"
#include "net/connection.h"
#include "net/game_state.h"
#include "net/transport.h"
#include "server/core/client.h"

namespace assets::zone {
struct StringTable;
}
namespace server {
struct Server;
}

namespace harness::net_perks {

inline constexpr std::string_view kStageName = "net-perks";
inline constexpr std::string_view kFirstClass = "custom1";
inline constexpr std::string_view kStatsTable = "mp/statstable.csv";
inline constexpr std::string_view kLastStandPistol = "beretta_mp";

// A test client: its connection, the answers its class and team menus get, and what its snapshots told of
// its own player.
struct PerksClient {
  net::ServerConnection connection;
  std::string class_answer{kFirstClass};
  std::string_view team;  // the stage's constant text
  std::uint8_t spawned = 0;
  std::uint16_t client_num = 0;
  std::int32_t last_command_time = 0;
};

// The stage's server, its two clients and the one deadline every wait after the set-up shares (on the
// server's clock).
struct PerkMatch {
  server::Server& server;
  PerksClient victim;
  PerksClient attacker;
  std::chrono::nanoseconds deadline{};
};

enum class Which : std::uint8_t { Victim, Attacker };

// Movement types as the player state numbers them; above LastStand a player is dead.
using PmType = server::PlayerType;
std::string_view pm_type_name(std::uint8_t movement);

// One reading of a player from the server's records.
struct PlayerProbe {
  std::string weapon{};
  std::vector<std::string> weapons{};  // weapon-table order
  std::int32_t health = 0;
  std::uint32_t perks = 0;
  std::int32_t frags = 0;
  std::int32_t flashbangs = 0;
  std::int32_t p90_stock = 0;
  std::int32_t deaths = 0;
  std::int32_t kills = 0;
  std::uint16_t spawn_count = 0;
  bool last_stand = false;
  std::uint8_t movement = 0;
};

// Three perk names: perk 1, 2 and 3 of a custom class.
using PerkClass = std::array<std::string_view, 3>;

// The socket (127.0.0.1, a port the system picks) and the connection toward the server; the uploads go
// out, then "statsdone", once the server takes the client in.
std::expected<PerksClient, net::IoError> new_client(const net::Address& server, std::string name, std::uint16_t qport,
                                                    std::string_view team, std::vector<std::string> uploads);
// The answers to the menus among the events, in order: a team menu ("team_" and more) with the team, a class
// menu ("changeclass" and anything after it) always as "changeclass" with the class answer.
std::vector<std::string> menu_answers(const PerksClient& client, const std::deque<net::ui::UiEvent>& events);
// The next command time: one past the last at least, the server time when that is later; none before the
// client's clock is synchronised.
std::optional<std::int32_t> next_command_time(std::int32_t last, std::optional<std::int32_t> server_time);
// One step: the connection for at most 1 ms, the menus answered, the own player from the newest snapshot,
// then an empty usercmd with the next command time once the clock is synchronised.
void pump_client(PerksClient& client);
// The class answer from now on, sent at once; true when the send queue was full.
bool change_class(PerksClient& client, std::string_view class_name);

// The server for 16 ms, then the victim and the attacker.
void step_world(PerkMatch& match);
void step_world_times(PerkMatch& match, std::uint32_t n);

// "devkill {victim} {attacker} {damage} {means} {weapon}" on the server console.
std::expected<void, std::string> devkill(PerkMatch& match, std::int32_t victim, std::int32_t attacker,
                                         std::int32_t damage, std::string_view means, std::string_view weapon);

// The probe of client slot n, or "client {n} is gone".
std::expected<PlayerProbe, std::string> inventory(const server::Server& server, std::uint16_t n);
std::expected<PlayerProbe, std::string> inventory(const PerkMatch& match, std::uint16_t n);

// The test client has a body: its number is known, the slot is playing on axis or allies, moving normally.
bool has_body(const server::Server& server, const PerksClient& client);

// Steps until the client's spawn count moved and the chosen test client has a body, then 20 steps more.
std::expected<void, std::string> wait_respawn(PerkMatch& match, std::uint16_t client, std::uint16_t old_spawn_count,
                                              Which which);

// The number in column 0 of the first row whose key cell equals the name, ASCII case ignored; else
// "statsTable has no {name}".
std::expected<std::int32_t, std::string> statstable_value(const assets::zone::StringTable* table, std::int32_t column,
                                                          std::string_view name);
std::expected<std::int32_t, std::string> read_statstable(const server::Server& server, std::int32_t column,
                                                         std::string_view name);

// The player holds the Last Stand pistol or is dead; false when there is no such player.
bool last_stand_or_dead(const PerkMatch& match, std::uint16_t client);
// Up to 200 steps until the test holds (the client has a body / holds the pistol or is down); the test's
// answer after them.
bool wait_ready(PerkMatch& match, Which which);
bool wait_last_stand(PerkMatch& match, std::uint16_t client);

// A Failed report of the stage with that reason and nothing else.
StageReport failed(std::string reason);
// A check: its text joins the failures unless it passed.
void note_failure(std::vector<std::string>& failures, bool passed, std::string text);

// The OR of the bits of the class's three perks; unknown names (and case variants) set none.
std::uint32_t perk_bits(const PerkClass& perks);
// The five statsync commands of one player's custom classes (class slot e takes class min(e, n - 1)).
std::expected<std::vector<std::string>, std::string> statsync_commands(const server::Server& server,
                                                                       std::span<const PerkClass> classes);

// The bleed-out watch after a Last Stand hit: the highest health, the longest stretch at 3 or more and
// whether it was still up, and the level time the player died.
struct BleedWatch {
  std::int32_t max_health = 0;
  std::int32_t longest_ms = 0;
  bool up = false;
  std::int32_t start = 0;
  std::optional<std::int32_t> bleed_ms{};  // after the hit

  // One reading at level time `now`; true once the bleed-out is seen.
  bool observe(const PlayerProbe& probe, std::int32_t now, std::int32_t hit_time, std::int32_t deaths_before);
};
inline constexpr std::int32_t kClimbLimitMs = 600;
inline constexpr std::int32_t kBleedOutMs = 10000;
// The climb and bleed-out checks of a finished watch, into the failures and the metrics.
void judge_bleed_out(const BleedWatch& watch, std::vector<std::string>& failures, StageReport& report);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::net_perks
