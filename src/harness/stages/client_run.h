// What the client stages share around a run of the real client: closing a controlled run into its
// control-run.json and run summary, waiting until a named menu is on top, and running the client on its
// own (no control channel) with both output streams in one log file, killed when it outlives its limit.
//
//   if (auto shown = stages::wait_top_menu(session, "main", 90s); !shown) return shown.error();
//   auto summary = stages::finish_control_run(session, control::kRunFile);
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "harness/control/session.h"
#include "harness/report/stage_report.h"
#include "harness/stages/table.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "util/error.h"

namespace harness::stages {

inline constexpr std::string_view kNoClientBinary = "orvik client binary not found next to the harness";
inline constexpr std::string_view kNoInstall = "no install";
inline constexpr std::string_view kInstallNotFound = "install not found";

// A report of the stage, Skipped for the reason.
StageReport skipped(std::string_view stage, std::string_view reason);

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

// How a stage waits for a client it started without a channel: its clock, how often it looks, and how it
// passes the time between looks (by default it waits on the child's exit for at most that long).
struct ChildWait {
  const platform::Clock* clock = &platform::system_clock();
  std::chrono::nanoseconds poll = std::chrono::milliseconds(20);
  std::function<void(platform::ChildProcess& child, std::chrono::nanoseconds)> nap;
};

// How a logged run ended: killed past its limit, or exited with this status.
struct LoggedRun {
  bool hung = false;
  platform::ExitStatus status;
};

// Creates (truncates) the log file, starts the program with these words, input the null device, both
// output streams into the log, and polls its exit until `limit` after the start; past it the program is
// killed and reaped and the run reads hung. The error is the system's text for a log that cannot be
// created ("{path}: {error}"), a start or an exit check that fails.
util::Result<LoggedRun> run_with_log(const std::filesystem::path& program, const std::vector<std::string>& args,
                                     const std::filesystem::path& log_file, std::chrono::nanoseconds limit,
                                     const ChildWait& wait = {});

}  // namespace harness::stages
