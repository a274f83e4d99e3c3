/*
 * Holds the server side of what clients show: config strings, precached names, score rows, HUD
 * elements and objectives. In this code config strings are written through set_config_string,
 * which drops writes that change nothing and lists each changed index once until
 * take_changed_config_strings collects the list. The precache functions and the cvar and score
 * publishers feed it, so they can be called again with the same values at no cost to clients.
 * send_gamestate ignores that list and encodes the complete set. The score, HUD and objective
 * functions only read the server and build a fresh view for the caller.
 */
#include "server/core/ui.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "logging/log.h"
#include "net/reliable.h"
#include "net/ui_text.h"
#include "server/core/cvar.h"
#include "server/core/server.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace server {
namespace netsv {
namespace {

constexpr std::string_view kTarget = "server::ui";
constexpr std::size_t kMaxPrecacheText = 400;

// Precache numbers count from 1, as 0 stands for no name. With a base of 100, number 1 lands on
// index 100 when first_at_base is set and on 101 otherwise.
std::uint16_t config_index(const PrecacheTable& table, std::size_t number) {
  return static_cast<std::uint16_t>(table.base + number - (table.first_at_base ? 1 : 0));
}

}  // namespace

// An index without an entry reads as empty text. The view points into the stored string, so
// setting the same index again can invalidate it; copy the text if it must outlive that.
std::string_view config_string(const Server& server, std::uint16_t index) {
  const auto it = server.ui.config_strings.find(index);
  return it == server.ui.config_strings.end() ? std::string_view() : std::string_view(it->second);
}

// Empty text is stored as no entry at all, so clearing an index that was never set counts as no
// change.
void set_config_string(Server& server, std::uint16_t index, std::string_view text) {
  UiState& ui = server.ui;
  const auto it = ui.config_strings.find(index);
  if (text.empty()) {
    if (it == ui.config_strings.end()) return;
    ui.config_strings.erase(it);
  } else if (it == ui.config_strings.end()) {
    ui.config_strings.emplace(index, std::string(text));
  } else if (it->second == text) {
    return;
  } else {
    it->second.assign(text);
  }
  // Low indices are checked against a bit set and the rest by a linear search. Either way an index
  // is listed once, at its first change, and whoever takes the list reads the newest text from the
  // map.
  if (index < kConfigStringCount) {
    if (ui.changed_mark.test(index)) return;
    ui.changed_mark.set(index);
  } else if (std::ranges::find(ui.changed_config_strings, index) != ui.changed_config_strings.end()) {
    return;
  }
  ui.changed_config_strings.push_back(index);
}

std::vector<std::uint16_t> take_changed_config_strings(Server& server) {
  // The marks and the list must be emptied together: a mark left set would make set_config_string
  // skip the index, and its later changes would never be listed.
  server.ui.changed_mark.reset();
  return std::exchange(server.ui.changed_config_strings, {});
}

// Returns the number of an already known name, else appends the name and publishes its config
// string. An empty name gives 0 and registers nothing.
std::expected<std::uint16_t, std::string> precache(Server& server, PrecacheKind kind, std::string_view name) {
  if (name.empty()) return std::uint16_t{0};
  const PrecacheTable& table = precache_table(kind);
  precache::NameList& names = server.ui.precache[static_cast<std::size_t>(kind)];
  const auto known = table.exact ? names.find_exact(name) : names.find(name);
  if (known) return *known;
  // Checked after the lookup, so names that are already registered still resolve when the table is
  // full.
  if (names.size() >= table.capacity) {
    static logging::dedup::DedupSite site;
    logging::error(site, name, kTarget, "precache table is full; name not registered",
                   {{"table", table.name}, {"name", name}, {"max", table.capacity}});
    return std::unexpected(fmt::format("too many {} (max {})", table.name, table.capacity));
  }
  const std::uint16_t number = table.exact ? precache::find_or_add_exact(names, name) : precache::find_or_add(names, name);
  set_config_string(server, config_index(table, number), name);
  return number;
}

std::expected<std::uint16_t, std::string> precache_text(Server& server, std::string_view text) {
  // The cut comes before the lookup, so two long texts that agree up to the limit share one
  // number.
  return precache(server, PrecacheKind::LocalizedStrings, util::utf8_prefix(text, kMaxPrecacheText));
}

// `start` is how many names to keep. With five names and a start of 2, positions 2 to 4 are
// dropped, which are numbers 3 to 5, and numbers 1 and 2 stay valid.
void clear_localized_from(Server& server, std::uint16_t start) {
  const PrecacheTable& table = precache_table(PrecacheKind::LocalizedStrings);
  precache::NameList& names = server.ui.precache[static_cast<std::size_t>(PrecacheKind::LocalizedStrings)];
  if (names.size() < start) return;
  // The strings are blanked before the truncation, because the loop needs the old size.
  for (std::size_t j = start; j < names.size(); ++j) set_config_string(server, config_index(table, j + 1), "");
  names.truncate(start);
}

void clear_precache(Server& server) {
  // Only the name lists are emptied here; the config strings published for them stay in the map.
  for (auto& names : server.ui.precache) names.clear();
}

void publish_info_cvars(Server& server, bool force, const MovementSync& movement) {
  // The flags are taken and cleared before anything is published, so a cvar changed during this
  // call is seen by the next one.
  const std::uint32_t modified = std::exchange(server.cvars.modified_flags, 0);
  const bool unflagged_changed = std::exchange(server.cvars.unflagged_changed, false);
  const auto due = [&](std::uint32_t bit) { return force || (modified & bit) != 0; };
  if (due(CvarFlags::serverinfo)) set_config_string(server, cs::kServerInfo, cvar::info_string(server.cvars, CvarFlags::serverinfo));
  if (due(CvarFlags::systeminfo)) set_config_string(server, cs::kSystemInfo, cvar::info_string(server.cvars, CvarFlags::systeminfo));
  if (due(CvarFlags::script_info)) {
    // Names and values share an offset, and the slots are packed in the store's order. If the
    // second of three flagged cvars loses its flag, the third moves to offset 1 and the loop below
    // blanks offset 2.
    std::uint16_t i = 0;
    for (const auto& [key, var] : server.cvars.vars) {
      if (i == cs::kScriptInfoCount) break;
      if ((var.flags & CvarFlags::script_info) == 0) continue;
      set_config_string(server, cs::kScriptInfoNames + i, var.name);
      set_config_string(server, cs::kScriptInfoValues + i, var.value);
      ++i;
    }
    for (; i < cs::kScriptInfoCount; ++i) {
      set_config_string(server, cs::kScriptInfoNames + i, "");
      set_config_string(server, cs::kScriptInfoValues + i, "");
    }
  }
  // The movement tunables are cheat-protected but for player_sprintForwardMinimum, which carries no flag: a
  // change of any cvar without flags brings the block up to date too (an unchanged text sends nothing).
  if ((due(CvarFlags::cheat) || unflagged_changed) && movement) {
    set_config_string(server, cs::kMovement, movement(server));
  }
}

void publish_scores_and_client_info(Server& server) {
  const auto& scores = server.level.team_scores;
  // The longest value, -2147483648, takes 11 characters, so the output is never cut. No terminator
  // is written; the length comes from the end pointer.
  char number[16];
  const auto write = [&](std::uint16_t index, std::int32_t value) {
    const auto end = fmt::format_to_n(number, sizeof number, "{}", value).out;
    set_config_string(server, index, std::string_view(number, static_cast<std::size_t>(end - number)));
  };
  write(cs::kAlliesScore, scores[GameClient::kTeamAllies]);
  write(cs::kAxisScore, scores[GameClient::kTeamAxis]);
  const auto& clients = server.level.clients;
  for (std::uint16_t j = 0; j < cs::kClientInfoCount; ++j) {
    // Every slot is written on each call, so the entry of a player who left is removed here.
    if (j >= clients.size() || clients[j].connection_state != GameClient::kInGame) {
      set_config_string(server, cs::kClientInfo + j, "");
      continue;
    }
    const GameClient& c = clients[j];
    set_config_string(server, cs::kClientInfo + j,
                      net::ui::write_client_info({c.name, c.score, c.kills, c.deaths, c.team, c.rank, c.prestige}));
  }
}

void send_command(Server& server, std::uint8_t audience, std::uint8_t team, std::uint16_t client,
                  net::ui::ServerCommand command) {
  server.ui.command_queue.push_back({std::move(command), audience, team, client});
}

// Spectators go last, then higher score first, then fewer deaths, then lower client number. Of two
// players with score 10, the one with 1 death precedes the one with 3.
bool score_row_before(const ScoreRow& a, const ScoreRow& b) {
  const bool a_watches = a.team == GameClient::kTeamSpectator;
  const bool b_watches = b.team == GameClient::kTeamSpectator;
  if (a_watches != b_watches) return b_watches;
  if (a.score != b.score) return a.score > b.score;
  if (a.deaths != b.deaths) return a.deaths < b.deaths;
  return a.client < b.client;
}

void sort_score_rows(std::span<ScoreRow> rows) { std::ranges::stable_sort(rows, score_row_before); }

std::vector<ScoreRow> collect_scores(const Server& server) {
  const auto& materials = server.ui.precache[static_cast<std::size_t>(PrecacheKind::Materials)];
  std::vector<ScoreRow> rows;
  for (const GameClient& c : server.level.clients) {
    if (c.connection_state != GameClient::kInGame) continue;
    ScoreRow row;
    row.client = c.number;
    row.score = c.score;
    row.deaths = c.deaths;
    row.kills = c.kills;
    row.assists = c.assists;
    row.ping = c.bot ? -1 : 0;
    // Looks the icon up without registering it, so an icon that was never precached shows as 0.
    if (!c.status_icon.empty()) row.status_icon = materials.find(c.status_icon).value_or(0);
    row.team = c.team;
    row.state = c.session_state == GameClient::kPlaying ? 0 : c.session_state == GameClient::kDead ? 1 : 2;
    rows.push_back(row);
  }
  sort_score_rows(rows);
  return rows;
}

// A game type of "DM" reads scr_dm_scorelimit, and scr_dm_roundlimit only when the first is 0.
std::int32_t score_limit(const Server& server) {
  const std::string g = util::to_lower(cvar::get_string(server.cvars, "g_gametype"));
  const std::int32_t limit = cvar::get_int(server.cvars, fmt::format("scr_{}_scorelimit", g));
  if (limit != 0) return limit;
  return cvar::get_int(server.cvars, fmt::format("scr_{}_roundlimit", g));
}

// Appends to `out` without clearing it. A client number past the client list counts as team 0 and
// gets no team-bound elements.
void hud_elems_for_client(const Server& server, std::uint16_t client, std::vector<net::HudElemState>& out) {
  const auto& clients = server.level.clients;
  const std::uint8_t team = client < clients.size() ? clients[client].team : 0;
  std::size_t archived = 0;
  std::size_t others = 0;
  for (const HudElem& elem : server.ui.hud_elems) {
    if (!elem.in_use) continue;
    if (elem.team != 0 && elem.team != team) continue;
    if (elem.scope == 1 && elem.owner_client != client) continue;
    std::size_t& group = (elem.state.flags & kHudArchived) != 0 ? archived : others;
    // Skips rather than stops, since a full group says nothing about room in the other one.
    if (group == kHudElemsPerGroup) continue;
    ++group;
    out.push_back(elem.state);
  }
}

// A slot keeps its position in the result: one meant for another team leaves a zeroed entry, so
// the objectives after it don't shift.
net::Objectives objectives_for_team(std::span<const ObjectiveSlot> slots, std::uint8_t team, const Server& server) {
  net::Objectives out{};
  const LevelState& level = server.level;
  for (std::size_t i = 0; i < out.size() && i < slots.size(); ++i) {
    const ObjectiveSlot& slot = slots[i];
    if (slot.team != 0 && slot.team != team) continue;
    net::Objective& objective = out[i];
    Vec3 origin = slot.origin;
    if (slot.entity != kNoEntity) {
      // Entity numbers below the client count are players, whose position comes from the player
      // state. An entity that is not in use falls back to the slot's own origin.
      if (slot.entity < level.clients.size()) {
        const auto& ps = level.clients[slot.entity].ps;
        origin = {ps.origin[0], ps.origin[1], ps.origin[2]};
      } else if (slot.entity < level.entities.size() && level.entities[slot.entity].in_use()) {
        origin = level.entities[slot.entity].origin;
      }
    }
    for (int axis = 0; axis < 3; ++axis) objective.origin[axis] = origin[axis];
    objective.entity = slot.entity;
    objective.icon = slot.icon;
    objective.state = slot.state;
  }
  return out;
}

CvarPairs info_cvar_pairs(const CvarStore& store, std::uint32_t mask, std::size_t limit) {
  CvarPairs pairs;
  for (const auto& [key, var] : store.vars) {
    // The limit counts matching pairs, not the cvars looked at.
    if (pairs.size() >= limit) break;
    if ((var.flags & mask) != 0) pairs.emplace_back(var.name, var.value);
  }
  return pairs;
}

CvarPairs public_cvar_pairs(const CvarStore& store, std::uint32_t mask) {
  CvarPairs pairs;
  for (const auto& [key, var] : store.vars) {
    // The password is left out whatever its letter case or flags.
    if ((var.flags & mask) != 0 && !util::iequals(var.name, "g_password")) pairs.emplace_back(var.name, var.value);
  }
  return pairs;
}

// Packs the pairs in order under two limits. `encoded` tracks the command's size and closes a
// batch before an entry would pass the cap; `counted` closes it after the entry that reaches the
// batch size. No pairs give no texts.
std::vector<std::string> batch_config_strings(std::vector<std::pair<std::uint16_t, std::string>> pairs) {
  std::vector<std::string> texts;
  net::ui::command::ConfigStrings batch;
  const std::size_t bare = net::ui::encode_server_command(batch).size();
  std::size_t counted = 0;
  std::size_t encoded = bare;
  const auto close = [&] {
    texts.push_back(net::ui::encode_server_command(batch));
    batch.strings.clear();
    counted = 0;
    // Back to the size of an empty command, not to 0, as each new batch pays for its own frame.
    encoded = bare;
  };
  for (auto& [index, text] : pairs) {
    // Trimmed first, at a whole character, so that both sizes below are those of the text that is
    // sent.
    text.resize(util::utf8_prefix(text, kMaxConfigStringBytes).size());
    const std::size_t cost =
        argument_cost<net::ui::command::ConfigStrings>([&](auto& c) { c.strings.emplace_back(index, text); });
    // Never a command past the reliable cap: one that would pass it closes first, so no text is cut.
    if (!batch.strings.empty() && encoded + cost > net::kMaxCommandBytes) close();
    counted += text.size() + kConfigStringEntryOverhead;
    encoded += cost;
    // The move has to follow the size reads above, because it empties `text`.
    batch.strings.emplace_back(index, std::move(text));
    if (counted >= kConfigStringBatchBytes) close();
  }
  if (!batch.strings.empty()) close();
  return texts;
}

// Returns the texts in the order they must be read: map, config strings, end mark, then the vision
// sets if any are set. Nothing is sent or queued here.
std::vector<std::string> send_gamestate(Server& server, std::string_view map_name) {
  // Brings the score and client strings up to date before the map is copied below.
  publish_scores_and_client_info(server);
  std::vector<std::string> texts;
  texts.push_back(net::ui::encode_server_command(net::ui::command::Map{std::string(map_name)}));
  std::vector<std::pair<std::uint16_t, std::string>> pairs(server.ui.config_strings.begin(), server.ui.config_strings.end());
  for (std::string& text : batch_config_strings(std::move(pairs))) texts.push_back(std::move(text));
  texts.push_back(net::ui::encode_server_command(net::ui::command::GameStateEnd{}));
  if (server.level.vision_set) {
    texts.push_back(net::ui::encode_server_command(net::ui::command::Vision{false, *server.level.vision_set, 0}));
  }
  if (server.level.night_vision_set) {
    texts.push_back(net::ui::encode_server_command(net::ui::command::Vision{true, *server.level.night_vision_set, 0}));
  }
  return texts;
}

}  // namespace netsv

// Drops ASCII control bytes, DEL and the two-byte controls, and keeps all other bytes as they are.
// The bytes 41 C2 85 42 become "AB", while C3 A9 passes.
std::string sanitize_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte < 0x20 || byte == 0x7F) continue;
    // U+0080 to U+009F are 0xC2 0x80 to 0xC2 0x9F.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<std::uint8_t>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        // Skips the second byte too; otherwise a stray continuation byte would stay in the name.
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace server
