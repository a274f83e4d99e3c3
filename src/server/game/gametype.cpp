#include "server/game/gametype.h"

#include <string>

namespace server::game {

bool is_valid_gametype(const content::ContentRegistry& registry, std::string_view name) {
  if (name.starts_with('_')) return false;
  // A registry lookup, never a path: the name cannot reach outside the loaded zones.
  const std::string script = "maps/mp/gametypes/" + std::string(name) + ".gsc";
  return content::find_in(registry, &content::ZoneIndex::raw_files, script) != nullptr;
}

}  // namespace server::game
