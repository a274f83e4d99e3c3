// The front-end stage's walk through the client's menus: the top menu as the client reports it, moving
// between menus by clicks and Escape, the checks of what a menu shows (live and locked buttons, the build
// text, choices with a setting, server rows and hardware icons of the join menu, owner-draw buttons, a
// favourite added) and the thirteen check steps the stage runs in order. They read the "menu" state
// section, never pixels.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/control/session.h"
#include "util/error.h"

namespace harness::client_frontend {

inline constexpr std::string_view kBuildText = "2.4.113";
inline constexpr std::string_view kMainMenu = "main_text";

// The top open menu and its items (those whose "menu" is its name), in list order.
struct TopMenu {
  std::string name;
  std::vector<nlohmann::json> items;
};
util::Result<TopMenu> top_menu(control::ControlSession& session);

// Clicks the item by its text, waits until `menu` is on top ("clicking {item}: {why}"), then lets 1 s pass.
util::Result<void> click_to_menu(control::ControlSession& session, std::string_view item, std::string_view menu,
                                 std::chrono::seconds limit);
// Escape until the main menu is on top, at most three times, then up to 1 s for it.
util::Result<void> back_to_main(control::ControlSession& session);
// Escape, then 1 s.
util::Result<void> escape_back(control::ControlSession& session);

// Clicks the first visible item of the top menu with that owner-draw number.
util::Result<void> check_owner_draws(control::ControlSession& session, std::uint64_t owner_draw);
// createFavorite, the address 127.0.0.1:28999 in fav_ip, enter, and back to the join menu within 5 s.
util::Result<void> add_favorite(control::ControlSession& session);
// menu.server_rows reaches the count (with `at_least`, the count or more) within the limit.
util::Result<void> server_rows(control::ControlSession& session, std::uint64_t count, bool at_least,
                               std::chrono::seconds limit);
// The row of the server list's hardware column that draws the material: feeder 2, column 1.
std::optional<std::uint64_t> find_icon_row(const nlohmann::json& list_icons, std::string_view material);
// Within 10 s the dedicated and the listen hardware icons are drawn in different rows.
util::Result<void> server_list_icons(control::ControlSession& session);
// Each label has a live button (visible, no decoration) in the top menu.
util::Result<void> check_rows(control::ControlSession& session, std::span<const std::string> labels);
// The menus draw the build text exactly.
util::Result<void> check_build_text(control::ControlSession& session);
// The label is shown locked (a visible decoration, no live button) and clicking it does not open `target`.
util::Result<void> create_a_class_locked_without_the_unlock(control::ControlSession& session, std::string_view label,
                                                            std::string_view target);
// `menu` is on top and each of its visible choices shows a setting.
util::Result<void> check_choices(control::ControlSession& session, std::string_view menu);

// The stage's check steps, each recorded under the name in its comment.
namespace step {
util::Result<void> main_menu(control::ControlSession& session);            // "main menu"
util::Result<void> select_profile(control::ControlSession& session);       // "Select Profile"
util::Result<void> create_a_class_unlocked(control::ControlSession& session);  // "Create a Class with the unlocked profile"
util::Result<void> create_a_class_locked(control::ControlSession& session);    // "Create a Class locked without the unlock"
util::Result<void> options(control::ControlSession& session);              // "Options"
// "{item} shows every setting".
util::Result<void> shows_every_setting(control::ControlSession& session, std::string_view item, std::string_view menu);
// "Game Options: Enable Console", the item clicked by its text in the install's language.
util::Result<void> enable_console(control::ControlSession& session, std::string_view label);
util::Result<void> multiplayer_options(control::ControlSession& session);  // "Multiplayer Options"
util::Result<void> join_game(control::ControlSession& session);            // "Join Game: favorites, LAN and internet"
util::Result<void> game_mode_order(control::ControlSession& session);      // "Start New Server: the game mode order"
}  // namespace step

// The thirteen steps in order, the first failure's text; `console_label` is the localized text of the
// Enable Console item.
util::Result<void> run_steps(control::ControlSession& session, std::string_view console_label);

}  // namespace harness::client_frontend
