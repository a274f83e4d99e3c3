/*
 * Turns a movement event code and a surface type into lists of alias names, one list per sound to
 * play. footstep_alias matches the code to a step row or a landing range, surface_alias_names
 * supplies the surface spellings, and footstep_candidates wraps each into a full name. The
 * functions keep no state, and an unmatched code gives no lists.
 */
#include "client/sound/footsteps.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace sound {
namespace {

// The position is the surface type, and landing codes count along the same order, so moving an
// entry renames both step and landing sounds.
constexpr std::array<std::string_view, 29> kSurfaces = {
    "default", "bark",    "brick",   "carpet",  "cloth", "concrete", "dirt",   "flesh",   "foliage", "glass",
    "grass",   "gravel",  "ice",     "metal",   "mud",   "paper",    "plaster", "rock",   "sand",    "snow",
    "water",   "wood",    "asphalt", "ceramic", "plastic", "rubber", "cushion", "fruit",  "paintedmetal"};

struct StepRow {
  std::uint32_t code;
  std::string_view step;
  std::string_view short_kind;
};

constexpr std::array<StepRow, 5> kSteps = {{
    {72, "step_sprint", "sprint"},
    {73, "step_run", "run"},
    {74, "step_walk", "walk"},
    {75, "step_prone", "walk"},
    {76, "step_run", "run"},
}};

// Landings carry their surface in the code: 78 to 104 and 107 to 133 both map to surfaces 1 to 27.
constexpr std::uint32_t kFirstLanding = 78;
constexpr std::uint32_t kFirstDamagingLanding = 107;
constexpr std::uint32_t kLandingSurfaces = 27;

}  // namespace

// Rewrites its by-value argument in place, so order, count and duplicates carry over.
std::vector<std::string> footstep_candidates(std::string_view prefix, std::string_view movement,
                                             std::string_view suffix, std::vector<std::string> surfaces) {
  for (std::string& surface : surfaces) {
    surface = std::string(prefix).append(movement).append(suffix).append("_").append(surface);
  }
  return surfaces;
}

std::vector<std::string> surface_alias_names(std::uint32_t surface_type) {
  const std::string_view name = surface_type < kSurfaces.size() ? kSurfaces[surface_type] : kSurfaces[0];
  std::vector<std::string> out{std::string(name)};
  // Some of the game's aliases spell it this way.
  if (name == "asphalt") out.emplace_back("asphault");
  out.emplace_back("default");
  return out;
}

AliasChoice footstep_alias(std::uint32_t event_code, std::uint32_t surface_type, bool local_player, bool quiet) {
  const std::string_view prefix = quiet ? "q" : "";
  const std::string_view suffix = local_player ? "_plr" : "";
  AliasChoice choice;
  if (const auto* row = std::ranges::find(kSteps, event_code, &StepRow::code); row != kSteps.end()) {
    choice.lists.push_back(footstep_candidates(prefix, row->step, suffix, surface_alias_names(surface_type)));
    choice.lists.push_back({std::string(prefix).append("gear_rattle").append(suffix).append("_").append(row->short_kind)});
  } else if (event_code >= kFirstLanding && event_code < kFirstLanding + kLandingSurfaces) {
    // The surface argument is ignored here: 78 - 77 = 1, which is bark.
    choice.lists.push_back(footstep_candidates(prefix, "land", suffix, surface_alias_names(event_code - (kFirstLanding - 1))));
  } else if (event_code >= kFirstDamagingLanding && event_code < kFirstDamagingLanding + kLandingSurfaces) {
    choice.lists.push_back(footstep_candidates(prefix, "land", suffix, surface_alias_names(event_code - (kFirstDamagingLanding - 1))));
    // This name takes neither prefix nor suffix.
    choice.lists.push_back({"land_damage"});
  }
  return choice;
}

}  // namespace sound
