/*
 * Finds spawn origins in a map's entity text by its quotes and closing braces alone.
 * map_spawn_points views the clip map's bytes as text, spawn_points_in cuts it into blocks, and
 * read_block pairs up one block's quoted strings and appends at most one point.
 */
#include "render/world/spawn_points.h"

#include <optional>
#include <string>

#include "render/world/detail/words.h"
#include "render/world/world.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace render {
namespace {

using Point = std::array<float, 3>;

// Three numbers, or none: words that do not read as numbers drop out first.
std::optional<Point> origin_of(std::string_view value) {
  Point point{};
  std::size_t count = 0;
  for (const std::string_view word : detail::words_of(value)) {
    const auto number = util::parse_float(word);
    if (!number) continue;
    // The array is full by now, so a fourth number has to leave before the write below.
    if (count == 3) return std::nullopt;
    point[count++] = *number;
  }
  if (count != 3) return std::nullopt;
  return point;
}

void read_block(std::string_view block, std::vector<Point>& out) {
  std::string_view classname;
  std::optional<Point> origin;
  // The quoted strings are the pieces at odd positions between the '"'; they pair up as key and value.
  std::size_t at = block.find('"');
  while (at != std::string_view::npos) {
    const std::size_t key_end = block.find('"', at + 1);
    // An unfinished pair ends the reading, but the pairs before it still count.
    if (key_end == std::string_view::npos) break;
    const std::size_t value_start = block.find('"', key_end + 1);
    if (value_start == std::string_view::npos) break;
    const std::size_t value_end = block.find('"', value_start + 1);
    if (value_end == std::string_view::npos) break;
    const std::string_view key = block.substr(at + 1, key_end - at - 1);
    const std::string_view value = block.substr(value_start + 1, value_end - value_start - 1);
    if (util::iequals(key, "classname")) {
      classname = value;
    } else if (util::iequals(key, "origin")) {
      origin = origin_of(value);
    }
    at = block.find('"', value_end + 1);
  }
  if (origin && util::istarts_with(classname, "mp_") && classname.find("spawn") != std::string_view::npos) {
    out.push_back(*origin);
  }
}

}  // namespace

std::vector<Point> spawn_points_in(std::string_view entity_bytes) {
  // Declared outside the loop and before the view, because the view may point into it.
  std::string repaired;
  std::string_view text = util::as_utf8(entity_bytes, repaired);
  std::vector<Point> points;
  while (true) {
    const std::size_t end = text.find('}');
    // With no '}' left, end is npos and substr takes the whole rest, so the tail is read as a
    // block too. Empty text gives one empty block and no point.
    read_block(text.substr(0, end), points);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return points;
}

std::vector<Point> map_spawn_points(const LoadedWorld& world) {
  if (!world.clip_map || !world.clip_map->map_ents) return {};
  const auto& bytes = world.clip_map->map_ents->entity_string;
  return spawn_points_in(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace render
