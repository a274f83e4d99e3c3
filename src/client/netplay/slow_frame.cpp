#include "client/netplay/slow_frame.h"

#include <algorithm>
#include <compare>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "logging/log.h"

namespace netplay {
namespace {

constexpr std::string_view kTarget = "orvik::netplay";
// A report names the big phases only; the rest of a frame's list is detail the timing files keep.
constexpr std::size_t kListedPhases = 6;
constexpr float kSmallestListedMs = 0.5f;

}  // namespace

std::string slow_frame_steps(std::span<const PhaseTiming> phases) {
  // Only slow frames get here, at most a few per map: a copy to sort costs nothing that matters.
  std::vector<PhaseTiming> sorted(phases.begin(), phases.end());
  // The total order keeps a NaN from breaking the sort; it sorts first and is never named.
  std::ranges::stable_sort(sorted, [](const PhaseTiming& a, const PhaseTiming& b) {
    return std::strong_order(a.ms, b.ms) == std::strong_ordering::greater;
  });
  std::string out;
  for (const PhaseTiming& p : std::span(sorted).first(std::min(sorted.size(), kListedPhases))) {
    if (!(p.ms >= kSmallestListedMs)) continue;
    if (!out.empty()) out += ", ";
    fmt::format_to(std::back_inserter(out), "{} {:.1f}", p.name, p.ms);
  }
  return out;
}

void report_slow_frame(std::span<const PhaseTiming> phases, std::chrono::nanoseconds start, std::uint32_t& reports,
                       const platform::Clock& clock) {
  const float total = static_cast<float>(static_cast<double>((clock.now() - start).count()) / 1e6);
  if (reports >= kSlowReportLimit || !(total >= kSlowFrameMs)) return;
  ++reports;
  logging::info(kTarget, "a slow network frame: where its milliseconds went",
                {{"total_ms", fmt::format("{:.1f}", total)}, {"steps", slow_frame_steps(phases)}});
}

}  // namespace netplay
