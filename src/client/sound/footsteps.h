// Footstep, gear-rattle and landing alias names for a player's movement events, most specific first, and the
// candidate names of a surface type that surface-dependent plays try in order. The audio self-test checks the
// same names. Client only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sound {

// Nothing, one list, or two: a step's footstep and gear-rattle lists, a damaging landing's landing and
// damage lists.
struct AliasChoice {
  std::vector<std::vector<std::string>> lists;
  bool operator==(const AliasChoice&) const = default;
};

// The surface's name ("default" above 28), "asphault" after "asphalt", then "default".
std::vector<std::string> surface_alias_names(std::uint32_t surface_type);
// One alias name per surface name, in order: prefix, movement word and suffix, "_", the surface name.
std::vector<std::string> footstep_candidates(std::string_view prefix, std::string_view movement,
                                             std::string_view suffix, std::vector<std::string> surfaces);
AliasChoice footstep_alias(std::uint32_t event_code, std::uint32_t surface_type, bool local_player, bool quiet);

}  // namespace sound
