// Helpers of the client-session checks that every controlled client stage shares: the lists a run's
// checks quote when they fail.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace harness::client_session {

// "{step} ({note})", both in JSON notation, for each step record whose "ok" is not the boolean true.
std::vector<std::string> failed_step_list(const nlohmann::json& steps);

// "{name} ({text})" for each member of the object in key order; the text is the member's string, else "?".
std::vector<std::string> material_failure_list(const nlohmann::json& failures);

// The entries of `a` equal to no entry of `b` (numbers of different kinds are different), in a's order.
std::vector<nlohmann::json> missing_entries(const nlohmann::json& a, const nlohmann::json& b);

// The judgement of a controlled client run's document (steps, gpu_health, render, net, hud): success or
// the first rule's failure text. The parts are used on their own by stages that judge less.
util::Result<void> check_run_report(const nlohmann::json& document);
// No graphics error texts in the GPU health record's `errors`.
util::Result<void> check_report_errors(const nlohmann::json& gpu_health);
// A render record with no material the renderer could not prepare and no image that did not load.
util::Result<void> check_render_report(const nlohmann::json& document);
// Steps ran, and none failed.
util::Result<void> check_steps(const nlohmann::json& document);
// Other players that handled weapons played torso animations.
util::Result<void> check_torso_clips(const nlohmann::json& net);
// The HUD went live with health, ammunition, the minimap, the sprint budget and the weapon and compass
// owner-draws.
util::Result<void> check_hud_facts(const nlohmann::json& hud);
// The sprint budget the HUD shows is scale x 4 s (x 2 with the sprint perk), at most 16383 ms, within 1 ms.
util::Result<void> check_sprint_budget(const nlohmann::json& hud);

}  // namespace harness::client_session
