// Checks of the client world, front-end, browser-match and load stages over what the client reports:
// entity lists and menu items as JSON, sets of numbers from two documents, and the map files of an install.
// Each is a pure function of its inputs; the stage decides what a result means for its verdict.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace harness {

namespace client_garage {

// Where the garage's script model stands, horizontally.
inline constexpr double kSpotX = 58;
inline constexpr double kSpotY = 2112.5;

// Each file name under the stage's control folder, "control/{name}", in the same order.
std::array<std::string, 5> control_paths(const std::array<std::string_view, 5>& names);

// The "number" member of each object in list order; null for an object without one.
nlohmann::json entity_numbers(const nlohmann::json& entities);
// A "script_model" whose origin's first two elements are numbers closer than `radius` to the spot.
bool model_at_spot(const nlohmann::json& entity, double radius);
// The first object that is no actor ("actor" not true) and stands within 1 unit of the spot.
std::optional<nlohmann::json> first_spot_model(const nlohmann::json& entities);

}  // namespace client_garage

namespace client_frontend {

// True when no item shows the row: a text that equals the name once trimmed (ASCII case ignored), on an
// item that is visible and explicitly no decoration.
bool row_missing(const nlohmann::json& items, std::string_view name);

}  // namespace client_frontend

namespace web_match {

// The integers of an array (exact signed 64-bit integers only) or the integer member names of an object;
// nothing for any other value.
std::optional<std::set<std::int64_t>> integer_set(const nlohmann::json& value);

}  // namespace web_match

namespace client_load {

struct MapChoice {
  std::uint64_t size = 0;
  std::string name;  // the file stem
  bool operator==(const MapChoice&) const = default;
};

// The largest map file ("mp_" stems, no "_load" ones); equal sizes go to the greater name. A file whose
// size cannot be read counts as 0 bytes.
MapChoice largest_map(std::span<const std::filesystem::path> paths, MapChoice initial);

// The same choice over files whose sizes are known, each with its size in bytes; of equal sizes and names
// the later file.
MapChoice largest_sized_map(std::span<const std::pair<std::filesystem::path, std::uintmax_t>> sized, MapChoice initial);

}  // namespace client_load
}  // namespace harness
