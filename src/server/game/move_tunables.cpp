/*
 * Copies cvar values into a copy of the level's movement block and then swaps that copy in, so the
 * block being replaced is never written to.
 */
#include "server/game/move_tunables.h"

#include <memory>

#include "server/core/cvar.h"
#include "server/core/server.h"
#include "sim/pm/params.h"

namespace server::game {

void sync_movement_params(sim::pm::MoveParams& params, const CvarStore& cvars) {
  for (const sim::pm::TunableRecord& record : sim::pm::pm_params::table(params)) {
    // The tunable's own name is the lookup key; text that does not parse leaves the field as it
    // was.
    const Cvar* cvar = cvar::find(cvars, record.name);
    if (cvar != nullptr && cvar->registered) sim::pm::pm_params::set_from_text(record, cvar->value);
  }
}

std::string update_movement_params(Server& server) {
  auto params = server.level.move_params ? std::make_shared<sim::pm::MoveParams>(*server.level.move_params)
                                         : std::make_shared<sim::pm::MoveParams>();
  sync_movement_params(*params, server.cvars);
  std::string text = sim::pm::pm_params::to_config_string(*params);
  server.level.move_params = std::move(params);
  return text;
}

}  // namespace server::game
