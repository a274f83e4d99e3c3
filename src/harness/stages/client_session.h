// Helpers of the client-session checks that every controlled client stage shares: the lists a run's
// checks quote when they fail.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace harness::client_session {

// "{step} ({note})", both in JSON notation, for each step record whose "ok" is not the boolean true.
std::vector<std::string> failed_step_list(const nlohmann::json& steps);

// "{name} ({text})" for each member of the object in key order; the text is the member's string, else "?".
std::vector<std::string> material_failure_list(const nlohmann::json& failures);

// The entries of `a` equal to no entry of `b` (numbers of different kinds are different), in a's order.
std::vector<nlohmann::json> missing_entries(const nlohmann::json& a, const nlohmann::json& b);

// The "render" section of a run record: nothing when its "material_failures" (an object) and
// "image_failures" (an array) are both empty, else the failed materials, or else the failed images; a record
// without them says that they were not checked.
std::optional<std::string> check_render_report(const nlohmann::json& run);

// The "errors" texts of a run record's gpu_health: "graphics errors: {texts}" joined with "; ".
std::optional<std::string> check_report_errors(const nlohmann::json& gpu_health);

// The steps of a run document: "the run reported no steps, so nothing was exercised" when there are none,
// "steps failed: {entries}" when some did not pass.
std::optional<std::string> check_steps(const nlohmann::json& run);

// Other players' torso animations in the net report: handled weapons must have played some.
std::optional<std::string> check_torso_clips(const nlohmann::json& net);

// The sprint budget the HUD reported against stock sprint time, perk and the weapon's scale.
std::optional<std::string> check_sprint_budget(const nlohmann::json& hud);

// The HUD facts of a run: live, health, ammunition, the minimap, the sprint budget and the weapon and compass
// owner-draws.
std::optional<std::string> check_hud_facts(const nlohmann::json& hud);

// The whole judgement of a run document (steps, gpu_health, render, net, hud), the first failing rule's text.
std::optional<std::string> check_run_report(const nlohmann::json& run);

// A JSON value in the structural notation failure texts quote lists in: Null, Bool(true), Number(3),
// String("x"), Array [..], Object {"k": ..}.
std::string debug_text(const nlohmann::json& value);

}  // namespace harness::client_session
