/*
 * Takes the stage from preflight to verdict: it prepares a profile, launches the client, runs the
 * steps, has the record written, quits the client and then judges. A failed preflight or profile
 * comes back as an error, while a failed launch or anything after it becomes a Failed report. The
 * results of the steps and of the record are carried as values to judge, so one function weighs
 * them against the exit. The record needs a live session and must therefore come before the quit;
 * the files are listed and judged once the client has ended.
 */
#include "harness/stages/client_hud/client_gfx_stage.h"

#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "harness/stages/client_hud/client_gfx.h"
#include "harness/stages/client_hud/client_gfx_steps.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/common/json_lists.h"
#include "harness/stages/common/programs.h"
#include "platform/whole_file.h"

namespace harness::client_gfx {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kSuccessNote =
    "vsync, aspect, antialiasing, specular, depth of field, glow and shadows took the menu's values, in the menu "
    "and in a running match";

// Follows the names one level at a time and answers null at the first one that is missing: {"hud",
// "report"} on a record whose hud is {"live": true} gives null. The result is a copy, so it
// outlives the record.
nlohmann::json copied(const nlohmann::json& record, std::initializer_list<std::string_view> path) {
  const nlohmann::json* at = &record;
  for (const std::string_view name : path) {
    at = stages::member(*at, name);
    if (at == nullptr) return nullptr;
  }
  return *at;
}

}  // namespace

util::Result<nlohmann::json> finish_run(control::ControlSession& session) {
  // The gfx and cgame sections are asked for here but not copied into the document below. The
  // "report" section is renamed "net", and hud is taken one level deeper.
  auto record = control::write_run(session, control::kRunFile, {"client", "render", "report", "hud", "gfx", "cgame"});
  if (!record) return std::unexpected(std::move(record.error()));
  return nlohmann::json{{"steps", copied(*record, {"steps"})},
                        {"gpu_health", copied(*record, {"client", "gpu_health"})},
                        {"render", copied(*record, {"render"})},
                        {"net", copied(*record, {"report"})},
                        {"hud", copied(*record, {"hud", "report"})}};
}

util::Result<void> write_profile(const std::filesystem::path& stage_dir) {
  const std::filesystem::path folder = stage_dir / kProfileFolder;
  std::error_code error;
  // A folder that exists already is no error for this call, so only a real failure to create it
  // ends the stage.
  std::filesystem::create_directories(folder, error);
  if (error) return util::fail(fmt::format("{}: {}", folder.string(), error.message()));
  auto written = platform::replace_file(folder / "config_mp.cfg", kProfileConfig);
  if (!written) return util::fail(std::move(written.error()));
  return {};
}

std::vector<std::string> run_files(const std::filesystem::path& stage_dir) {
  std::vector<std::string> files;
  for (const std::string_view name : kRunFiles) {
    std::error_code error;
    // The overload with an error code keeps a missing file from throwing; such a name is just
    // skipped.
    if (std::filesystem::is_regular_file(stage_dir / name, error)) files.emplace_back(name);
  }
  return files;
}

void judge(StageReport& report, const std::filesystem::path& stage_dir, const util::Result<void>& steps,
           const util::Result<nlohmann::json>& document, const control::ExitOutcome& exit) {
  std::vector<std::string> failures;
  // Failures are gathered instead of returned, so one run names every check that failed.
  const auto keep = [&](const util::Result<void>& check) {
    if (!check) failures.push_back(check.error().message);
  };
  if (!steps) {
    failures.push_back(steps.error().message);
  } else if (!document) {
    failures.push_back(fmt::format("the run's report could not be read: {}", document.error().message));
  } else {
    keep(client_session::check_run_report(*document));
    keep(dynamic_light_check(stage_dir));
    keep(gamma_check(stage_dir));
    keep(distortion_check(stage_dir));
    keep(device_check(stage_dir, *document));
    // This check answers a pixel count on success, so it can't go through keep. Its note is added
    // even when another check has failed.
    if (const auto lit = laser_check(stage_dir); lit) {
      report.notes.push_back(fmt::format("a laser sight's post light brightened {} pixels where it struck", *lit));
    } else {
      failures.push_back(lit.error().message);
    }
  }
  // Failures come before the exit: a client that exited 3 after a failed check is reported by the
  // check alone.
  if (!failures.empty()) {
    report.status = Status::Failed;
    report.reason = fmt::format("{}", fmt::join(failures, "; "));
  } else if (exit.exited && exit.code == 0) {
    report.notes.emplace_back(kSuccessNote);
  } else if (exit.exited) {
    report.status = Status::Failed;
    report.reason = fmt::format("the client exited {}", exit.code);
  } else {
    report.status = Status::Failed;
    report.reason = "the client did not quit and was killed";
  }
}

util::Result<StageReport> run(const StageCtx& ctx) {
  auto opened = stages::client_preflight(ctx, kStageName);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // The preflight answers either a finished report, which ends the stage here, or the path of the
  // client. The pointer below points into opened, which has to stay alive until the launch.
  if (auto* report = std::get_if<StageReport>(&*opened)) return std::move(*report);
  const std::filesystem::path* client = &std::get<std::filesystem::path>(*opened);
  if (auto profile = write_profile(ctx.stage_dir); !profile) return std::unexpected(std::move(profile.error()));

  // The report starts as Passed, and judge changes the status only to Failed.
  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  auto session = control::launch_client(*client, *ctx.install, ctx.stage_dir, {"--bots", "3"});
  if (!session) {
    report.status = Status::Failed;
    report.reason = std::move(session.error().message);
    return report;
  }
  report.notes.push_back(fmt::format("channel {}", session->address()));
  const util::Result<void> steps = run_steps(*session, report.notes);
  // The record is written while the client still runs, whatever the steps came to.
  const util::Result<nlohmann::json> document = finish_run(*session);
  // The session is moved away here, so nothing after this line may use it.
  const control::ExitOutcome exit = control::quit(std::move(*session), 30s);
  report.files = run_files(ctx.stage_dir);
  judge(report, ctx.stage_dir, steps, document, exit);
  return report;
}

}  // namespace harness::client_gfx
