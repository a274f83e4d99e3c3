// The netplay statistics report: one JSON object of the counters, maxima, sample lists and name sets the
// client game state keeps over a map. The run report places it under "net", the control channel answers
// "report" with it and "fx" with its "fx" member. Writing changes nothing: the sample lists are kept in
// order as they grow, so a report reads its percentiles from a const netplay.
//
//   client_json["net"] = netplay::write_stats(netplay);
//
// Counters whose owners live in other modules (effects, look, sound, renderer) are read through
// `StatsSources`; `stats_sources` asks the netplay's own effects, look and sound states for them.
#pragma once

#include <cstdint>

#include "client/netplay/netplay.h"
#include "client/netplay/sorted_samples.h"
#include "devctrl/protocol.h"

namespace netplay {

// Reports owned by other modules, placed into the statistics as they come.
struct StatsSources {
  devctrl::Json sound = devctrl::Json::object();  // sound::report_stats of the netplay's sound state
  devctrl::Json fx;                               // effects and look members merged into "fx" (object or null)
  std::uint64_t skin_faults = 0;                  // the renderer's process-wide count, read atomically
};

// What the netplay's effects, look and sound states report, and the renderer's skinning-fault count.
StatsSources stats_sources(const Netplay& netplay);

devctrl::Json write_stats(const Netplay& netplay, const StatsSources& sources);
devctrl::Json write_stats(const Netplay& netplay);
// The report's "fx" member alone, as the whole report would hold it; the second asks only the effects and
// the look, not the sound, for their parts.
devctrl::Json stats_fx(const Netplay& netplay, const StatsSources& sources);
devctrl::Json stats_fx(const Netplay& netplay);

// Entries of the game state's player-name table (the client infos) whose name is not empty.
std::uint64_t player_name_count(const net::ui::GameState& state);

// The summaries, each with its own index rule (they are not interchangeable):
// {min, median, p95, max} at round-half-away((n − 1)·q) over the samples; null when empty.
devctrl::Json command_timing_summary(const SortedSamples<std::int32_t>& samples);
// {frames, median, p99, max, over_twice_median} over the samples above 20, indices truncated from
// (n − 1)·q in 32-bit floats; null below 20 such samples.
devctrl::Json eye_speed_summary(const SortedSamples<float>& samples);

}  // namespace netplay
