// Footstep, gear-rattle and landing alias names for a player's movement events, most specific first, and
// the two sound dvars that are developer tweaks under sv_cheats. The audio self-test checks the same names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/display/dvars.h"

namespace sound {

// Nothing, one list, or two: a step's footstep and gear-rattle lists, a damaging landing's landing and
// damage lists.
struct AliasChoice {
  std::vector<std::vector<std::string>> lists;
  bool operator==(const AliasChoice&) const = default;
};

std::vector<std::string> surface_alias_names(std::uint32_t surface_type);
// One alias name per surface name, in order: prefix, movement word and suffix, "_", the surface name.
std::vector<std::string> footstep_candidates(std::string_view prefix, std::string_view movement,
                                             std::string_view suffix, std::vector<std::string> surfaces);
AliasChoice footstep_alias(std::uint32_t event_code, std::uint32_t surface_type, bool local_player, bool quiet);

struct CheatSoundSettings {
  std::uint32_t slave_fade_ms = 500;
  bool reverb = true;
  bool operator==(const CheatSoundSettings&) const = default;
};
CheatSoundSettings read_cheat_dvars(const display::Dvars& dvars);

}  // namespace sound
