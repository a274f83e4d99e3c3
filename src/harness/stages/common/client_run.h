// What the client stages share around a run of the real client: the checks they open with, closing a
// controlled run into its control-run.json and run summary, and waiting until a named menu is on top.
//
//   if (auto shown = stages::wait_top_menu(session, "main", 90s); !shown) return shown.error();
//   auto summary = stages::finish_control_run(session, control::kRunFile);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "harness/control/session.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "util/error.h"

namespace harness::stages {

inline constexpr std::string_view kNoClientBinary = "orvik client binary not found next to the harness";
inline constexpr std::string_view kNoInstall = "no install";
inline constexpr std::string_view kInstallNotFound = "install not found";

// A program's end as failure texts show it: "Some({code})" when it ended by itself, else "None".
std::string exit_debug_text(std::optional<std::int32_t> code);
std::string exit_debug_text(const control::ExitOutcome& exit);

// The opening most client stages share, in order: the client program (none: Skipped, kNoClientBinary), an
// install in the context (none: Skipped, kNoInstall; with `need_install_folder` also one that is no
// folder: Skipped, kInstallNotFound), the display probe (its report when it gives one). The client program
// to go on with, or the stage's finished report; the probe's failure to run is the error.
util::Result<std::variant<std::filesystem::path, StageReport>> client_preflight(const StageCtx& ctx, std::string_view stage,
                                                                                bool need_install_folder = false);

// Writes control-run.json (the steps and the sections "client", "report", "hud", "render") into the
// session's folder and answers the run summary: {"gpu_health", "hud", "net", "render", "steps"}, each a copy
// of client.gpu_health, hud.report, the section report, the section render and the steps (null where the
// source is missing). A client that reported no GPU health fails, after the record is written.
util::Result<control::Json> finish_control_run(control::ControlSession& session, std::string_view file_name);

// Waits, 0.1 s of client frames at a time, until the last entry of menu.open is the menu (ASCII case
// ignored); an empty name is met by an empty or missing list.
util::Result<void> wait_top_menu(control::ControlSession& session, std::string_view menu, std::chrono::nanoseconds limit);

// Step bodies of the menu-driven stages that need only whether the request held, its own failure if not:
// a click on the menu item (control::click_menu_item), a screenshot under the name (control::capture) and
// the expectation met within the limit (control::expect_within).
util::Result<void> click_step(control::ControlSession& session, std::string_view item);
util::Result<void> capture_step(control::ControlSession& session, std::string_view name);
util::Result<void> expect_step(control::ControlSession& session, control::Json expectation, std::chrono::seconds limit,
                               std::string_view note);

}  // namespace harness::stages
