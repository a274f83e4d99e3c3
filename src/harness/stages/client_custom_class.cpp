/*
 * Looks up the install's localized strings, sorts and describes menu items, and waits for or
 * judges what the client reports about the player. The item helpers work on JSON already fetched
 * and pass over what does not fit, while the others return an error that ends the step. Only the
 * weapon wait talks to a running client, reading the state and letting frames pass in turn until
 * the text fits or time runs out.
 */
#include "harness/stages/client_custom_class.h"

#include <fmt/format.h>

#include "assets/vfs/game_folders.h"
#include "devctrl/expectation.h"
#include "devctrl/protocol.h"
#include "harness/control/waits.h"
#include "harness/stages/asset_load.h"
#include "harness/stages/client_session.h"
#include "harness/stages/json_lists.h"
#include "harness/stages/menu_items.h"

namespace harness::client_custom_class {

util::Result<std::unordered_map<std::string, std::string>> localized_strings(const std::filesystem::path& install,
                                                                             std::span<const std::string> names) {
  std::unordered_map<std::string, std::string> strings;
  for (const std::string_view zone : kLocalizedZones) {
    const auto file = assets::vfs::find_fastfile(install, "", zone);
    if (!file) return util::fail(fmt::format("the install has no zone {}", zone));
    auto opened = asset_load::open_fastfile(*file);
    if (!opened) return util::fail(fmt::format("{}: {}", zone, opened.error().text()));
    auto decoded = asset_load::each_localized(std::move(*opened), [&](const std::string& key, const std::string& text) {
      // Overwriting is what lets the later zone win; a plain insert would keep the earlier zone's
      // text.
      strings.insert_or_assign(key, text);
    });
    if (!decoded) return util::fail(fmt::format("{}: {}", zone, decoded.error().text()));
  }
  // The names are checked after both zones are read, because a name may be held by the second
  // alone. With no names wanted, this loop cannot fail.
  for (const std::string& name : names) {
    if (!strings.contains(name)) return util::fail(fmt::format("the install has no localized string {}", name));
  }
  return strings;
}

std::vector<std::string> describe_items(const nlohmann::json& items) {
  std::vector<std::string> texts;
  if (!items.is_array()) return texts;
  for (const nlohmann::json& item : items) {
    // For an item that is no object, end() stands for "no rect", so it still gets a line, with
    // null as its place.
    const auto rect = item.is_object() ? item.find("rect") : item.end();
    texts.push_back(stages::item_label(item) + " at " + devctrl::protocol::to_text(rect == item.end() ? nlohmann::json() : *rect));
  }
  return texts;
}

std::vector<nlohmann::json> undecorated_items(const nlohmann::json& items) {
  std::vector<nlohmann::json> kept;
  if (!items.is_array()) return kept;
  for (const nlohmann::json& item : items) {
    if (stages::is_false(item, "decoration")) kept.push_back(item);
  }
  return kept;
}

std::vector<nlohmann::json> visible_items_of(std::span<const nlohmann::json> lists, std::string_view menu) {
  std::vector<nlohmann::json> kept;
  for (const nlohmann::json& items : lists) {
    if (!items.is_array()) continue;
    for (const nlohmann::json& item : items) {
      const nlohmann::json* name = stages::member(item, "menu");
      // The null test comes first because an item without "menu" gives no pointer to look through.
      const bool in_menu = name != nullptr && name->is_string() && name->get_ref<const std::string&>() == menu;
      if (in_menu && stages::is_true(item, "visible")) kept.push_back(item);
    }
  }
  return kept;
}

util::Result<void> wait_weapon(control::ControlSession& session, std::string_view prefix, std::chrono::nanoseconds limit) {
  using namespace std::chrono_literals;
  // The deadline is set and tested on the session's own clock, so both readings share one time
  // base.
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + limit;
  for (;;) {
    auto weapon = control::state_value(session, "player.weapon");
    // A failed read ends the wait at once; only a weapon that does not fit yet is polled again.
    if (!weapon) return std::unexpected(std::move(weapon.error()));
    if (weapon->is_string() && weapon->get_ref<const std::string&>().starts_with(prefix)) return {};
    // The deadline is tested after the weapon, so a limit of 0 still gets one read, and a weapon
    // that fits on the last read passes even when time is up.
    if (clock.now() >= deadline) {
      return util::fail(fmt::format("the weapon is {}, not one beginning {}", devctrl::protocol::debug_text(*weapon), prefix));
    }
    // Frames have to run between reads, and a failure while they do is handed back instead of
    // looping on.
    if (auto ran = control::wait_frames(session, 100ms); !ran) return ran;
  }
}

util::Result<void> check_spawn_sprint(const util::Result<void>& earlier, const nlohmann::json& document) {
  if (!earlier) return earlier;
  const nlohmann::json* hud = stages::member(document, "hud");
  // A missing "hud" and a missing "sprint_spawn" both end as a null pointer, which goes on to the
  // budget check as a JSON null.
  const nlohmann::json* spawn = hud == nullptr ? nullptr : stages::member(*hud, "sprint_spawn");
  return client_session::check_sprint_budget(spawn == nullptr ? nlohmann::json() : *spawn);
}

}  // namespace harness::client_custom_class
