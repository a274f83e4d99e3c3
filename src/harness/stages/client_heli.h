// The client-heli steps: on a listen server a bot calls in the helicopter, the player's chase camera is put
// behind it, vehicles are switched off for a bare picture, and the radar is given time to fill.
#pragma once

#include <chrono>

#include <nlohmann/json.hpp>

#include "harness/control/session.h"
#include "util/error.h"

namespace harness::client_heli {

inline constexpr double kChaseDistance = 1000.0;

// The smallest straight-line distance from `origin` to an entity of kind "vehicle" in the "entities"
// section's "list"; none when it lists no vehicle with an origin.
std::optional<double> nearest_vehicle(const nlohmann::json& origin, const nlohmann::json& entities);

// Polls every 0.2 s until a vehicle is closer than 1000 units: that distance.
util::Result<double> chase_camera_behind_the_helicopter_setup(control::ControlSession& session,
                                                              std::chrono::nanoseconds window);

// Steps "a bot calls the helicopter in (setup)", "chase camera behind the helicopter (setup)" (the
// distance), "drawvehicles 0 at the console" and "radar on (setup)".
util::Result<void> a_bot_calls_the_helicopter_in(control::ControlSession& session);
util::Result<double> chase_camera_behind_the_helicopter(control::ControlSession& session);
util::Result<void> drawvehicles_off(control::ControlSession& session);
util::Result<void> radar_on(control::ControlSession& session);

}  // namespace harness::client_heli
