#include "client/netplay/live/effects_report.h"

#include <array>
#include <string_view>

namespace netplay::live {

namespace {

using devctrl::Json;
using devctrl::finite_or_null;

// Every record of the log comes from a bullet-impact entity event: the network kind.
constexpr std::string_view kNetworkSource = "network";

Json impact_json(const effects::ImpactRecord& record) {
  return Json::object({{"source", kNetworkSource},
                       {"entity", record.entity},
                       {"time_ms", record.time},
                       {"weapon", record.weapon & 0xFFFFu},
                       {"shooter", record.source & 0xFFFFu},
                       {"surface", record.surface},
                       {"exit", record.no_effect != 0},
                       {"head", record.flesh_column != 0},
                       {"blood_enabled", record.blood != 0},
                       {"origin", Json::array({finite_or_null(record.position[0]), finite_or_null(record.position[1]),
                                               finite_or_null(record.position[2])})}});
}

}  // namespace

Json effects_report(const effects::ClientEffects& state) {
  Json impacts = Json::array();
  for (const effects::ImpactRecord& record : state.impacts) impacts.push_back(impact_json(record));
  Json played = Json::object();
  for (const auto& [kind, count] : state.spawn_counts) played[kind] = count;
  Json missing = Json::array();
  for (const std::string& name : state.missing_names) missing.push_back(name);
  const effects::BoltStats& bolts = state.bolt_stats;
  return Json::object({{"played", std::move(played)},
                       {"missing", std::move(missing)},
                       {"flesh_hits", state.flesh_hits},
                       {"impacts", std::move(impacts)},
                       {"bolted", Json::object({{"active", state.bolted.size()},
                                                {"resolved_frames", bolts.resolved_frames},
                                                {"stopped", bolts.stopped},
                                                {"expired", bolts.expired},
                                                {"missing_tags", bolts.missing_tags},
                                                {"tag_displacement", finite_or_null(bolts.tag_displacement)},
                                                {"element_displacement", finite_or_null(bolts.element_displacement)},
                                                {"follow_error", finite_or_null(bolts.follow_error)}})},
                       {"persistent_smoke", effects::persistent_smoke_list(state)},
                       {"persistent_smoke_quads", state.persistent_smoke_draws}});
}

}  // namespace netplay::live
