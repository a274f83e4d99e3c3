/*
 * Turns the player's non-zero stats into command texts for the server and brings the server's
 * later changes back. Texts are either kept on the Netplay until a session exists or sent at once;
 * with a session, both ways end by copying its stats into synced_stats. The receiving side
 * compares the session's stats with that copy, so only differences come out, and the last step
 * writes them into the caller's array.
 */
#include "client/netplay/stat_sync.h"

#include <iterator>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "net/connection.h"

namespace netplay {

namespace {

const net::ClientSession* session_of(const Netplay& netplay) {
  // Another connection state and a Connected without a session both give null, so callers test one
  // pointer.
  const auto* connected = std::get_if<net::connection::Connected>(&netplay.connection.state);
  return connected != nullptr ? connected->session.get() : nullptr;
}

}  // namespace

void set_effect_materials(Netplay& netplay, MaterialRef tracer, MaterialRef laser, MaterialRef laser_light) {
  netplay.first_material = std::move(tracer);
  // With no effects yet, the stored first_material still reaches the set that
  // set_client_side_effects builds later.
  if (netplay.client_effects) netplay.client_effects->set_material(netplay.first_material);
  netplay.laser_material = std::move(laser);
  netplay.laser_light_material = std::move(laser_light);
}

void set_client_side_effects(Netplay& netplay, bool on, MapServices& services) {
  netplay.client_side_effects = on;
  // Switching on keeps the present effects; without a gfx_world only the flag changes.
  if (on || !netplay.gfx_world) return;
  netplay.client_effects = services.new_effects(netplay.content_registry, *netplay.gfx_world);
  if (netplay.client_effects) netplay.client_effects->set_material(netplay.first_material);
}

std::vector<std::string> stat_sync_texts(std::span<const std::int32_t> stats) {
  std::vector<std::string> texts;
  std::size_t pairs = 0;
  for (std::size_t index = 0; index < stats.size(); ++index) {
    if (stats[index] == 0) continue;
    // Counts pairs written, not indices, so a text starts at pairs 0, 24 and 48, and texts.back()
    // exists before the first append.
    if (pairs % kStatPairsPerCommand == 0) texts.emplace_back("statsync");
    fmt::format_to(std::back_inserter(texts.back()), " {} {}", index, stats[index]);
    ++pairs;
  }
  return texts;
}

void set_stat_sync(Netplay& netplay, std::span<const std::int32_t> stats) {
  netplay.stat_sync_commands = stat_sync_texts(stats);
}

void send_stat_sync(Netplay& netplay, std::span<const std::int32_t> stats) {
  for (const auto& text : stat_sync_texts(stats)) net::client::send_command(netplay.connection, text);
  if (const auto* session = session_of(netplay)) netplay.synced_stats = session->game_state.stats;
}

void send_kept_stat_sync(Netplay& netplay) {
  if (netplay.stat_sync_commands.empty()) return;
  const auto* session = session_of(netplay);
  if (session == nullptr) return;
  // The exchange empties the kept list, so the next frame's call returns at the empty check.
  for (const auto& text : std::exchange(netplay.stat_sync_commands, {})) net::client::send_command(netplay.connection, text);
  netplay.synced_stats = session->game_state.stats;
}

std::vector<std::pair<std::int32_t, std::int32_t>> changed_stats(const Netplay& netplay) {
  std::vector<std::pair<std::int32_t, std::int32_t>> changed;
  const auto* session = session_of(netplay);
  if (session == nullptr) return changed;
  for (const auto& [index, value] : session->game_state.stats) {
    // A stat missing from the copy counts as changed even when its value is 0.
    const auto synced = netplay.synced_stats.find(index);
    if (synced == netplay.synced_stats.end() || synced->second != value) changed.emplace_back(index, value);
  }
  return changed;
}

std::vector<std::pair<std::int32_t, std::int32_t>> take_stat_updates(Netplay& netplay) {
  auto changed = changed_stats(netplay);
  for (const auto& [index, value] : changed) netplay.synced_stats.insert_or_assign(index, value);
  return changed;
}

void apply_stat_updates(std::span<std::int32_t> stats, std::span<const std::pair<std::int32_t, std::int32_t>> updates) {
  for (const auto& [index, value] : updates) {
    if (index >= 0 && static_cast<std::size_t>(index) < stats.size()) stats[static_cast<std::size_t>(index)] = value;
  }
}

}  // namespace netplay
