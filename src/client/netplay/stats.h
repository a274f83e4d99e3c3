// The netplay statistics report: one JSON object of the counters, maxima, sample lists and name sets the
// client game state keeps over a map. The run report places it under "net", the control channel answers
// "report" with it and "fx" with its "fx" member. Writing resets nothing; it only leaves the command-timing
// samples sorted, so the next report sorts just what was appended since.
//
//   client_json["net"] = netplay::write_stats(netplay);
//
// Counters whose owners live in other modules (effects, look, sound, renderer) are read through
// `StatsSources`; without one their members keep the zero, empty or null value of a source that saw nothing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "client/netplay/netplay.h"
#include "devctrl/protocol.h"

namespace netplay {

// Reports owned by other modules, placed into the statistics as they come.
struct StatsSources {
  devctrl::Json sound = devctrl::Json::object();  // sound::report_stats of the netplay's sound state
  devctrl::Json fx;                               // effects and look members merged into "fx" (object or null)
  std::uint64_t skin_faults = 0;                  // the renderer's process-wide count, read atomically
};

devctrl::Json write_stats(Netplay& netplay, const StatsSources& sources = {});

// The summaries, each with its own index rule (they are not interchangeable):
// {min, median, p95, max} at round-half-away((n − 1)·q) over the samples, sorted in place; null when empty.
devctrl::Json command_timing_summary(std::vector<std::int32_t>& samples);
// {frames, median, p99, max, over_twice_median} over the samples above 20, indices truncated from
// (n − 1)·q in 32-bit floats; null below 20 such samples.
devctrl::Json eye_speed_summary(std::span<const float> samples);

}  // namespace netplay
