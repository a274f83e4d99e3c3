/*
 * Finds the server's stat entries that differ from those last seen and copies them into the live
 * stats.
 */
#include "client/profile/stat_changes.h"

namespace profile {

std::vector<StatChange> take_stat_changes(StatTable& remembered, const StatTable& server_set) {
  std::vector<StatChange> changes;
  for (const auto& [index, value] : server_set) {
    const auto [at, inserted] = remembered.try_emplace(index, value);
    // An entry seen for the first time is reported even when its value is 0.
    if (!inserted && at->second == value) continue;
    at->second = value;
    changes.emplace_back(index, value);
  }
  return changes;
}

void write_stat_changes(std::span<std::int32_t> live, std::span<const StatChange> changes) {
  for (const auto& [index, value] : changes) {
    if (index >= 0 && static_cast<std::size_t>(index) < live.size()) live[static_cast<std::size_t>(index)] = value;
  }
}

}  // namespace profile
