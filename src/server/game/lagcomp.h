// Lag compensation: a short history of every living player's position, so that a shot is traced against
// where the shooter saw the others. Rewind moves their entities back for one trace; restore puts them back.
//
//   lagcomp::MovedList moved;
//   lagcomp::rewind(server, history, shot_time, moved);
//   ... trace the shot ...
//   lagcomp::restore(server, moved);
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "server/game/context.h"

namespace server::lagcomp {

using game::LagHistory;
using game::MovedClient;

inline constexpr std::int32_t kMaxRewindMs = 400;

// One sample per living client in play, at most one per level time; others' rings are emptied.
void record(const Server& server, LagHistory& history);
// Fills `moved` (emptied first; its capacity is kept, so a warm list allocates nothing).
void rewind(Server& server, const LagHistory& history, std::int32_t shot_time, std::vector<MovedClient>& moved);
void restore(Server& server, const std::vector<MovedClient>& moved);
std::optional<Vec3> position_at(const LagHistory& history, std::uint16_t client, std::int32_t time);

}  // namespace server::lagcomp
