// The client-load stage's steps: a map loaded from the console must arrive without freezing the window.
// The client goes from the main menu through the team and class menus to a spawn; the team menu and the
// spawn share one deadline counted from the typed map command, and the client measures its own load (the
// longest gap between presented frames while it loaded) into "client.load".
#pragma once

#include <chrono>
#include <string_view>

#include <nlohmann/json.hpp>

#include "harness/control/session.h"
#include "util/error.h"

namespace harness::client_load {

inline constexpr std::chrono::seconds kLoadDeadline{90};

// What is left of the load deadline since `load_start` (an instant of the session's clock); zero once it
// has passed.
std::chrono::nanoseconds remaining_window(const control::ControlSession& session, std::chrono::nanoseconds load_start);

// Steps "map {map} at the console", "team menu", "class menu" and "spawn"; the last answers the client's
// "client.load" record of that map.
util::Result<void> map_at_the_console(control::ControlSession& session, std::string_view map);
util::Result<void> team_menu(control::ControlSession& session, std::chrono::nanoseconds load_start);
util::Result<void> class_menu(control::ControlSession& session);
util::Result<nlohmann::json> spawn(control::ControlSession& session, std::chrono::nanoseconds load_start,
                                   std::string_view map);

}  // namespace harness::client_load
