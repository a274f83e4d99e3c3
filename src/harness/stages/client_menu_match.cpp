/*
 * Passes a failure on unchanged and leaves the notes alone; without one, appends a sentence naming
 * both maps to the notes and returns nothing.
 */
#include "harness/stages/client_menu_match.h"

#include <fmt/format.h>

namespace harness::client_menu_match {

std::optional<std::string> rotation_note(std::optional<std::string> failure, std::vector<std::string>& notes,
                                         std::string_view first_map, std::string_view next_map) {
  if (failure) return failure;
  notes.push_back(fmt::format("played to the score limit, saw the scoreboard, rotated from {} into {} and spawned again",
                              first_map, next_map));
  return std::nullopt;
}

}  // namespace harness::client_menu_match
