/*
 * Judges what a run left behind by text comparison alone: the step records and an error message
 * are its whole input, and neither function talks to the client.
 */
#include "harness/stages/client_leave.h"

#include <algorithm>
#include <array>

#include "util/ascii.h"

namespace harness::client_leave {

std::vector<std::string> missing_steps(std::span<const std::string_view> expected, const nlohmann::json& steps) {
  const auto recorded = [&](std::string_view name) {
    if (!steps.is_array()) return false;
    return std::ranges::any_of(steps, [&](const nlohmann::json& step) {
      if (!step.is_object()) return false;
      const auto it = step.find("step");
      // The type test has to come before get_ref, which throws on a value that is not a string;
      // this way such an entry simply does not match.
      return it != step.end() && it->is_string() && it->get_ref<const std::string&>() == name;
    });
  };
  std::vector<std::string> missing;
  for (const std::string_view name : expected) {
    if (!recorded(name)) missing.emplace_back(name);
  }
  return missing;
}

bool click_quit(std::string_view error) {
  static constexpr std::array<std::string_view, 4> kClosed = {"the channel closed", "connection reset", "broken pipe",
                                                              "connection aborted"};
  // The phrases are stored in lower case, so "Connection reset by peer" matches "connection
  // reset".
  const std::string lowered = util::to_lower(error);
  return std::ranges::any_of(kClosed, [&](std::string_view text) { return lowered.find(text) != std::string::npos; });
}

}  // namespace harness::client_leave
