/*
 * Applies server commands to the client's game state and reads values back out of it. A command
 * enters through apply_server_command, which picks an apply overload; that overload changes the
 * state, queues an event, or both, and a few do nothing. A map command clears old data and starts
 * loading, config strings follow, and the end of the game state turns setting slots into settings.
 * Snapshot data comes in separately and queues no event. The string readers return views into the
 * state, so a view lasts only until its string changes.
 */
#include "net/game_state.h"

#include <bitset>
#include <type_traits>
#include <utility>

#include "net/info.h"
#include "net/snapshot.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace net::ui {
namespace {


// Slot 3 has its name in string 23 and its value in string 151. An empty name marks an unused
// slot. The map key is lower-cased so spellings of one name share an entry, while the event keeps
// the name as sent. The slot must be below kDvarSlotCount, as the strings are indexed unchecked.
void refresh_slot(GameState& state, std::size_t slot) {
  const std::string& name = state.config_strings[kDvarSlotNames + slot];
  if (name.empty()) return;
  const std::string& value = state.config_strings[kDvarSlotValues + slot];
  state.dvars.insert_or_assign(util::to_lower(name), value);
  push_event(state, event::SetDvar{name, value});
}

// A and B (below A) are out of order when B should stand above: more points, or as many and fewer deaths.
// Rows never cross the boundary between players and spectators.
bool out_of_order(const ScoreRow& above, const ScoreRow& below) {
  if ((above.team == kSpectatorTeam) != (below.team == kSpectatorTeam)) return false;
  // Full ties are not out of order, so equal rows keep their places and the swap loops in the
  // client-score handler come to an end.
  return below.score > above.score || (below.score == above.score && below.deaths < above.deaths);
}

void apply(GameState& state, command::Map&& c) {
  state.loading = true;
  state.ready = false;
  state.scores.clear();
  state.score_header = {};
  state.stats.clear();
  // The texts are emptied one by one so that the vector keeps its full size, which the slot
  // lookups rely on. Settings in dvars survive a map change.
  for (std::string& text : state.config_strings) text.clear();
  state.hud_elems.clear();
  state.objectives = {};
  push_event(state, event::Map{std::move(c.name)});
}

void apply(GameState& state, command::ConfigStrings&& c) {
  // Slots are collected first and refreshed after all texts are stored: strings 23 and 151 in one
  // command give a single event for slot 3, with the new name and the new value.
  std::bitset<kDvarSlotCount> touched;
  std::vector<std::size_t> order;
  for (auto& [index, text] : c.strings) {
    if (index < state.config_strings.size()) state.config_strings[index] = std::move(text);
    std::size_t slot = kDvarSlotCount;
    if (index >= kDvarSlotNames && index < kDvarSlotNames + kDvarSlotCount) slot = index - kDvarSlotNames;
    if (index >= kDvarSlotValues && index < kDvarSlotValues + kDvarSlotCount) slot = index - kDvarSlotValues;
    if (slot < kDvarSlotCount && !touched[slot]) {
      touched[slot] = true;
      order.push_back(slot);
    }
  }
  // While loading, the texts are only stored; the end of the game state refreshes all slots at
  // once.
  if (state.loading) return;
  for (const std::size_t slot : order) refresh_slot(state, slot);
}

void apply(GameState& state, command::GameStateEnd&&) {
  state.loading = false;
  state.ready = true;
  for (std::size_t slot = 0; slot < kDvarSlotCount; ++slot) refresh_slot(state, slot);
}

void apply(GameState& state, command::SetDvar&& c) {
  // The value is copied into the map before the command is moved into the event; the other order
  // would store a moved-from string.
  state.dvars.insert_or_assign(util::to_lower(c.name), c.value);
  push_event(state, std::move(c));
}

// The commands that only tell the menus, console and HUD something become their events unchanged.
template <class Command>
  requires std::is_constructible_v<UiEvent, Command&&>
void apply(GameState& state, Command&& c) {
  // For commands that also have a plain overload, such as Map and SetDvar, overload resolution
  // prefers that one to this template.
  push_event(state, UiEvent(std::forward<Command>(c)));
}

void apply(GameState& state, command::Scores&& c) {
  // Pages must arrive in order. With a total of 40, a page of 25 rows at start 0 and one of 15 at
  // start 25 complete the board; a page that does not start at the number of rows held is ignored.
  // The old scoreboard stays visible until then.
  if (c.start == 0) state.score_pages.clear();
  if (c.start == state.score_pages.size())
    state.score_pages.insert(state.score_pages.end(), c.rows.begin(), c.rows.end());
  if (state.score_pages.size() < c.total) return;
  state.scores = std::exchange(state.score_pages, {});
  state.score_header = {c.axis, c.allies, c.limit};
  push_event(state, event::ScoresChanged{});
}

void apply(GameState& state, command::ClientScore&& c) {
  auto& rows = state.scores;
  std::size_t at = 0;
  while (at < rows.size() && rows[at].client != c.client) ++at;
  if (at == rows.size()) {
    state.scores_stale = true;
    return;
  }
  // Only this row can now be misplaced, so moving it up or down past its neighbours restores the
  // order without a full sort: with 30, 20 and 10 points, a last row raised to 25 moves up once.
  rows[at].score = c.score;
  while (at > 0 && out_of_order(rows[at - 1], rows[at])) {
    std::swap(rows[at - 1], rows[at]);
    --at;
  }
  while (at + 1 < rows.size() && out_of_order(rows[at], rows[at + 1])) {
    std::swap(rows[at], rows[at + 1]);
    ++at;
  }
  push_event(state, event::ScoresChanged{});
}

void apply(GameState& state, command::Stat&& c) { state.stats.insert_or_assign(c.index, c.value); }

// The client's visual code takes these from the command texts; the game state keeps nothing of them.
void apply(GameState&, command::Vision&&) {}
// std::visit needs a matching overload for every alternative, even one that does nothing.
void apply(GameState&, command::ShellShock&&) {}

std::string_view indexed(const GameState& state, std::size_t base, std::uint32_t n, std::uint32_t limit) {
  // Numbers start at 1; 0 and values above the limit give an empty text, so a lookup cannot stray
  // into the next range.
  if (n < 1 || n > limit) return {};
  return config_string(state, static_cast<std::uint16_t>(base + n));
}

}  // namespace

