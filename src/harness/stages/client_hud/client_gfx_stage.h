// The client-gfx stage: the real client under control with a prepared profile and three bots, through the
// graphics settings of the options menus at the main menu and in a listen-server match (the steps of
// client_gfx_steps.h); afterwards the run's report and the pictures its steps saved are judged.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/control/session.h"
#include "harness/stage/stage.h"

namespace harness::client_gfx {

inline constexpr std::string_view kStageName = "client-gfx";
// The profile configuration the client starts with: the window placed where "registered defaults" and
// "window position" expect it.
inline constexpr std::string_view kProfileFolder = "config/players/profiles/harness";
inline constexpr std::string_view kProfileConfig = "seta vid_xpos 40\nseta vid_ypos 60\n";
// The files the stage lists when its run left them, in this order.
inline constexpr std::string_view kRunFiles[] = {
    "control-run.json", "gfx-on.png",   "gfx-off.png",     "dlight-off.png", "dlight-on.png", "gamma-lo.png",
    "gamma-hi.png",     "distort-on.png", "distort-off.png", "recovered.png",  "fps.png",       "no-gun.png",
    "no-2d.png",        "fullbright.png", "laser-off.png",   "laser-on.png",
};

// Writes control-run.json with the client's state sections and answers the run document: steps,
// gpu_health, render, net and hud, each copied from the record (null when it lacks them).
util::Result<nlohmann::json> finish_run(control::ControlSession& session);

// Writes the profile configuration into the stage folder.
util::Result<void> write_profile(const std::filesystem::path& stage_dir);

// The stage report's files: those of kRunFiles that are regular files in the stage folder.
std::vector<std::string> run_files(const std::filesystem::path& stage_dir);

// The judgement after the client has ended: a failed step sequence alone, else an unreadable run
// document, else the run-report and picture checks joined with "; "; with none of those the exit.
void judge(StageReport& report, const std::filesystem::path& stage_dir, const util::Result<void>& steps,
           const util::Result<nlohmann::json>& document, const control::ExitOutcome& exit);

// The stage function.
util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::client_gfx
