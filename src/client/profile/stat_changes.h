// The stats the game server set, handed to the live stats once per frame: only the entries that are new or
// changed since the last look are reported, so the stats file is not rewritten for values it already has.
//
//   for (const auto& change : profile::take_stat_changes(remembered, game_state.stats)) ...
//   profile::write_stat_changes(shell.stats, changes);
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace profile {

using StatTable = std::map<std::int32_t, std::int32_t>;
using StatChange = std::pair<std::int32_t, std::int32_t>;  // index, value

// The server's entries, in its table's order, that `remembered` did not hold with that value; `remembered`
// then holds every server entry.
std::vector<StatChange> take_stat_changes(StatTable& remembered, const StatTable& server_set);

// Writes each change into the live stats; an index outside them is a server's mistake and changes nothing.
void write_stat_changes(std::span<std::int32_t> live, std::span<const StatChange> changes);

}  // namespace profile
