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

// The judgement of a controlled client run's document (steps, gpu_health, render, net, hud): the first
// rule broken is the one failure text.
std::optional<std::string> check_run_report(const nlohmann::json& run);
// Graphics errors of a GPU health record: the text entries of its "errors" list.
std::optional<std::string> check_report_errors(const nlohmann::json& gpu_health);
// That the run recorded steps and none of them failed.
std::optional<std::string> check_steps(const nlohmann::json& document);
// Other players' torso animations, when they handled weapons.
std::optional<std::string> check_torso_clips(const nlohmann::json& net);
// The HUD facts: live, health, ammunition, minimap, sprint budget and the weapon and compass owner-draws.
std::optional<std::string> check_hud_facts(const nlohmann::json& hud);
// The sprint budget the HUD shows against the stock sprint time, its scale and the sprint perk.
std::optional<std::string> check_sprint_budget(const nlohmann::json& object);

// The render record of a run document or a client report: its member "render" must hold an object
// "material_failures" and an array "image_failures", both empty. The first rule broken is the failure.
std::optional<std::string> check_render_report(const nlohmann::json& document);

}  // namespace harness::client_session
