// The client-leave stage: the real client plays into a match on its own listen server through the stock
// menus, leaves it from the in-game menu and must come back to a drawn main menu with no connection and no
// world; then Quit from the main menu must end the client by itself with status 0. Here too the stage's
// check steps, and which of its expected steps a run never recorded, and which errors of the control
// channel are the client going away after its Quit menu item was clicked.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/control/session.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "harness/stages/client_match/client_models.h"
#include "util/error.h"

namespace harness::client_leave {

// The expected names, in their order, that no recorded step object carries as a `step` text; every name
// when `steps` holds no steps (or is no array).
std::vector<std::string> missing_steps(std::span<const std::string_view> expected, const nlohmann::json& steps);

// True when the error text, ASCII letters lowered, tells of the channel closing under the driver ("the
// channel closed", "connection reset", "broken pipe", "connection abort"): after the Quit click the client
// ending is the success the step waits for. A refused connection is no such end.
bool click_quit(std::string_view error);

inline constexpr std::string_view kStageName = "client-leave";
inline constexpr std::string_view kPassedNote = "Leave Game returned to the drawn main menu; Quit exited with status 0";

// The player is spawned and alive within 120 s.
util::Result<void> stock_menu_spawn(control::ControlSession& session);

// The share of pixels whose red, green and blue add up to more than 24; 0 for a picture without pixels.
double lit_share(const client_models::Screenshot& shot);

// The stage's check steps, each recorded under its name.
namespace step {
util::Result<void> stock_menu_spawn(control::ControlSession& session);  // "stock menu spawn"
util::Result<void> ingame(control::ControlSession& session);            // "ingame"
util::Result<void> click_leave_game(control::ControlSession& session);  // "click=Leave Game"
util::Result<void> leave_popup(control::ControlSession& session);       // "menu=popup_leavegame:5"
util::Result<void> home(control::ControlSession& session);              // "home=20"
// "shot=home": the lit share of the home capture, also recorded with the step as "lit_fraction".
util::Result<double> shot_home(control::ControlSession& session);
util::Result<void> click_quit(control::ControlSession& session);  // "click=Quit"
}  // namespace step

// How the stage ends its client: waiting for it to exit by itself, or asking it to quit; tests hand in
// their own.
struct ClientEnd {
  std::function<control::ExitOutcome(control::ControlSession&&, std::chrono::nanoseconds)> wait_exit;
  std::function<control::ExitOutcome(control::ControlSession&&, std::chrono::nanoseconds)> quit;
};

// The stage function.
util::Result<StageReport> run(const StageCtx& ctx);

// The stage from its launched client on: the steps, the run record, Quit, the client's end and the verdict.
// The run folder is the session's folder, the stage folder's "control".
StageReport run_session(util::Result<control::ControlSession> launched, const ClientEnd& end);

}  // namespace harness::client_leave
