// The level's collision and entity world as the game rules see it: the sim world of the running map's
// clip map, with the game's link records, traces and placements translated to and from it. A map
// without collision data has no world: nothing is linked, traces hit nothing and nobody moves.
//
//   level_world = play::make_level_world(server);   // at each program bind, after the map's zone loaded
//   if (level_world) play::link(*level_world, number, record);
#pragma once

#include <cstdint>
#include <optional>

#include "server/core/game.h"
#include "sim/world.h"

namespace server::play {

// None when the map has no clip map or the clip map is refused (logged).
std::optional<sim::world::World> make_level_world(Server& server);

void link(sim::world::World& world, std::uint16_t number, const LinkRecord& record);
std::optional<InlineModel> inline_model(const sim::world::World& world, std::uint16_t index);
WorldTrace world_trace(const sim::cm::Trace& trace);
std::optional<WorldBounds> linked_bounds(const sim::world::World& world, std::uint16_t number);

}  // namespace server::play