GameState new_game_state() {
  GameState state;
  state.config_strings.resize(kConfigStringCount);
  return state;
}

void push_event(GameState& state, UiEvent event) {
  // A full queue drops its oldest event to make room, so the newest is kept.
  if (state.events.size() >= kEventLimit) state.events.pop_front();
  state.events.push_back(std::move(event));
}

void apply_server_command(GameState& state, ServerCommand command) {
  std::visit([&](auto&& c) { apply(state, std::move(c)); }, std::move(command));
}

void take_snapshot_hud(GameState& state, const SnapshotFrame& frame) {
  state.server_time = frame.server_time;
  state.hud_elems = frame.hud_elems;
  state.objectives = frame.objectives;
}

std::vector<ServerCommand> gamestate_commands(const GameState& state, std::string_view map_name) {
  std::vector<ServerCommand> out;
  // The order matters on replay: Map clears strings and statistics, so it comes first, and
  // settings come last so that their current values override those the slots restore.
  out.push_back(command::Map{std::string(map_name)});
  command::ConfigStrings strings;
  for (std::size_t i = 0; i < state.config_strings.size(); ++i)
    if (!state.config_strings[i].empty()) strings.strings.emplace_back(static_cast<std::uint16_t>(i), state.config_strings[i]);
  if (!strings.strings.empty()) out.push_back(std::move(strings));
  out.push_back(command::GameStateEnd{});
  for (const auto& [index, value] : state.stats) out.push_back(command::Stat{index, value});
  for (const auto& [name, value] : state.dvars) out.push_back(command::SetDvar{name, value});
  return out;
}

std::string_view config_string(const GameState& state, std::uint16_t index) {
  return index < state.config_strings.size() ? std::string_view(state.config_strings[index]) : std::string_view();
}

std::string_view model_name(const GameState& state, std::uint32_t n) { return indexed(state, kModelBase, n, 511); }
std::string_view localized_name(const GameState& state, std::uint32_t n) {
  return indexed(state, kLocalizedBase, n, 511);
}
std::string_view material_name(const GameState& state, std::uint32_t n) {
  return indexed(state, kMaterialBase, n, 255);
}

std::optional<ClientInfo> client_info(const GameState& state, std::uint32_t client) {
  // Client 64 would read string 2379, where the effect tags begin.
  if (client >= kClientLimit) return std::nullopt;
  return parse_client_info(config_string(state, static_cast<std::uint16_t>(kClientInfoBase + client)));
}

TeamScores config_int(const GameState& state) {
  const auto read = [&](std::size_t index) {
    // An empty or unparsable score reads as 0.
    return util::parse_decimal<std::int32_t>(config_string(state, static_cast<std::uint16_t>(index))).value_or(0);
  };
  return {read(kAlliesScore), read(kAxisScore)};
}

std::optional<std::int32_t> server_id(const GameState& state) {
  for (const InfoPair& pair : oob::parse_info(config_string(state, kSystemInfo))) {
    // The first matching key decides: if its value is not a number, the result is empty and later
    // pairs are not tried.
    if (util::iequals(pair.key, "sv_serverid")) return util::parse_decimal<std::int32_t>(util::trim(pair.value));
  }
  return std::nullopt;
}

}  // namespace net::ui
