// The log report of a slow client network frame: one info line naming where its milliseconds went, at most
// a few per map so that a stuttering machine does not flood the log.
//
//   netplay::report_slow_frame(view.phases, frame_start, netplay.play.slow_reports, clock);
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace netplay {

struct PhaseTiming {
  std::string_view name;  // static text
  float ms = 0;
};

inline constexpr std::uint32_t kSlowReportLimit = 16;
inline constexpr float kSlowFrameMs = 10.0f;

// The report's steps: the six longest phases, those of at least 0.5 ms among them, longest first (equal
// times in frame order), each as "name ms" with one decimal, joined by ", ".
std::string slow_frame_steps(std::span<const PhaseTiming> phases);

// Logs the frame that began at `start` when it took 10 ms or more by the clock and fewer than 16 reports were
// made before; `reports` counts the reports made.
void report_slow_frame(std::span<const PhaseTiming> phases, std::chrono::nanoseconds start, std::uint32_t& reports,
                       const platform::Clock& clock);

}  // namespace netplay
