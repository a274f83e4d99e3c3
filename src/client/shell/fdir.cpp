/*
 * Filters file names by a wildcard and rewrites the separators of those that are left.
 */
#include "client/shell/fdir.h"

#include <algorithm>

#include "logging/channels.h"

namespace shell {

bool fdir_match(std::string_view pattern, std::string_view name) {
  return logging::wildcard_match(pattern, name, logging::WildcardCase::Exact);
}

std::vector<std::string> fdir_names(std::vector<std::string> names, std::string_view pattern) {
  // Matching comes before the rewrite, so a pattern names separators as '/'.
  std::erase_if(names, [&](const std::string& name) { return !fdir_match(pattern, name); });
  for (std::string& name : names) std::ranges::replace(name, '/', '\\');
  return names;
}

}  // namespace shell
