// Helpers of the client-menu-match stage.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harness::client_menu_match {

// The stage's closing note: a failure found by its report check comes back unchanged and nothing is
// noted; with none, "played to the score limit, saw the scoreboard, rotated from {first} into {next} and
// spawned again" is appended to `notes` and the result is still no failure.
std::optional<std::string> rotation_note(std::optional<std::string> failure, std::vector<std::string>& notes,
                                         std::string_view first_map, std::string_view next_map);

}  // namespace harness::client_menu_match
