// The picture behind the HUD's compass and minimap: the server names the material and the two world
// corners it covers in one config string and the map's north yaw in another. The client game state reads
// them again whenever it rebuilds its HUD state:
//
//   const auto map = compass::parse_minimap(net::ui::config_string(state, 823), net::ui::config_string(state, 822));
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace compass {

struct CompassMap {
  std::string material;
  float corner_x = 0;  // the first world corner
  float corner_y = 0;
  float extent_a = 0;  // the picture's extents in the north-yaw frame, both above 0
  float extent_b = 0;
  float north_yaw = 0;  // degrees, as sent
  bool operator==(const CompassMap&) const = default;
};

// None for a blank description (silently) or one that gives no usable picture (with a warning).
std::optional<CompassMap> parse_minimap(std::string_view description, std::string_view north_yaw);

}  // namespace compass
