/*
 * Scans the list in order, comparing without ASCII letter case, and moves the match out of its own
 * by-value copy.
 */
#include "client/profile/names.h"

#include <algorithm>

#include "util/ascii.h"

namespace profile {

std::optional<std::string> find_name(std::vector<std::string> names, std::string_view wanted) {
  const auto found = std::ranges::find_if(names, [&](const std::string& name) { return util::iequals(name, wanted); });
  if (found == names.end()) return std::nullopt;
  return std::move(*found);
}

}  // namespace profile
