// The client-heli steps: on a listen server a bot calls in the helicopter, the player's chase camera is put
// behind it, vehicles are switched off for a bare picture, and the radar is given time to fill.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/control/session.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "util/error.h"

namespace harness::client_heli {

inline constexpr double kChaseDistance = 1000.0;

inline constexpr std::string_view kStageName = "client-heli";
// The picture must change in this share of its pixels (client_garage::changed_pixel_share over the whole
// picture).
inline constexpr double kChangedShareLimit = 0.002;
inline constexpr std::string_view kScreenshotsDifferInSize = "the two screenshots differ in size";

// The straight-line distance between two lists of at least three numbers; none otherwise.
std::optional<double> distance(const nlohmann::json& a, const nlohmann::json& b);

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

// What the run read once its steps had passed.
struct Readings {
  std::uint64_t helicopters = 0;
  std::uint64_t heli_shots = 0;
  nlohmann::json report;  // the "report" state section
  nlohmann::json hud;     // the "hud" state section
};
// The metrics and notes of a run whose steps passed, and its misses in order.
std::vector<std::string> judge(const Readings& readings, const util::Result<double>& share, StageReport& report);

// The stage function.
util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::client_heli
