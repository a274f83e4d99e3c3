// The client-session stage: three controlled runs of the real client (a direct listen server, the stock
// Start New Server menus, a domination listen server) and a plain launch line that joins a separately
// started orvik-server. A failed run does not stop the later ones; failures are joined in their order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/control/session.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "util/error.h"

namespace harness::client_session {

// What a finished run adds to the report once its client was told to quit: its control-run.json and the
// screenshots it left in the files, its snapshots metric, and its failures ("{run}: {text}").
void judge_run(StageReport& report, std::vector<std::string>& failures, std::string_view run,
               const std::filesystem::path& stage_dir, const util::Result<void>& steps,
               const util::Result<nlohmann::json>& document, const control::ExitOutcome& exit);

// The launch-line run's files (path, text) for its run folder, and the client's arguments after the control
// options for the server's address: the profile configuration and the "+exec" script both lie in the
// client's config folder, and the script is named by its file name alone, since the client refuses an exec
// name that could leave that folder.
std::vector<std::pair<std::filesystem::path, std::string>> launch_line_files(const std::filesystem::path& folder);
std::vector<std::string> launch_line_args(std::string_view address);

// The launch-line run's verdict from its client check and the server's "status" lines; nothing when the
// server lists the person.
std::optional<std::string> launch_line_problem(const util::Result<void>& check,
                                               const std::optional<std::vector<std::string>>& status);

// The stage function.
util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::client_session
