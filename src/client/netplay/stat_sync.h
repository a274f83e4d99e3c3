// What the application hands a new game state and keeps in step with it: the tracer and laser materials,
// the switch of client-side effects, and the player's stats between the client and the server (the
// "statsync" commands that send the non-zero stats, and the stats the server has changed since).
//
//   netplay::set_stat_sync(netplay, stats);                                    // at creation
//   netplay::send_kept_stat_sync(netplay);                                     // each frame
//   netplay::apply_stat_updates(stats, netplay::take_stat_updates(netplay));   // each frame
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "client/netplay/netplay.h"

namespace netplay {

inline constexpr std::size_t kStatPairsPerCommand = 24;

// The tracer (also the effects' material), the laser and the laser light; older handles are let go.
void set_effect_materials(Netplay& netplay, MaterialRef tracer, MaterialRef laser, MaterialRef laser_light);

// Off replaces the effects with a new, empty set that gets the tracer material.
void set_client_side_effects(Netplay& netplay, bool on, MapServices& services);

// "statsync" and " index value" for each non-zero stat in index order, at most 24 pairs a text; none when
// every stat is zero.
std::vector<std::string> stat_sync_texts(std::span<const std::int32_t> stats);

// At creation: the texts kept on the Netplay, replacing earlier ones.
void set_stat_sync(Netplay& netplay, std::span<const std::int32_t> stats);

// Sends the texts in order; while connected the server's stats then count as synchronised.
void send_stat_sync(Netplay& netplay, std::span<const std::int32_t> stats);

// Once connected, sends the texts kept at creation in order, once; the server's stats then count as
// synchronised. Each frame: until the connection stands the texts wait.
void send_kept_stat_sync(Netplay& netplay);

// While connected, the server's stats that differ from, or are missing in, the synchronised copy.
std::vector<std::pair<std::int32_t, std::int32_t>> changed_stats(const Netplay& netplay);

// The changed stats, which then count as synchronised: each change is given once.
std::vector<std::pair<std::int32_t, std::int32_t>> take_stat_updates(Netplay& netplay);

// The updates into the player's stats; an index outside them is ignored.
void apply_stat_updates(std::span<std::int32_t> stats, std::span<const std::pair<std::int32_t, std::int32_t>> updates);

}  // namespace netplay
