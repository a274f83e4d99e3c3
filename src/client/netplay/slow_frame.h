// The texts a slow network frame's report carries: the phases that took a noticeable share of the frame,
// in the order the caller measured them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace netplay {

using PhaseTime = std::pair<std::string_view, float>;  // name, milliseconds

// Of the first six phases, those of at least 0.5 ms, each as "{name} {ms:.1}".
std::vector<std::string> slow_frame_phases(std::span<const PhaseTime> phases);

}  // namespace netplay
