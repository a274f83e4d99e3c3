/*
 * Plays a table of scripted client runs one after the other, then checks a plain launch line
 * against a dedicated server. Each run goes through launch, steps, recording and quit in that
 * order, and its three results are judged together once the client is gone. One report and one
 * failure list pass through all the runs and are only appended to, so files and failures keep the
 * order of the runs. The status is settled at the end, from whether that list is empty.
 */
#include "harness/stages/client_hud/client_session_stage.h"

#include <array>
#include <fstream>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/protocol.h"
#include "harness/control/waits.h"
#include "harness/stages/client_match/client_dedicated.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/common/dedicated_server.h"
#include "harness/stages/common/json_lists.h"
#include "harness/stages/common/programs.h"

namespace harness::client_session {
namespace {

using namespace std::chrono_literals;
using control::Json;

constexpr std::string_view kLaunchLineFolder = "cmdline";
// The value must differ from the 75 on the launch line: if both were the same, nobody could tell
// whether "+set" had won over the profile.
constexpr std::string_view kProfileConfig = "seta cg_fov 65\n";
// The script leaves a cvar behind as its trace, so reading "ran" from it shows that the client
// executed the file.
constexpr std::string_view kExecFile = "set zz_cmdline_exec ran\n";
constexpr std::string_view kExecName = "cmdline.cfg";

// A row's name is also its run folder, its metric prefix and the prefix of its failures, and both
// run_shots and judge_run compare against it, so a rename has to reach them too. The table is a
// function-local static, which keeps the span from session_runs valid for the rest of the program.
const std::array<SessionRun, 3>& runs() {
  static const std::array<SessionRun, 3> kRuns = {{
      {"direct", {"--listen", "--bots", "3"}, direct_steps},
      {"menus", {"--bots", "3"}, menu_steps},
      {"objectives", {"--listen", "--gametype", "dom", "--bots", "3"}, objective_steps},
  }};
  return kRuns;
}

// The screenshots a run leaves beside its control-run.json, in the order they are listed.
std::vector<std::string_view> run_shots(std::string_view run) {
  // A name without a branch of its own falls through to the objectives list, so a new run needs a
  // branch here or its screenshots go unlisted.
  if (run == "direct") return {"direct.png", "direct_menu.png"};
  if (run == "menus") return {"menus.png"};
  return {"objectives.png"};
}

// When "net" or "snapshots" is missing or is not a number, the metric is left out altogether,
// which keeps "not measured" apart from a measured 0.
void snapshots_metric(StageReport& report, std::string_view run, const Json& document) {
  const Json* net = stages::member(document, "net");
  const Json* snapshots = net == nullptr ? nullptr : stages::member(*net, "snapshots");
  if (snapshots != nullptr && snapshots->is_number()) report.metrics[fmt::format("{}.snapshots", run)] = snapshots->get<double>();
}

std::optional<std::string> write_file(const std::filesystem::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing before the test flushes the buffer, so a write that fails only at the flush, as on a
  // full disk, is caught as well. A file that could not be opened fails the same test.
  out.close();
  if (!out) return fmt::format("{}: cannot write the file", file.string());
  return std::nullopt;
}

// The launch-line run; its failure text without the "command line: " in front.
std::optional<std::string> launch_line_run(StageReport& report, const std::filesystem::path& client,
                                           const std::filesystem::path& install, const std::filesystem::path& stage_dir) {
  const auto server_program = stages::server_binary();
  if (!server_program) return "orvik-server binary not found next to the harness";
  const std::filesystem::path folder = stage_dir / kLaunchLineFolder;
  std::error_code error;
  std::filesystem::create_directories(folder / "server", error);
  if (error) return error.message();
  // Both files have to be on disk before the client starts. The profile lies several folders deep,
  // hence the parent folders are created for each file.
  for (const auto& [file, text] : launch_line_files(folder)) {
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return error.message();
    if (auto failed = write_file(file, text)) return failed;
  }

  // The server goes first because the client's "+connect" argument needs the port it reports.
  auto server = stages::start_server({.program = *server_program,
                                      .install = install,
                                      .folder = folder / "server",
                                      .bot_count = 0,
                                      .log_file = folder / "server.log",
                                      .control_file = std::nullopt});
  if (!server) return server.error().message;
  const std::string address = fmt::format("127.0.0.1:{}", server->port);
  auto session = control::launch_client(client, install, folder, launch_line_args(address));
  if (!session) return session.error().message;  // dropping the server kills it
  // The server is asked for its status while the client is still connected, since after the quit
  // the player could be gone from the list. Both answers are held until the client has been told
  // to quit, so a failed check does not skip the quit.
  const util::Result<void> checked = check_command_line(*session);
  const auto status = stages::server_command(*server, "status", 10s);
  (void)control::quit(std::move(*session), 10s);
  // A problem returns before the two logs and the note are added, so those appear in the report
  // only for a launch line that passed.
  if (auto problem = launch_line_problem(checked, status)) return problem;
  (void)stages::stop_server(std::move(*server));
  report.files.push_back(fmt::format("{}/client.log", kLaunchLineFolder));
  report.files.push_back(fmt::format("{}/server.log", kLaunchLineFolder));
  report.notes.push_back(fmt::format(
      "+set cg_fov 75 +exec cmdline.cfg +name {} +connect {}: joined under that name, cg_fov 75 over the profile's 65, "
      "the file ran",
      kLaunchLineName, address));
  return std::nullopt;
}

}  // namespace

std::vector<std::pair<std::filesystem::path, std::string>> launch_line_files(const std::filesystem::path& folder) {
  const std::filesystem::path config = control::config_folder(folder);
  return {{config / "players" / "profiles" / "harness" / "config_mp.cfg", std::string(kProfileConfig)},
          {config / kExecName, std::string(kExecFile)}};
}

std::vector<std::string> launch_line_args(std::string_view address) {
  return {"+set", "cg_fov", "75", "+exec", std::string(kExecName), "+name", std::string(kLaunchLineName),
          "+connect", std::string(address)};
}

std::span<const SessionRun> session_runs() { return runs(); }

void judge_run(StageReport& report, std::vector<std::string>& failures, std::string_view run,
               const std::filesystem::path& stage_dir, const util::Result<void>& steps, const util::Result<Json>& document,
               const control::ExitOutcome& exit) {
  // The record is listed without looking for it on disk, whereas a screenshot is listed only if it
  // exists.
  report.files.push_back(fmt::format("{}/{}", run, control::kRunFile));
  for (const std::string_view shot : run_shots(run)) {
    std::error_code error;
    // The overload taking an error code does not throw: a path that cannot be examined counts as a
    // missing screenshot.
    if (std::filesystem::exists(stage_dir / run / shot, error)) report.files.push_back(fmt::format("{}/{}", run, shot));
  }
  // A failed step hides the report's own shortcomings, since a run cut short would often fail
  // those checks as a mere consequence. Its snapshots are still kept if the document was recorded:
  // a menus run that fails to spawn with 900 snapshots gives one failure and menus.snapshots =
  // 900.
  if (!steps) {
    if (document) snapshots_metric(report, run, *document);
    failures.push_back(fmt::format("{}: {}", run, steps.error().message));
  } else if (!document) {
    failures.push_back(fmt::format("{}: the run's report failed: {}", run, document.error().message));
  } else {
    if (auto judged = check_run_report(*document); !judged) {
      failures.push_back(fmt::format("{}: {}", run, judged.error().message));
    } else if (run == "objectives") {
      const Json* hud = stages::member(*document, "hud");
      // A missing "hud" or a missing "objective_marks" arrives here as a null pointer and fails
      // the run just as a count of zero does.
      if (!stages::is_positive_count(hud == nullptr ? nullptr : stages::member(*hud, "objective_marks"))) {
        failures.push_back("objectives: the minimap drew no objective marks");
      }
    }
    snapshots_metric(report, run, *document);
  }
  // The exit is judged whatever the steps and the report said, so one run can add two failures.
  // Code 0 alone is not enough: {false, 0} is a client that never exited and is reported as None.
  if (!exit.exited || exit.code != 0) {
    failures.push_back(fmt::format("{}: the client did not exit successfully: {}", run,
                                   stages::exit_debug_text(exit)));
  }
}

std::optional<std::string> launch_line_problem(const util::Result<void>& check,
                                               const std::optional<std::vector<std::string>>& status) {
  // The client's own check comes first because it names the cause: if "+connect" did not join, a
  // missing or empty status is only its result.
  if (!check) return check.error().message;
  if (!status) return "the server did not answer status";
  if (client_dedicated::status_lists_player(*status, kLaunchLineName)) return std::nullopt;
  std::vector<std::string> quoted;
  // Turning each line into JSON text quotes and escapes it, so leading blanks and line borders
  // stay visible in a failure that is a single line.
  for (const std::string& line : *status) quoted.push_back(devctrl::protocol::to_text(Json(line)));
  return fmt::format("the server does not list {} after +connect: [{}]", kLaunchLineName, fmt::join(quoted, ", "));
}

util::Result<StageReport> run(const StageCtx& ctx) {
  auto preflight = stages::client_preflight(ctx, kStageName);
  if (!preflight) return std::unexpected(std::move(preflight.error()));
  // The preflight may already have settled the stage, and its report is then returned untouched.
  // Otherwise the result is read as the path of the client program.
  if (auto* finished = std::get_if<StageReport>(&*preflight)) return std::move(*finished);
  const std::filesystem::path client = std::get<std::filesystem::path>(*preflight);

  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  std::vector<std::string> failures;
  for (const SessionRun& row : runs()) {
    // A run that does not launch adds its failure and skips judge_run, so it leaves neither files
    // nor metrics behind.
    auto session = control::launch_client(client, *ctx.install, ctx.stage_dir / row.name, row.args);
    if (!session) {
      failures.push_back(fmt::format("{}: {}", row.name, session.error().message));
      continue;
    }
    const util::Result<void> steps = row.steps(*session);
    // Recording needs the live session, so it comes before the quit, which takes the session over.
    // It happens even after failed steps, so that judge_run can still read the snapshots.
    const util::Result<Json> document = record_in_one_life(*session, control::kRunFile);
    const control::ExitOutcome exit = control::quit(std::move(*session), 30s);
    judge_run(report, failures, row.name, ctx.stage_dir, steps, document, exit);
  }
  if (auto problem = launch_line_run(report, client, *ctx.install, ctx.stage_dir)) {
    failures.push_back("command line: " + *problem);
  }
  // Added after the launch line has had its turn, which makes it the last note whether the stage
  // passes or fails.
  report.notes.emplace_back(kClosingNote);
  if (!failures.empty()) {
    report.status = Status::Failed;
    report.reason = fmt::format("{}", fmt::join(failures, "; "));
  }
  return report;
}

}  // namespace harness::client_session
