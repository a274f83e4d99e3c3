// Vehicle definition files: the raw file "vehicles/<name>" a script vehicle spawns from, a backslash-
// separated text of a "VEHICLEFILE" header and key and value fields, read into the vehicle's acceleration
// and its turret's weapon, arcs and turning rate. Unknown keys are ignored; a later key wins.
//
//   const auto def = game::parse_vehicle_file("cobra_mp", bytes);
//   if (!def) return std::unexpected(def.error());  // "vehicles/cobra_mp: no acceleration"
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace server {

inline constexpr float kMilesPerHour = 17.6f;  // units per second in one mile per hour

struct VehicleDef {
  std::string name;
  std::string turret_weapon;  // as written; empty without the key
  float accel = 0.0f;         // units per second squared; finite and above 0 in every parsed definition
  float arc_left = 0.0f;
  float arc_right = 0.0f;
  float arc_up = 0.0f;
  float arc_down = 0.0f;
  float rotation_rate = 0.0f;  // degrees per second
};

namespace game {

std::expected<VehicleDef, std::string> parse_vehicle_file(std::string_view name, std::string_view bytes);

}  // namespace game
}  // namespace server
