// The client-HUD stage: one real orvik with its own listen server and nine bots, joined through the stock
// team and class menus and played through the control channel with the player's own keys, mouse, menus
// and console. A fixed chain of check steps runs, the first failure ending it; then the control-run record
// is written, the client quit, and the HUD's run summary judged.
//
//   auto report = client_hud::stage(ctx);
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/control/look.h"
#include "harness/control/session.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "harness/stages/client_hud/client_hud_voice.h"

namespace harness::client_hud {

inline constexpr std::string_view kStageName = "client-hud";
inline constexpr std::string_view kRunFolder = "hud";
inline constexpr std::string_view kClosingNote =
    "scoreboard rows, kill and print lines, script hud elements and the killcam, as the HUD drew them while the "
    "stage's own player, keys and mouse through the control channel, played the match";
// The captures the report lists after the control-run record, in this order, when they exist.
inline constexpr std::array<std::string_view, 10> kReportCaptures = {
    "scoreboard.png",       "feed.png",          "night_vision_off.png", "night_vision_still.png",
    "night_vision.png",     "killcam_first.png", "killcam_next.png",     "killcam.png",
    "record-level.png",     "helicopter-compass.png"};
// The HUD draw counters recorded as "hud.{}" metrics when the chain passed.
inline constexpr std::array<std::string_view, 5> kDrawMetrics = {"elems_max", "waypoints_max", "scoreboard_rows_max",
                                                                 "obituaries", "killcam_frames"};

// What the chain's steps share: the look driver, the install, the report's notes, the spawn clock.
struct Chain {
  control::ControlSession& session;
  control::LookDriver& look;
  std::filesystem::path install;
  std::vector<std::string>& notes;
  SpeakerStart speaker;
  double spawned_at = 0;
};

// One row of the chain: a step's name and its runner, which records the step.
struct ChainRow {
  std::string_view name;
  std::function<util::Result<void>(Chain&)> run;
};
// The rows in the order the chain runs them, the pauses and cvar snapshots among them.
std::vector<ChainRow> chain_rows();

// The stage function.
util::Result<StageReport> stage(const StageCtx& ctx);

// The chain from the key record to the helicopter step, its voice speaker from `speaker`: the first
// failure's text.
util::Result<void> run_chain(control::ControlSession& session, const std::filesystem::path& install,
                             std::vector<std::string>& notes, SpeakerStart speaker);

// While the look mode is untried, once the player is alive and out of the killcam: a quarter turn by the mouse
// (which finds out whether the client takes mouse motion) and one back to where the player looked, so that the
// mouse-look rule judges the client rather than where the bots happened to stand.
util::Result<void> look_round(control::ControlSession& session, control::LookDriver& look);

// After the cheats block: a match the view never turned in through the mouse fails; else the note of how
// it turned and the helicopter step, the chain's last.
util::Result<void> mouse_look_rule(control::ControlSession& session, const control::LookDriver& look,
                                   std::vector<std::string>& notes);

// "set bot_idle 1", the four crosshair steps (the driver's crosshair flag set after the first), and
// "set bot_idle 0" whatever they did.
util::Result<void> crosshair_steps(control::ControlSession& session, control::LookDriver& look);

// The cheats block: sv_cheats forced to 1, the crosshair group, then cg_crosshairEnemyColor 1, "god" and
// sv_cheats put back.
util::Result<void> cheats_block(control::ControlSession& session, control::LookDriver& look);

// The keys of the later cvars reply that the earlier lacks or holds differently ("ok" and "id" left out).
std::vector<std::string> changed_cvars(const control::Json& before, const control::Json& after);
// "cvars the voice steps changed: [...]" with the names quoted.
std::string changed_cvars_note(const std::vector<std::string>& names);

// The run summary built from what control::write_run answered.
control::Json run_summary(const control::Json& run);
// The recorded steps, the render record and twenty rules on the HUD's counters.
util::Result<void> check_run_summary(const control::Json& summary);

// The report's file list for a started client, from what is in the run folder.
std::vector<std::string> report_files(const std::filesystem::path& run_folder);

// What the stage learnt after its chain, and the report settled from it.
struct Outcome {
  util::Result<void> chain;
  util::Result<control::Json> run;  // the object control::write_run answered
  control::ExitOutcome exit;
};
void settle(StageReport& report, const Outcome& outcome, const std::filesystem::path& run_folder);

}  // namespace harness::client_hud
