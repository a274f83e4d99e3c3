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

// Nothing when the GPU health record's "errors" holds no text, else "graphics errors: {texts joined by "; "}";
// a missing or non-array list and entries that are no text count as none.
std::optional<std::string> check_report_errors(const nlohmann::json& gpu_health);

// Nothing when the record's "steps" is a non-empty array none of whose steps failed; else "the run reported
// no steps, so nothing was exercised", or "steps failed: {failed_step_list joined by ", "}".
std::optional<std::string> check_steps(const nlohmann::json& report);

}  // namespace harness::client_session
