#include "harness/stages/client_session.h"

#include <algorithm>

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/control/waits.h"
#include "harness/stages/json_lists.h"
#include "util/ascii.h"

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

util::Result<void> expect_top_menu_items(control::ControlSession& session, std::span<const std::string_view> shown,
                                         std::span<const std::string_view> absent) {
  auto menu = control::state(session, "menu");
  if (!menu) return std::unexpected(std::move(menu.error()));
  const Json* open = stages::member(*menu, "open");
  if (open == nullptr || !open->is_array() || open->empty() || !open->back().is_string()) {
    return util::fail("no menu is open");
  }
  const std::string& top = open->back().get_ref<const std::string&>();
  const Json* items = stages::member(*menu, "items");
  const auto is_shown = [&](std::string_view wanted) {
    if (items == nullptr || !items->is_array()) return false;
    return std::ranges::any_of(*items, [&](const Json& item) {
      const Json* owner = stages::member(item, "menu");
      if (owner == nullptr || !owner->is_string() || owner->get_ref<const std::string&>() != top) return false;
      if (!stages::is_true(item, "visible")) return false;
      const Json* name = stages::member(item, "name");
      const Json* text = stages::member(item, "text");
      return (name != nullptr && name->is_string() && util::iequals(name->get_ref<const std::string&>(), wanted)) ||
             (text != nullptr && text->is_string() && !text->get_ref<const std::string&>().empty() &&
              util::iequals(text->get_ref<const std::string&>(), wanted));
    });
  };
  std::vector<std::string> problems;
  for (const std::string_view wanted : shown) {
    if (!is_shown(wanted)) problems.push_back(fmt::format("missing {}", wanted));
  }
  for (const std::string_view refused : absent) {
    if (is_shown(refused)) problems.push_back(fmt::format("unexpected {}", refused));
  }
  if (problems.empty()) return {};
  return util::fail(fmt::format("{}: {}; open {}", top, fmt::join(problems, ", "), devctrl::protocol::to_text(*open)));
}

}  // namespace harness::client_session
