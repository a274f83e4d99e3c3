// The movement tunables as the server runs them: the movement cvars copied into the level's parameter
// block, which client think, weapon fire and the vehicles read, and the block's text for config string 2,
// from which a predicting client moves with the same values.
//
//   netsv::publish_info_cvars(server, force, game::update_movement_params);   // each frame
#pragma once

#include <string>

namespace sim::pm {
struct MoveParams;
}

namespace server {
struct CvarStore;
struct Server;
}  // namespace server

namespace server::game {

// Applies the value text of every registered cvar named by a tunable to the block, in table order; a
// tunable without one keeps its value.
void sync_movement_params(sim::pm::MoveParams& params, const CvarStore& cvars);

// Gives the level a new block (the old one's mantle paths kept) with the cvars applied, and returns the
// block's text. Commands already running keep the block they started with.
std::string update_movement_params(Server& server);

}  // namespace server::game
