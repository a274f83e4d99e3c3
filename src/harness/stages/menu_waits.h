// Waiting until a named menu is on top of the controlled client's menu stack.
#pragma once

#include <chrono>
#include <string_view>

#include "harness/control/session.h"

namespace harness::stages {

// Polls "menu.open" every 0.1 s of client time until its last entry (a text) equals `menu` ignoring ASCII
// case: "{menu} was not the top menu within {secs} s; open {menu.open}".
util::Result<void> wait_top_menu(control::ControlSession& session, std::string_view menu, std::chrono::seconds limit);

}  // namespace harness::stages
