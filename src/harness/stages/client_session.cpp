#include "harness/stages/client_session.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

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

util::Result<void> check_render_report(const Json& document) {
  const Json* render = stages::member(document, "render");
  const Json* materials = render != nullptr ? stages::member(*render, "material_failures") : nullptr;
  const Json* images = render != nullptr ? stages::member(*render, "image_failures") : nullptr;
  if (materials == nullptr || !materials->is_object() || images == nullptr || !images->is_array()) {
    return util::fail("the run reported no render record, so material and image failures were not checked");
  }
  if (!materials->empty()) {
    return util::fail(fmt::format("{} material(s) the renderer could not prepare, their draws skipped: {}",
                                  materials->size(), fmt::join(material_failure_list(*materials), ", ")));
  }
  if (!images->empty()) {
    return util::fail(fmt::format("{} image(s) did not load, drawn as placeholders: {}", images->size(),
                                  devctrl::protocol::to_text(*images)));
  }
  return {};
}

util::Result<void> check_steps(const Json& document) {
  const Json* steps = stages::member(document, "steps");
  if (steps == nullptr || !steps->is_array() || steps->empty()) {
    return util::fail("the run reported no steps, so nothing was exercised");
  }
  const std::vector<std::string> failed = failed_step_list(*steps);
  if (!failed.empty()) return util::fail(fmt::format("steps failed: {}", fmt::join(failed, ", ")));
  return {};
}

util::Result<Json> observe_player(control::ControlSession& session, std::vector<std::string>& log,
                                  std::string_view label) {
  auto player = control::state(session, "player");
  if (!player) return player;
  auto deaths = control::state_value(session, "hud.deaths");
  if (!deaths) return deaths;
  log.push_back(fmt::format("{}: player {}, deaths {}", label, devctrl::protocol::to_text(*player),
                            devctrl::protocol::to_text(*deaths)));
  return player;
}

util::Result<void> same_life(control::ControlSession& session, const Json& earlier) {
  auto player = control::state(session, "player");
  if (!player) return std::unexpected(std::move(player.error()));
  const auto spawn_of = [](const Json& section) {
    const Json* count = stages::member(section, "spawn_count");
    return count != nullptr ? *count : Json();
  };
  if (stages::is_true(*player, "alive") && stages::is_false(*player, "killcam") &&
      devctrl::protocol::json_equal(spawn_of(*player), spawn_of(earlier))) {
    return {};
  }
  return util::fail(fmt::format("the observation changed life: {} -> {}", devctrl::protocol::to_text(earlier),
                                devctrl::protocol::to_text(*player)));
}

bool entry_changed(std::string_view key, const Json& value, const Json& earlier) {
  if (key == "ok" || key == "id") return false;
  const Json* before = stages::member(earlier, key);
  return before == nullptr || !devctrl::protocol::json_equal(*before, value);
}

util::Result<void> check_command_line(control::ControlSession& session) {
  if (auto joined = control::expect_within(session, Json{{"net.connected", true}}, std::chrono::seconds(120),
                                           "+connect did not join the server");
      !joined) {
    return std::unexpected(std::move(joined.error()));
  }
  struct Expected {
    std::string_view cvar;
    std::string_view value;
    std::string_view failure;
  };
  constexpr Expected kChecks[] = {
      {"cg_fov", "75", "+set cg_fov 75 did not outrank the profile's config: cg_fov is {}"},
      {"zz_cmdline_exec", "ran", "+exec did not run the file: zz_cmdline_exec is {}"},
  };
  for (const Expected& check : kChecks) {
    auto reply = control::request(session, Json{{"cmd", "cvar"}, {"name", check.cvar}});
    if (!reply) return std::unexpected(std::move(reply.error()));
    const Json* value = stages::member(*reply, "value");
    if (value == nullptr || *value != Json(check.value)) {
      return util::fail(fmt::format(fmt::runtime(check.failure), member_text(*reply, "value")));
    }
  }
  return {};
}

bool menu_item_visible(const Json& menu_state, std::string_view menu, std::string_view text) {
  const Json* items = stages::member(menu_state, "items");
  if (items == nullptr || !items->is_array() || items->empty()) return false;
  const std::string wanted = util::to_lower(text);
  for (const Json& item : *items) {
    const Json* owner = stages::member(item, "menu");
    if (owner == nullptr || *owner != Json(menu) || !stages::is_true(item, "visible")) continue;
    const Json* name = stages::member(item, "name");
    if (name != nullptr && name->is_string() && util::to_lower(name->get<std::string>()) == wanted) return true;
    const Json* shown = stages::member(item, "text");
    if (shown != nullptr && shown->is_string() && !shown->get_ref<const std::string&>().empty() &&
        util::to_lower(shown->get<std::string>()) == wanted) {
      return true;
    }
  }
  return false;
}

}  // namespace harness::client_session
