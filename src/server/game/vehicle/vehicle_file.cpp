#include "server/game/vehicle/vehicle_file.h"

#include <charconv>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "util/ascii.h"
#include "util/utf8.h"

namespace server::game {
namespace {

// Decimal floating-point syntax over the whole value; anything else, and the infinities, read as 0.
float read_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  float value = 0.0f;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return 0.0f;
  return value;
}

// One row per key the reader stores.
struct KeyRow {
  std::string_view key;
  float VehicleDef::* number;
};
constexpr KeyRow kNumberKeys[] = {
    {"turretrotrate", &VehicleDef::rotation_rate},
    {"turretvertspanup", &VehicleDef::arc_up},
    {"turretvertspandown", &VehicleDef::arc_down},
    {"turrethorizspanleft", &VehicleDef::arc_left},
    {"turrethorizspanright", &VehicleDef::arc_right},
};

}  // namespace

std::expected<VehicleDef, std::string> parse_vehicle_file(std::string_view name, std::string_view bytes) {
  const std::string text = util::lossy_utf8(bytes);
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t cut = text.find('\\', start);
    fields.push_back(std::string_view(text).substr(start, cut == std::string::npos ? std::string::npos : cut - start));
    if (cut == std::string::npos) break;
    start = cut + 1;
  }
  if (util::trim_unicode(fields.front()) != "VEHICLEFILE") {
    return std::unexpected(fmt::format("vehicles/{}: not a VEHICLEFILE", name));
  }
  VehicleDef def;
  def.name = std::string(name);
  // A key in the last field has no value and ends the reading.
  for (std::size_t i = 1; i + 1 < fields.size(); i += 2) {
    const std::string key = util::to_lower(fields[i]);
    const std::string_view value = util::trim_unicode(fields[i + 1]);
    if (key == "accel") {
      // A rate that reads but lies past a float's range once in units is as unreadable as the infinities.
      const float accel = read_number(value) * kMilesPerHour;
      def.accel = std::isfinite(accel) ? accel : 0.0f;
    } else if (key == "turretweapon") {
      def.turret_weapon = std::string(value);
    } else {
      for (const KeyRow& row : kNumberKeys) {
        if (key == row.key) def.*row.number = read_number(value);
      }
    }
  }
  if (!(def.accel > 0.0f)) return std::unexpected(fmt::format("vehicles/{}: no acceleration", name));
  return def;
}

}  // namespace server::game
