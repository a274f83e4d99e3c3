/*
 * Reads the effect layer's state into one JSON object and changes nothing in it, so counts and
 * logs carry on after a report. The lists and the tally by kind are built first, then moved into
 * the result beside the plain counters. Impact records go through the netplay's own formatter,
 * which needs their raw integers turned into its types.
 */
#include "client/netplay/live/effects_report.h"

#include "client/netplay/impacts.h"
#include "util/check.h"

namespace netplay::live {

namespace {

using devctrl::Json;
using devctrl::finite_or_null;
using netplay::ImpactSource;

// The effect layer's record in the impact log's one JSON form.
Json impact_json(const effects::ImpactRecord& record) {
  // The source arrives as a plain unsigned number, so its range is checked before the cast below;
  // otherwise the enum could hold a value with no name.
  ORVIK_CHECK(record.source <= static_cast<std::uint32_t>(ImpactSource::SelfTest),
              "an impact's source is one of the impact log's four");
  // Only the low 16 bits of the weapon are kept: 0x10005 is reported as 5. The flags are integers,
  // and nonzero counts as true.
  return netplay::impact_json({.source = static_cast<ImpactSource>(record.source),
                               .entity = record.entity,
                               .time = record.time,
                               .origin = record.position,
                               .weapon = static_cast<std::uint16_t>(record.weapon & 0xFFFFu),
                               .shooter = record.shooter,
                               .exit = record.no_effect != 0,
                               .head = record.flesh_column != 0,
                               .blood_enabled = record.blood != 0,
                               .surface = record.surface});
}

}  // namespace

Json effects_report(const effects::ClientEffects& state) {
  Json impacts = Json::array();
  for (const effects::ImpactRecord& record : state.impacts) impacts.push_back(impact_json(record));
  // Made as an object up front, so that a state with no spawns still reports an empty object.
  Json played = Json::object();
  for (const auto& [kind, count] : state.spawn_counts) played[kind] = count;
  Json missing = Json::array();
  for (const std::string& name : state.missing_names) missing.push_back(name);
  const effects::BoltStats& bolts = state.bolt_stats;
  // "active" is the number bolted right now, unlike the stored counts beside it. The three
  // measures pass through finite_or_null because JSON has no form for NaN or infinity.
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
