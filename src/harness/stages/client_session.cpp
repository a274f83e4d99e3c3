#include "harness/stages/client_session.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/protocol.h"
#include "harness/stages/json_lists.h"

namespace harness::client_session {

using Json = nlohmann::json;
using stages::member_text;

std::vector<std::string> failed_step_list(const Json& steps) {
  std::vector<std::string> texts;
  if (!steps.is_array()) return texts;
  for (const Json& step : steps) {
    if (!stages::is_true(step, "ok")) texts.push_back(fmt::format("{} ({})", member_text(step, "step"), member_text(step, "note")));
  }
  return texts;
}

std::vector<std::string> material_failure_list(const Json& failures) {
  std::vector<std::string> texts;
  if (!failures.is_object()) return texts;
  for (const auto& [name, value] : failures.items()) {
    texts.push_back(fmt::format("{} ({})", name, value.is_string() ? value.get_ref<const std::string&>() : "?"));
  }
  return texts;
}

std::vector<Json> missing_entries(const Json& a, const Json& b) {
  std::vector<Json> missing;
  if (!a.is_array()) return missing;
  for (const Json& entry : a) {
    const bool seen = b.is_array() && std::ranges::any_of(b, [&](const Json& other) {
      return devctrl::protocol::json_equal(entry, other);
    });
    if (!seen) missing.push_back(entry);
  }
  return missing;
}

std::optional<std::string> check_report_errors(const Json& gpu_health) {
  std::vector<std::string> errors;
  if (const Json* list = stages::member(gpu_health, "errors"); list != nullptr && list->is_array()) {
    for (const Json& entry : *list) {
      if (entry.is_string()) errors.push_back(entry.get<std::string>());
    }
  }
  if (errors.empty()) return std::nullopt;
  return fmt::format("graphics errors: {}", fmt::join(errors, "; "));
}

std::optional<std::string> check_steps(const Json& report) {
  const Json* steps = stages::member(report, "steps");
  if (steps == nullptr || !steps->is_array() || steps->empty()) return "the run reported no steps, so nothing was exercised";
  const std::vector<std::string> failed = failed_step_list(*steps);
  if (failed.empty()) return std::nullopt;
  return fmt::format("steps failed: {}", fmt::join(failed, ", "));
}

}  // namespace harness::client_session
