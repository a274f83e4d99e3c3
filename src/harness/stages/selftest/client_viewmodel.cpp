/*
 * Tours the maps one after the other and folds the runs into a single report. `run` skips without
 * a client or an install; otherwise `run_tours` takes the maps in the order of `kMaps`. A run that
 * cannot start ends it with an error, and a missing GPU adapter ends it with a skip; other
 * failures are gathered, and the later maps still run.
 */
#include "harness/stages/selftest/client_viewmodel.h"

#include "harness/stages/common/support.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "util/utf8.h"

namespace harness::client_viewmodel {
namespace {

constexpr std::string_view kNoAdapter = "no suitable GPU adapter";

}  // namespace

std::vector<std::string> tour_args(const std::filesystem::path& install, std::string_view map,
                                   const std::filesystem::path& out) {
  return {"--install", install.string(), "--viewmodel-tour", std::string(kSpawnCount), "--map", std::string(map),
          "--out",     out.string()};
}

util::Result<StageReport> run_tours(const Runner& run, const std::filesystem::path& install,
                                    const std::filesystem::path& stage_dir) {
  StageReport report = StageReport::make(std::string(kName), Status::Passed);
  std::vector<std::string> problems;
  for (const std::string_view map : kMaps) {
    // A folder for each map keeps the files, which share one name, apart.
    auto ran = run(tour_args(install, map, stage_dir / map));
    if (!ran) return std::unexpected(std::move(ran.error()));
    std::string repaired;
    const std::string_view err = util::as_utf8(ran->err, repaired);
    // Without a GPU no map can be toured: the first one tells for all.
    if (ran->exit_code != 0 && err.find(kNoAdapter) != std::string_view::npos) return stages::skipped(kName, "no GPU adapter");
    report.files.push_back(fmt::format("{}/viewmodel.json", map));
    // Copied, since the view's text ends with this iteration. A silent failure still adds an empty
    // entry, so "no spawn points" and "" join to "no spawn points\n".
    if (ran->exit_code != 0) problems.emplace_back(util::trim_unicode(err));
  }
  if (!problems.empty()) {
    report.status = Status::Failed;
    report.reason = fmt::format("{}", fmt::join(problems, "\n"));
  }
  return report;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  const auto client = stages::client_binary();
  if (!client) return stages::skipped(kName, "orvik client binary not found next to the harness");
  if (!ctx.install) return stages::skipped(kName, "no install");
  const Runner runner = [&](const std::vector<std::string>& args) { return stages::run_to_end(*client, args); };
  return run_tours(runner, *ctx.install, ctx.stage_dir);
}

}  // namespace harness::client_viewmodel
