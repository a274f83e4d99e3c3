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

std::optional<std::string> check_render_report(const Json& document) {
  static const Json kNull;
  const Json& render = document.is_object() && document.contains("render") ? document["render"] : kNull;
  const Json& materials = render.is_object() && render.contains("material_failures") ? render["material_failures"] : kNull;
  const Json& images = render.is_object() && render.contains("image_failures") ? render["image_failures"] : kNull;
  if (!materials.is_object() || !images.is_array()) {
    return "the run reported no render record, so material and image failures were not checked";
  }
  if (!materials.empty()) {
    return fmt::format("{} material(s) the renderer could not prepare, their draws skipped: {}", materials.size(),
                       fmt::join(material_failure_list(materials), ", "));
  }
  if (!images.empty()) {
    return fmt::format("{} image(s) did not load, drawn as placeholders: {}", images.size(), images.dump());
  }
  return std::nullopt;
}

}  // namespace harness::client_session
