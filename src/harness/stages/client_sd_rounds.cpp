/*
 * Turns an earlier check's outcome into the stage's result, adding to the caller's notes only on
 * success.
 */
#include "harness/stages/client_sd_rounds.h"

#include <fmt/format.h>

namespace harness::client_sd_rounds {

std::optional<std::string> rounds_note(std::optional<std::string> failure, std::vector<std::string>& notes,
                                       std::uint64_t team, std::string_view round_one, std::string_view round_two,
                                       std::string_view round_three) {
  if (failure) return failure;
  // The roles are printed as given, not compared, so three equal ones are noted just the same.
  notes.push_back(
      fmt::format("three rounds on team {}: objective role {} -> {} -> {}", team, round_one, round_two, round_three));
  return std::nullopt;
}

}  // namespace harness::client_sd_rounds
