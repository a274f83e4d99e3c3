// The home-screen shot of the client-leave stage among a run's recorded steps: the step "shot=home" carries
// what the stage measured of the picture it took at the main menu.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace harness::client_leave {

// The first step record whose "step" is the text "shot=home".
std::optional<nlohmann::json> find_home_shot(const nlohmann::json& steps);

}  // namespace harness::client_leave
