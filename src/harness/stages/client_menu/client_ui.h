// The client-ui stage (the menu tour): orvik started once with --ui-tour opens, draws and captures every
// stock menu with no world loaded and leaves its tour report ui.json; the stage waits for the client to
// exit and judges that report. It does not use the control channel.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "harness/stages/common/programs.h"

namespace harness::client_ui {

inline constexpr std::string_view kStageName = "client-ui";
// The stage's own limit on the client, inside the table's time-out.
inline constexpr std::chrono::seconds kClientLimit{240};
// A menu whose capture is lit less than this did not draw.
inline constexpr double kMinLit = 0.02;

// The menus the tour must name, in this order.
inline constexpr std::array<std::string_view, 14> kExpectedMenus = {
    "main",          "pc_join_unranked", "createserver", "main_options", "options_graphics",
    "main_controls", "options_look",     "options_move", "team_marinesopfor", "class",
    "changeclass",   "scoreboard",       "popup_leavegame", "endofgame"};
std::span<const std::string_view> expected_menus();

// "{name} missing from the report" for each expected name, in the expected order, that no entry's "menu"
// text equals.
std::vector<std::string> missing_menus(std::span<const std::string_view> expected, const nlohmann::json& entries);

// The client's words: --install, --size 1280x720, --config-dir {stage}/config, --harness-profile,
// --ui-tour {stage}/ui.
std::vector<std::string> tour_args(const std::filesystem::path& install, const std::filesystem::path& stage_dir);

// The judged report of a tour report: a failure per menu that is not open, lit under 2 % or carries an
// error, per refused setitemcolor, per expected menu missing; any missing image fails too. Metrics, the
// note and the files (captures, then ui/ui.json) are set on both outcomes.
StageReport judge_tour(const nlohmann::json& tour);

// The stage function.
util::Result<StageReport> run(const StageCtx& ctx);

// The stage from the client's start on, with the client program found and the display probed.
util::Result<StageReport> run_tour(const StageCtx& ctx, const std::filesystem::path& client,
                                   const stages::LoggedRunner& run = stages::logged_runner());

}  // namespace harness::client_ui
