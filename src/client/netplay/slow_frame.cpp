#include "client/netplay/slow_frame.h"

#include <algorithm>

#include <fmt/format.h>

namespace netplay {
namespace {

// A report names the big phases only; the rest of a frame's list is detail the timing files keep.
constexpr std::size_t kListedPhases = 6;
constexpr float kSmallestListedMs = 0.5f;

}  // namespace

std::vector<std::string> slow_frame_phases(std::span<const PhaseTime> phases) {
  std::vector<std::string> texts;
  for (const auto& [name, ms] : phases.first(std::min(phases.size(), kListedPhases))) {
    if (ms >= kSmallestListedMs) texts.push_back(fmt::format("{} {:.1f}", name, ms));
  }
  return texts;
}

}  // namespace netplay
