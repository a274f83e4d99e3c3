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

}  // namespace harness::client_session
