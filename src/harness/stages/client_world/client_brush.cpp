/*
 * Starts a listen-server client, joins the match through its menus and compares two numbers from
 * the client's run report: the brush models seen and the most drawn. check_brush_models does the
 * steps and the comparison and returns failure texts; run launches the session, then hands it with
 * those texts to world_steps::finish_run.
 */
#include "harness/stages/client_world/client_brush.h"

#include <utility>

#include <fmt/format.h>

#include "harness/control/waits.h"
#include "harness/stages/client_world/client_hardpoint.h"
#include "harness/stages/client_world/world_steps.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/json_lists.h"
#include "harness/stages/common/programs.h"

namespace harness::client_brush {
namespace {

using namespace std::chrono_literals;

}  // namespace

std::vector<std::string> check_brush_models(control::ControlSession& session, StageReport& report) {
  const auto failed = [](const util::Error& error) { return std::vector<std::string>{error.message}; };
  if (auto team = world_steps::team_menu(session, "team menu", "auto_assign"); !team) return failed(team.error());
  if (auto cls = world_steps::class_menu(session, "class menu", "Assault"); !cls) return failed(cls.error());
  auto seen = client_hardpoint::wait_report_count(session, "brush_models_seen", 0, 10s);
  if (!seen) return failed(seen.error());
  auto max = control::state_value(session, "report.brush_models_max");
  if (!max) return failed(max.error());
  const std::uint64_t drawn = stages::count_or_zero(&*max);
  report.metrics["brush_models_drawn"] = static_cast<double>(drawn);
  report.metrics["brush_models_seen"] = static_cast<double>(*seen);
  // Tested before the comparison, because with zero announced `drawn < *seen` cannot hold and the
  // run would pass without a single model.
  if (*seen == 0) return {"the server announced no script_brushmodel to draw"};
  // A larger maximum is accepted: 5 drawn against 4 announced passes, 3 against 4 fails.
  if (drawn < *seen) return {fmt::format("{} of the {} script_brushmodels the server announced were drawn", drawn, *seen)};
  return {};
}

util::Result<StageReport> run(const StageCtx& ctx) {
  auto opened = stages::client_preflight(ctx, kStageName);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (auto* report = std::get_if<StageReport>(&*opened)) return std::move(*report);
  // Points into `opened`, which therefore has to stay alive and unmoved until the launch below.
  const std::filesystem::path* client = &std::get<std::filesystem::path>(*opened);

  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  auto session = control::launch_client(
      *client, *ctx.install, ctx.stage_dir / "brush",
      {"--listen", "--map", "mp_freighter", "--bots", "1", "--no-autojoin", "--duration", "300"});
  if (!session) {
    report.status = Status::Failed;
    report.reason = std::move(session.error().message);
    return report;
  }
  std::vector<std::string> failures = check_brush_models(*session, report);
  // The session is moved away here, so whatever is read from the client has to be read before this
  // call.
  world_steps::finish_run(std::move(*session), report, std::move(failures), {"player", "report", "console"},
                          {"brush/state.json"});
  return report;
}

}  // namespace harness::client_brush
