// The in-game menu: opening it with the key bound to togglemenu, waiting until every menu has closed, and
// the check steps of the client-ingame-menu stage that change class and team mid-round through the stock
// menus with the mouse. Each step records itself in the session and fails with "{step}: {note}".
#pragma once

#include <filesystem>
#include <string_view>

#include "harness/control/session.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"

namespace harness::client_ingame_menu {

inline constexpr std::string_view kStageName = "client-ingame-menu";

// The stage function: preconditions, the client with nine bots in its control folder, then `finish`.
util::Result<StageReport> run(const StageCtx& ctx);
// The steps, the control run, the quit and the verdict of a launched client whose folder is `folder`.
StageReport finish(control::ControlSession&& session, const std::filesystem::path& folder);

// Taps the key bound to togglemenu, waits up to 5 s for an open menu ("the in-game menu did not open on the
// menu key") and lets the client run 1 s.
util::Result<void> open_menu(control::ControlSession& session);
// {"menu.open": {"len": 0}} within 5 s; a miss is `reason` with the observed values.
util::Result<void> wait_no_menu(control::ControlSession& session, std::string_view reason);

util::Result<void> create_server(control::ControlSession& session);
util::Result<void> initial_team_and_class(control::ControlSession& session);
util::Result<void> escape_closes_the_ingame_menu(control::ControlSession& session);
util::Result<void> escape_closes_the_class_menu(control::ControlSession& session);
util::Result<void> class_pick_returns_to_the_game(control::ControlSession& session);
util::Result<void> team_and_class_change(control::ControlSession& session);

// The six steps in order, stopping at the first failure.
util::Result<void> run_steps(control::ControlSession& session);

}  // namespace harness::client_ingame_menu
