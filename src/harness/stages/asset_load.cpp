/*
 * Picks the multiplayer fastfiles out of an install by name alone, without opening one. list_zones
 * finds the English folder by reading the zone folder's entries, lists that folder and keeps the
 * paths is_mp_zone accepts. A folder that cannot be opened comes back as an error naming its path.
 */
#include "harness/stages/asset_load.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "util/ascii.h"

namespace harness::asset_load {

bool is_mp_zone(const std::filesystem::path& file) {
  if (util::to_lower(file.extension().string()) != ".ff") return false;
  const std::string stem = util::to_lower(file.stem().string());
  return stem.size() > 2 && (stem.starts_with("mp_") || stem.ends_with("_mp"));
}

util::Result<std::vector<std::filesystem::path>> list_zones(const std::filesystem::path& install) {
  const std::filesystem::path zone = install / "zone";
  std::error_code error;
  std::filesystem::directory_iterator listing(zone, error);
  if (error) return util::fail(fmt::format("{}: {}", zone.string(), error.message()));
  std::optional<std::filesystem::path> english;
  for (auto it = listing; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    // Comparing lower-cased names finds English or ENGLISH on a case-sensitive file system too.
    if (util::to_lower(it->path().filename().string()) == "english") {
      english = it->path();
      break;
    }
  }
  if (!english) return util::fail("zone/english missing");
  std::filesystem::directory_iterator zones(*english, error);
  if (error) return util::fail(fmt::format("{}: {}", english->string(), error.message()));
  std::vector<std::filesystem::path> found;
  for (auto it = zones; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    if (is_mp_zone(it->path())) found.push_back(it->path());
  }
  // Directory iteration order is unspecified, so the sort is what makes the result repeatable.
  std::ranges::sort(found);
  return found;
}

}  // namespace harness::asset_load
