// The game scripts the synthetic install ships: our own team deathmatch ("war") and the few files a map
// start looks up, kept as .gsc files under game/ and compiled in as text.
#pragma once

#include <span>
#include <string_view>

namespace testkit {

struct GameScript {
  std::string_view path;  // as the zone names it: "maps/mp/gametypes/war.gsc"
  std::string_view text;
};

std::span<const GameScript> game_scripts();

}  // namespace testkit
