/*
 * Turns the state of a running server into the answers for browsers, the console status table and
 * single values looked up by name. The two pair lists share the password, mod and ping rules in
 * the unnamed namespace, but differ in form: getinfo leaves out most zero or empty values, while
 * getstatus starts from the flagged cvars and then overwrites some keys. Clients are addressed by
 * slot, and the same slot number leads to their network record and to the pending disconnects.
 * Everything is read at the moment of the call and nothing is cached.
 */
#include "server/core/info.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "server/core/cvar_table.h"
#include "server/core/server.h"
#include "server/core/words.h"
#include "util/ascii.h"

namespace server {
namespace {

// Ties a public counter name to the field that holds it, so a lookup needs no branch per counter.
struct CounterRow {
  std::string_view name;
  std::uint64_t MatchCounters::*member;
};

// The array size must equal the number of rows. A size that is too large would leave rows with an
// empty name and a null member pointer, which counter_value would then match for an empty name.
constexpr std::array<CounterRow, 15> kCounters = {{
    {"kills", &MatchCounters::kills},
    {"deaths", &MatchCounters::deaths},
    {"respawns", &MatchCounters::respawns},
    {"spawns", &MatchCounters::spawns},
    {"shots", &MatchCounters::shots},
    {"hits", &MatchCounters::hits},
    {"rounds", &MatchCounters::rounds},
    {"plants", &MatchCounters::plants},
    {"defuses", &MatchCounters::defuses},
    {"hardpoints", &MatchCounters::hardpoints},
    {"airstrikes", &MatchCounters::airstrikes},
    {"helicopters", &MatchCounters::helicopters},
    {"heli_shots", &MatchCounters::heli_shots},
    {"heli_hits", &MatchCounters::heli_hits},
    {"heli_crashes", &MatchCounters::heli_crashes},
}};

// The word "none" means no password, in exactly this spelling: "None" counts as a real password.
bool has_password(std::string_view password) { return !password.empty() && password != "none"; }

// Pure without a mod folder is the one case where the archives decide.
bool is_modded(const Server& server) {
  // sv_pure 0 settles the answer at once, whatever the mod folder and the archives are.
  if (cvar::get_int(server.cvars, "sv_pure") == 0) return true;
  if (!cvar::get_string(server.cvars, "fs_game").empty()) return true;
  return server.extra_archives;
}

// Empty when the server has no network, so callers handle that case just like a client without a
// record.
std::optional<ClientNetRecord> record_of(const Server& server, std::uint16_t slot) {
  return server.network ? server.network->client_record(slot) : std::nullopt;
}

// A missing record and a ping not yet measured both read as 0. The upper limit turns 2000 into
// 999, which also fits the four-character ping column of the status table.
std::int32_t clamped_ping(const std::optional<ClientNetRecord>& record) {
  if (!record || !record->average_ping) return 0;
  return std::clamp(*record->average_ping, 0, 999);
}

bool is_pending_disconnect(const Server& server, std::uint16_t slot) {
  return std::ranges::find(server.level.pending_disconnects, slot) != server.level.pending_disconnects.end();
}

// Copies both texts, so a list stays valid after the cvars it was built from change. Does not look
// for an existing key.
void append(InfoPairs& pairs, std::string_view key, std::string_view value) {
  pairs.push_back({std::string(key), std::string(value)});
}

void append_number(std::string& out, std::int64_t value) { fmt::format_to(std::back_inserter(out), "{}", value); }

}  // namespace

void info_add_nonempty(InfoPairs& pairs, std::string_view key, std::string_view value) {
  if (!value.empty()) append(pairs, key, value);
}

void info_set(InfoPairs& pairs, std::string_view key, std::string_view value) {
  for (net::InfoPair& pair : pairs) {
    if (util::iequals(pair.key, key)) {
      pair.value.assign(value);
      // Stops at the first match, so a later pair with the same key would keep its old value.
      return;
    }
  }
  append(pairs, key, value);
}

// The order of the appends is the order in the answer. Numbers and flags that are zero are mostly
// left out, but hw, mod, voice and pb are sent in either state.
InfoPairs server_info(const Server& server) {
  const CvarStore& cvars = server.cvars;
  InfoPairs pairs;
  // 22 is the number of pairs when every optional one is present.
  pairs.reserve(22);
  // Reduces any nonzero value to "1", whereas add_int below sends the number itself, negative ones
  // included.
  const auto add_flag = [&](std::string_view key, std::string_view cvar) {
    if (cvar::get_int(cvars, cvar) != 0) append(pairs, key, "1");
  };
  const auto add_int = [&](std::string_view key, std::string_view cvar) {
    if (const std::int32_t value = cvar::get_int(cvars, cvar); value != 0) append(pairs, key, fmt::format("{}", value));
  };

  append(pairs, "protocol", kProtocolText);
  info_add_nonempty(pairs, "hostname", cvar::get_string(cvars, "sv_hostname"));
  if (server.map_name) info_add_nonempty(pairs, "mapname", *server.map_name);

  // Private slots come first; a private player is shown as taking a public place.
  const std::int64_t max_clients = std::max(cvar::get_int(cvars, "sv_maxclients"), 0);
  // Capped at the slot total, so that the subtraction further down cannot go below zero: 40
  // private slots of 18 count as 18.
  const std::int64_t private_slots = std::min<std::int64_t>(max_clients, std::max(cvar::get_int(cvars, "sv_privateClients"), 0));
  std::int64_t private_used = 0;
  std::int64_t public_used = 0;
  const auto& clients = server.level.clients;
  // Bounded by both the cvar and the list, as the two sizes need not agree.
  for (std::int64_t slot = 0; slot < max_clients && slot < static_cast<std::int64_t>(clients.size()); ++slot) {
    if (clients[static_cast<std::size_t>(slot)].connection_state == GameClient::kFree) continue;
    // The conditional picks the variable that is incremented. With two private slots, slot 0
    // counts as private and slot 5 as public.
    ++(slot < private_slots ? private_used : public_used);
  }
  if (const std::int64_t used = private_used + public_used; used != 0) append(pairs, "clients", fmt::format("{}", used));
  // Unused private slots are hidden: 18 slots with 2 private, 1 of them taken, are shown as 18 - 2
  // + 1 = 17.
  if (const std::int64_t shown = max_clients - private_slots + private_used; shown != 0) {
    append(pairs, "sv_maxclients", fmt::format("{}", shown));
  }

  info_add_nonempty(pairs, "gametype", cvar::get_string(cvars, "g_gametype"));
  add_flag("pure", "sv_pure");
  add_int("minPing", "sv_minPing");
  add_int("maxPing", "sv_maxPing");
  info_add_nonempty(pairs, "game", cvar::get_string(cvars, "fs_game"));
  add_flag("sv_allowAnonymous", "sv_allowAnonymous");
  add_flag("con_disabled", "sv_disableClientConsole");
  // Tells only that a password is set; its text never enters the list.
  if (has_password(cvar::get_string(cvars, "g_password"))) append(pairs, "pswrd", "1");
  add_int("ff", "scr_team_fftype");
  add_int("kc", "scr_game_allowkillcam");
  add_int("hc", "scr_hardcore");
  add_int("od", "scr_oldschool");
  append(pairs, "hw", cvar::get_int(cvars, "dedicated") != 0 ? "2" : "6");
  append(pairs, "mod", is_modded(server) ? "1" : "0");
  append(pairs, "voice", cvar::get_int(cvars, "sv_voice") != 0 ? "1" : "0");
  append(pairs, "pb", cvar::get_int(cvars, kAntiCheatCvar) != 0 ? "1" : "0");
  // Sent only for the value 0, and only while master reporting is on.
  if (server.master_reporting && cvar::get_int(cvars, "sv_public") == 0) append(pairs, "public", "0");
  return pairs;
}

InfoData info_pairs(const Server& server) {
  const CvarStore& cvars = server.cvars;
  InfoData data;
  data.pairs.reserve(32);
  for (const auto& [key, cvar] : cvars.vars) {
    // Password cvars are held back even if they carry the serverinfo flag. The test uses the
    // store's key, while the pair carries the cvar's own name.
    if ((cvar.flags & CvarFlags::serverinfo) == 0 || is_password_key(key)) continue;
    append(data.pairs, cvar.name, cvar.value);
  }
  // These keys are set after the loop and through info_set, so a serverinfo cvar with the same
  // name is overwritten instead of appearing twice.
  info_set(data.pairs, "pswrd", has_password(cvar::get_string(cvars, "g_password")) ? "1" : "0");
  info_set(data.pairs, "mod", is_modded(server) ? "1" : "0");
  if (cvar::get_int(cvars, "fs_restrict") != 0) {
    // The prefix stays when there are no keywords, which gives "demo " with its trailing space.
    info_set(data.pairs, "sv_keywords", fmt::format("demo {}", cvar::get_string(cvars, "sv_keywords")));
  }
  const auto& clients = server.level.clients;
  data.players.reserve(static_cast<std::size_t>(
      std::ranges::count(clients, GameClient::kInGame, &GameClient::connection_state)));
  for (std::size_t slot = 0; slot < clients.size(); ++slot) {
    const GameClient& client = clients[slot];
    if (client.connection_state != GameClient::kInGame) continue;
    // Bots get 0 without a look at the network records.
    const std::int32_t ping = client.bot ? 0 : clamped_ping(record_of(server, static_cast<std::uint16_t>(slot)));
    data.players.push_back({client.name, client.score, ping});
  }
  return data;
}

std::string status_text(const Server& server) {
  std::string text = fmt::format("hostname: {}\nmap: {}\n", cvar::get_string(server.cvars, "sv_hostname"),
                                 server.map_name ? std::string_view(*server.map_name) : std::string_view("(none)"));
  // The column widths here and in the dashes must match the row format below. Values longer than
  // their column are not cut; they push the rest of the row to the right.
  text += "num score ping guid name            lastmsg address               qport rate\n";
  text += "--- ----- ---- ---- --------------- ------- --------------------- ----- ----\n";
  const auto& clients = server.level.clients;
  // Declared outside the loop and cleared per row, so that their storage is reused.
  std::string ping;
  std::string address;
  for (std::size_t slot = 0; slot < clients.size(); ++slot) {
    const GameClient& client = clients[slot];
    if (client.connection_state == GameClient::kFree) continue;
    const auto number = static_cast<std::uint16_t>(slot);
    const auto record = client.bot ? std::nullopt : record_of(server, number);
    ping.clear();
    // The order decides what is shown: a bot is "BOT" in any state, and a client waiting to be
    // dropped is "ZMBI" even if it still has a ping.
    if (client.bot) {
      ping = "BOT";
    } else if (is_pending_disconnect(server, number)) {
      ping = "ZMBI";
    } else if (client.connection_state == GameClient::kConnecting) {
      ping = "CNCT";
    } else {
      append_number(ping, clamped_ping(record));
    }
    // The last message time is shown only along with an address, while qport needs just the
    // record.
    const bool has_address = record && record->address;
    address.clear();
    if (has_address) {
      net::append_address(address, *record->address);
    } else {
      address = client.bot ? "bot" : "-";
    }
    fmt::format_to(std::back_inserter(text), "{:>3} {:>5} {:>4} {:>4} {:<15} {:>7} {:<21} {:>5} {:>4}\n", slot,
                   client.score, ping, 0, client.name, has_address ? record->ms_since_last_packet : 0, address,
                   record ? record->qport : 0, "-");
  }
  const std::size_t entities = static_cast<std::size_t>(
      std::ranges::count_if(server.level.entities, [](const GameEntity& entity) { return entity.in_use(); }));
  std::size_t threads = 0;
  // The sizes are unsigned, so the comparison keeps the subtraction from wrapping to a huge
  // number. Without a script machine the count stays 0.
  if (server.vm && server.vm->slots.size() >= server.vm->free_slots.size()) {
    threads = server.vm->slots.size() - server.vm->free_slots.size();
  }
  fmt::format_to(std::back_inserter(text), "tick: {}  level time: {} ms  entities: {}  script threads: {}\n",
                 server.frames_run, server.level_time, entities, threads);
  const MatchCounters& c = server.level.counters;
  fmt::format_to(std::back_inserter(text),
                 "match: {} kills, {} deaths, {} spawns ({} respawns), {} shots, {} hits, {} rounds ended\n", c.kills,
                 c.deaths, c.spawns, c.respawns, c.shots, c.hits, c.rounds);
  return text;
}

void print_status(Server& server) { print(server, status_text(server)); }

std::expected<std::uint64_t, std::string> counter_value(const Server& server, std::string_view name) {
  for (const CounterRow& row : kCounters) {
    if (row.name == name) return server.level.counters.*row.member;
  }
  // Not a stored counter: it counts clients, bots among them, that are in game, in the playing
  // state and free to move.
  if (name == "playing") {
    return static_cast<std::uint64_t>(std::ranges::count_if(server.level.clients, [](const GameClient& client) {
      return client.connection_state == GameClient::kInGame && client.session_state == GameClient::kPlaying &&
             !client.controls_frozen;
    }));
  }
  return std::unexpected(fmt::format("unknown statistic {}", name));
}

// An empty result means that no such cvar exists; a cvar with an empty value gives an empty text
// instead.
std::optional<std::string> cvar_value(const Server& server, std::string_view name) {
  if (const Cvar* cvar = cvar::find(server.cvars, name)) return cvar->value;
  return std::nullopt;
}

}  // namespace server
