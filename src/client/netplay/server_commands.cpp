/*
 * Runs the client's once-a-frame pass over server commands and snapshot events. Commands from the
 * connection are appended to those already queued, the handlers take theirs out, and the remainder
 * is moved to the caller. Name tables are then brought up to date before the snapshot is scanned,
 * because the scan turns event numbers into names through them. What lasts between frames lives in
 * Netplay, so the order of these steps is what keeps one frame consistent.
 */
#include "client/netplay/server_commands.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "logging/dedup.h"
#include "logging/log.h"
#include "net/game_state.h"

namespace netplay {
namespace {

constexpr std::string_view kTarget = "orvik::netplay";

// Copies only what changed: most frames change nothing.
void refresh(std::span<std::string> table, const net::ui::GameState& state, std::size_t first) {
  for (std::size_t n = 0; n < table.size(); ++n) {
    // Entry n mirrors config string first + n, so for effects entry 0 reads 1599 and entry 98
    // reads 1697.
    const std::string_view text = net::ui::config_string(state, static_cast<std::uint16_t>(first + n));
    if (table[n] != text) table[n] = text;
  }
}

void refresh_name_tables(Netplay& netplay, const net::ui::GameState& state) {
  std::vector<std::string>& effects = netplay.events.effect_names;
  if (effects.size() != kEffectNameCount) effects.resize(kEffectNameCount);
  refresh(effects, state, kEffectNameFirst);
  if (netplay.sound_state) refresh_sound_names(netplay.sound_state->sound_names, state);
  std::vector<std::pair<std::size_t, std::string_view>> tags;
  // The range includes its last index. Empty strings are skipped, but the index travels with the
  // text, so gaps do not shift the tags behind them.
  for (std::size_t index = kEffectTagFirst; index <= kEffectTagLast; ++index) {
    const std::string_view text = net::ui::config_string(state, static_cast<std::uint16_t>(index));
    if (!text.empty()) tags.emplace_back(index, text);
  }
  events::load_effect_tags(netplay.events.effect_tags, tags);
}

}  // namespace

void refresh_sound_names(std::span<std::string, kSoundNameCount> table, const net::ui::GameState& state) {
  refresh(table, state, kSoundNameFirst);
}

CommandsAndEvents server_commands_and_events(Netplay& netplay, CommandServices& services, LookCommands& look,
                                             ShockFiles& shocks, const net::SnapshotFrame& newest) {
  CommandsAndEvents out;
  // What the connection left to the client (vision sets, shell shocks, sound and channel commands) joins the
  // texts queued here, behind them; the connection keeps its emptied list's room.
  std::vector<std::string>& received = netplay.connection.received_commands;
  std::move(received.begin(), received.end(), std::back_inserter(netplay.server_commands));
  received.clear();
  // Without a sound state nothing is taken here, look commands included, and the whole queue goes
  // back to the caller.
  if (netplay.sound_state) {
    take_handled_commands(netplay.server_commands, *netplay.sound_state, shocks, look, newest.server_time);
  }
  out.commands = std::exchange(netplay.server_commands, {});
  for (const std::string& text : out.commands) {
    if (is_sound_command(text)) continue;
    const std::string_view verb = first_word(text);
    static logging::dedup::DedupSite site;
    // One key for every verb: a server that floods new words must not grow the site's table.
    logging::warn(site, "server-command", kTarget, "server command not handled by the client", {{"verb", verb}});
  }

  if (const net::ui::GameState* state = game_state_of(netplay.connection)) refresh_name_tables(netplay, *state);

  events::scan_snapshot(netplay.events, newest, out.events);
  for (const events::EntityEvent& event : out.events) {
    const std::string_view kind = events::kind_name(event);
    auto it = netplay.event_counts.find(kind);
    // Looking up by view first means a std::string is built only for a kind not counted before.
    if (it == netplay.event_counts.end()) it = netplay.event_counts.emplace(std::string(kind), 0).first;
    ++it->second;
    if (std::holds_alternative<events::PlayFxOnTag>(event)) services.effect_event(event);
  }
  services.impact_sounds(out.events, netplay.weapons);
  return out;
}

}  // namespace netplay
