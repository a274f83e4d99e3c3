/*
 * Turns impact records into JSON whose keys keep the order they are assigned in; the list form
 * calls the single form for each record.
 */
#include "client/netplay/impacts.h"

#include <array>
#include <string_view>

#include "util/check.h"

namespace netplay {
namespace {

// Indexed by the numeric value of ImpactSource, so the order must match the enumerators.
constexpr std::array<std::string_view, 4> kSourceNames{"network", "hitflesh", "prop", "selftest"};

}  // namespace

nlohmann::ordered_json impact_json(const ImpactRecord& r) {
  const auto tag = static_cast<std::size_t>(r.source);
  ORVIK_CHECK(tag < kSourceNames.size(), "an impact record's source is one of the four");
  nlohmann::ordered_json out;
  out["source"] = kSourceNames[tag];
  // A default JSON value is null, so the key stays present for sources without an entity.
  out["entity"] = r.source == ImpactSource::Network ? nlohmann::ordered_json(r.entity) : nlohmann::ordered_json();
  out["time_ms"] = r.time;
  out["weapon"] = r.weapon;
  out["shooter"] = r.shooter;
  out["surface"] = r.surface;
  out["exit"] = r.exit;
  out["head"] = r.head;
  out["blood_enabled"] = r.blood_enabled;
  out["origin"] = {r.origin[0], r.origin[1], r.origin[2]};
  return out;
}

nlohmann::ordered_json impacts_json(std::span<const ImpactRecord> log) {
  // An explicit array, since a default value would dump an empty log as null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const ImpactRecord& r : log) out.push_back(impact_json(r));
  return out;
}

}  // namespace netplay
