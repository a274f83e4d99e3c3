// The crosshair through the weapon's states: it shows while the player fires, hides while the weapon
// reloads, switches and strikes in melee, and comes back after each. Samples are (visual weapon state,
// crosshair alpha) pairs read one client frame apart.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "harness/control/session.h"

namespace harness::client_hud {

struct CrosshairSample {
  std::uint64_t state = 0;
  double alpha = 0;
  bool operator==(const CrosshairSample&) const = default;
};
// "[(5, 1.0), (0, 0.5)]".
std::string samples_text(const std::vector<CrosshairSample>& samples);

// One sample a frame while the player lives, until the duration has passed.
util::Result<std::vector<CrosshairSample>> sample_crosshair(control::ControlSession& session,
                                                            std::chrono::nanoseconds duration);

// The samples of one action judged against its hidden states: none when they hold, else why not.
std::optional<std::string> judge_action(std::string_view label, const std::vector<std::uint64_t>& hidden,
                                        const std::vector<CrosshairSample>& samples);

// Frame rates over 0.5 s until one reaches 20 a second, for 30 s at most: a weapon switch lasts half a
// second, and fewer frames could miss its hidden states. The rate reached, or the best one in the failure.
util::Result<double> switch_frame_rate(control::ControlSession& session);

// The remark "crosshair weapnext switch: {}" on success.
util::Result<std::string> crosshair_weapon_states(control::ControlSession& session);

}  // namespace harness::client_hud
