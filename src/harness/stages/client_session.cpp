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

std::optional<std::string> check_render_report(const Json& run) {
  const auto render = run.is_object() ? run.find("render") : run.end();
  const Json* materials = nullptr;
  const Json* images = nullptr;
  if (run.is_object() && render != run.end() && render->is_object()) {
    const auto m = render->find("material_failures");
    const auto i = render->find("image_failures");
    if (m != render->end() && m->is_object()) materials = &*m;
    if (i != render->end() && i->is_array()) images = &*i;
  }
  if (materials == nullptr || images == nullptr) {
    return "the run reported no render record, so material and image failures were not checked";
  }
  if (!materials->empty()) {
    return fmt::format("{} material(s) the renderer could not prepare, their draws skipped: {}", materials->size(),
                       fmt::join(material_failure_list(*materials), ", "));
  }
  if (!images->empty()) {
    return fmt::format("{} image(s) did not load, drawn as placeholders: {}", images->size(),
                       devctrl::protocol::to_text(*images));
  }
  return std::nullopt;
}

std::optional<std::string> check_report_errors(const Json& gpu_health) {
  std::vector<std::string> texts;
  const auto errors = gpu_health.is_object() ? gpu_health.find("errors") : gpu_health.end();
  if (gpu_health.is_object() && errors != gpu_health.end() && errors->is_array()) {
    for (const Json& error : *errors) {
      if (error.is_string()) texts.push_back(error.get<std::string>());
    }
  }
  if (texts.empty()) return std::nullopt;
  return fmt::format("graphics errors: {}", fmt::join(texts, "; "));
}

}  // namespace harness::client_session
