#include "harness/stages/client_session.h"

#include <algorithm>

#include <fmt/format.h>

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

}  // namespace harness::client_session
