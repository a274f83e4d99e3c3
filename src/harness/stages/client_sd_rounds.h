// Helpers of the client-sd-rounds stage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harness::client_sd_rounds {

// The stage's closing note: a failure found by its report check comes back unchanged and nothing is
// noted; with none, "three rounds on team {team}: objective role {one} -> {two} -> {three}" is appended to
// `notes` and the result is still no failure.
std::optional<std::string> rounds_note(std::optional<std::string> failure, std::vector<std::string>& notes,
                                       std::uint64_t team, std::string_view round_one, std::string_view round_two,
                                       std::string_view round_three);

}  // namespace harness::client_sd_rounds
