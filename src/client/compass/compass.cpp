#include "client/compass/compass.h"

#include <cmath>
#include <vector>

#include "logging/log.h"
#include "util/decimal.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace compass {
namespace {

std::optional<CompassMap> read(std::string_view description, std::string_view yaw_text) {
  if (!description.starts_with('"')) return std::nullopt;
  const std::size_t close = description.find('"', 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view material = description.substr(1, close - 1);
  const std::vector<std::string_view> words = util::split_white_space(description.substr(close + 1));
  if (words.size() != 4 || material.empty()) return std::nullopt;
  float corners[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const std::optional<float> number = util::parse_float(words[i]);
    if (!number) return std::nullopt;
    corners[i] = *number;
  }
  const float yaw = util::parse_float(util::trim(yaw_text)).value_or(0.0f);
  const float theta = yaw * 0.017453292f;
  const float c = std::cos(theta);
  const float s = std::sin(theta);
  const float dx = corners[2] - corners[0];
  const float dy = corners[3] - corners[1];
  const float a = dx * s - dy * c;
  const float b = -dx * c - dy * s;
  if (!(a > 0) || !(b > 0)) return std::nullopt;
  return CompassMap{std::string(material), corners[0], corners[1], a, b, yaw};
}

}  // namespace

std::optional<CompassMap> parse_minimap(std::string_view description, std::string_view north_yaw) {
  const std::string_view trimmed = util::trim(description);
  if (trimmed.empty()) return std::nullopt;
  std::optional<CompassMap> map = read(trimmed, north_yaw);
  if (!map) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "minimap", "orvik::compass", "minimap configstring does not describe a usable map, no compass map",
                  {{"minimap", description}});
  }
  return map;
}

}  // namespace compass
