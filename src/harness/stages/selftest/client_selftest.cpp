/*
 * Runs one of the client's headless self-tests and turns its outcome into a stage report. A stage
 * function goes through `run_stage`, which skips when the client or the install is absent, and
 * then `run_selftest`, which runs the client and lets the exit code set the status. After exit
 * code 0 the JSON on standard output becomes metrics, and for the effects stage `check_fx_metrics`
 * reads those back from the report and may turn it to Failed. The metrics must therefore be filled
 * in before the checks.
 */
#include "harness/stages/selftest/client_selftest.h"

#include "harness/stages/common/json_lists.h"
#include "harness/stages/common/support.h"

#include <cmath>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "util/decimal.h"
#include "util/utf8.h"

namespace harness::client_selftest {
namespace {

// An absent metric stays apart from 0, so a missing counter cannot satisfy a check for zero.
std::optional<double> metric(const StageReport& report, std::string_view name) {
  const auto it = report.metrics.find(name);
  if (it == report.metrics.end()) return std::nullopt;
  return it->second;
}

// A metric as the failure texts quote it: Some(5.0), Some(4.999), None.
std::string observed(std::optional<double> value) {
  if (!value) return "None";
  return fmt::format("Some({})", stages::debug_number(*value));
}

void fail(StageReport& report, std::string why) {
  report.status = Status::Failed;
  report.reason = std::move(why);
}

util::Result<StageReport> run_stage(const SelfTest& test, const StageCtx& ctx) {
  const auto client = stages::client_binary();
  if (!client) return stages::skipped(test.stage, "orvik client binary not found next to the harness");
  if (!ctx.install) return stages::skipped(test.stage, "no install");
  // The lambda holds `client` by reference, so the runner must not be kept beyond this call.
  const Runner runner = [&](const std::vector<std::string>& args) { return stages::run_to_end(*client, args); };
  return run_selftest(runner, test, *ctx.install, ctx.stage_dir);
}

}  // namespace

std::vector<std::string> selftest_args(const SelfTest& test, const std::filesystem::path& install,
                                       const std::filesystem::path& out) {
  return {"--install", install.string(), std::string(test.option), "--map", std::string(test.map), "--out",
          out.string()};
}

std::map<std::string, double, std::less<>> report_metrics(std::string_view out, std::string_view prefix) {
  std::map<std::string, double, std::less<>> metrics;
  // Strict: one document and white space only, so a log line ahead of it gives no metrics at all.
  const nlohmann::json document = nlohmann::json::parse(out, nullptr, false);
  // With exceptions off, a parse error gives a discarded value, which is no object either, so this
  // one test covers bad text and arrays alike.
  if (!document.is_object()) return metrics;
  for (const auto& [name, value] : document.items()) {
    // JSON booleans do not count as numbers. Prefix "fx." and member "tracers_in_flight" give
    // "fx.tracers_in_flight".
    if (value.is_number()) metrics.emplace(fmt::format("{}{}", prefix, name), value.get<double>());
  }
  return metrics;
}

void check_fx_metrics(StageReport& report) {
  // Every check runs; the reason ends up naming the last one that failed.
  const auto tracers = metric(report, "fx.tracers_in_flight");
  // An empty optional is unequal to any number, so a missing metric fails here too.
  if (tracers != 5.0) {
    fail(report, fmt::format("a burst of five tracer rounds should draw five beams, the report says {}",
                             observed(tracers)));
  }
  const auto unresolved = metric(report, "fx.unresolved_materials");
  if (unresolved != 0.0) {
    fail(report, fmt::format("every effect material should be defined in full, the report says {} are not (see "
                             "fx.json unresolved_material_names)",
                             observed(unresolved)));
  }
  for (const MetricRange& row : kBoltedRanges) {
    const std::string name = fmt::format("fx.{}", row.name);
    const auto value = metric(report, name);
    // The finite test is needed for rows without an upper limit, where infinity > infinity is
    // false; it also catches NaN, for which both comparisons are false. With minimum 3, 2.5 fails
    // and 1e308 passes.
    if (!value || !std::isfinite(*value) || *value < row.minimum || *value > row.maximum) {
      fail(report, fmt::format("{} must be in {}..={}, observed {}", name, util::shortest_double(row.minimum),
                               util::shortest_double(row.maximum), observed(value)));
    }
  }
  for (const ModelCounter& row : kModelCounters) {
    const auto value = metric(report, row.metric);
    const bool holds = value && (row.must_be_positive ? *value > 0 : *value == 0);
    if (!holds) {
      fail(report, fmt::format("{} must be {}, report says {} (see fx.json model names)", row.metric,
                               row.must_be_positive ? "positive" : "zero", observed(value)));
    }
  }
}

util::Result<StageReport> run_selftest(const Runner& run, const SelfTest& test, const std::filesystem::path& install,
                                       const std::filesystem::path& stage_dir) {
  auto ran = run(selftest_args(test, install, stage_dir));
  if (!ran) return std::unexpected(std::move(ran.error()));
  StageReport report = StageReport::make(std::string(test.stage), ran->exit_code == 0 ? Status::Passed : Status::Failed);
  report.exit_code = ran->exit_code;
  // Named before the exit code is looked at, so a failed run lists the file too.
  report.files.emplace_back(test.report_file);
  if (ran->exit_code != 0) {
    std::string repaired;
    // A silent failure gives an empty reason, not an absent one.
    report.reason = std::string(util::trim_unicode(util::as_utf8(ran->err, repaired)));
    return report;
  }
  report.metrics = report_metrics(ran->out, test.metric_prefix);
  if (test.stage == kFx.stage) check_fx_metrics(report);
  return report;
}

util::Result<StageReport> audio(const StageCtx& ctx) { return run_stage(kAudio, ctx); }
util::Result<StageReport> client_fx(const StageCtx& ctx) { return run_stage(kFx, ctx); }

}  // namespace harness::client_selftest
