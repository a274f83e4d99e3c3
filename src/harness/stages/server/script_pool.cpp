/*
 * Plays long matches on a headless server and fails when the live script objects or values creep
 * up from level to level, or when too many values remain once the server is gone. `run` supplies a
 * factory that builds one server per scenario, and `play` takes each through `play_levels`,
 * `judge_levels`, destruction and `judge_survivors`, in that order. All judging writes into one
 * report, where the first failure gives the reason. The pool belongs to the thread and not to a
 * server, so what one scenario leaves behind is still counted in the next.
 */
#include "harness/stages/server/script_pool.h"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "gsc/value.h"
#include "server/core/console.h"
#include "server/core/server.h"
#include "server/main/program_seams.h"

namespace harness::script_pool {
namespace {

constexpr std::string_view kName = "script-pool";
constexpr std::uint32_t kGrowthPercent = 15;
// Records 1, 2 and 3 of a map are its baseline; record 0 is its first level, which the start-up fills.
constexpr std::size_t kBaselineFirst = 1;
// Exclusive end, and also the most records a map can have without being checked: the first one
// compared is record 4, the map's fifth.
constexpr std::size_t kBaselineEnd = 4;

class ServerSource final : public LevelSource {
 public:
  explicit ServerSource(std::unique_ptr<server::Server> server) : server_(std::move(server)) {}
  void run_chunk() override { server::run_frames(*server_, kFramesPerChunk); }
  std::uint64_t level_loads() const override { return server_->level_loads; }
  std::optional<std::string> first_error() const override {
    if (server_->script_error_log.empty()) return std::nullopt;
    return server_->script_error_log.front().second;
  }
  std::string map_name() const override { return server_->map_name.value_or(""); }
  PoolLevel pool() const override { return pool_level(); }

 private:
  // Sole owner, so resetting the source in `play` destroys the server before the survivors are
  // counted.
  std::unique_ptr<server::Server> server_;
};

std::vector<std::string> words_of(std::initializer_list<std::string_view> words) { return {words.begin(), words.end()}; }

}  // namespace

PoolLevel pool_level() { return {.objects = gsc::value::live_containers(), .values = gsc::value::live_variables()}; }

// The list is a function-local static, so the span stays valid after the return. If the second
// scenario's two maps alternate, its 12 levels give each map 6 records: 1 to 3 form the baseline,
// 4 and 5 are checked.
std::span<const Scenario> scenarios() {
  static const std::vector<Scenario> list = {
      {.label = "sd",
       .levels = 32,
       .words = words_of({"+set", "net_port", "0", "+set", "g_gametype", "sd", "+set", "scr_sd_timelimit", "0.5", "+set",
                          "scr_sd_roundlimit", "0", "+set", "scr_sd_scorelimit", "0", "+set", "scr_sd_winlimit", "0",
                          "+set", "scr_sd_roundswitch", "0", "+map", "mp_ruins"})},
      {.label = "tdm",
       .levels = 12,
       .words = words_of({"+set", "net_port", "0", "+set", "g_gametype", "war", "+set", "scr_war_timelimit", "0.5", "+set",
                          "scr_war_scorelimit", "0", "+set", "sv_mapRotation",
                          "gametype war map mp_ruins gametype war map mp_yard", "+map", "mp_ruins"})},
  };
  return list;
}

// A level's end shows only as a rise in the map-start count, seen after the chunk in which it
// happened, when the pool may already hold the next level's values. `sample` therefore lags one
// chunk behind, and that older reading is recorded. With `levels` at 2 and a count starting at 1,
// the rises to 2 and 3 each add a record, and the loop returns at 3.
LevelRun play_levels(LevelSource& source, std::uint64_t levels) {
  LevelRun run;
  std::uint64_t starts = source.level_loads();
  LevelRecord sample;
  std::uint32_t chunks = 0;
  for (;;) {
    // Counts chunks in a row without a new map start. Without this cap a level that never ends
    // would keep the loop running forever.
    if (chunks >= kMaxChunks) {
      run.stop = fmt::format("level {} ran {} simulated seconds without ending", run.records.size(), kMaxChunks);
      return run;
    }
    source.run_chunk();
    // Comes before the count is compared, so a level whose last chunk logs an error is not
    // recorded.
    if (auto error = source.first_error()) {
      run.stop = fmt::format("after {} levels: {}", run.records.size(), *error);
      return run;
    }
    if (const std::uint64_t now = source.level_loads(); now == starts) {
      ++chunks;
    } else {
      starts = now;
      run.records.push_back(sample);
      chunks = 0;
      if (now > levels) return run;
    }
    sample = {.map = source.map_name(), .pool = source.pool()};
  }
}

void record_failure(StageReport& report, std::string text) {
  report.status = Status::Failed;
  // Copied, because the next line moves `text` into the notes. Later failures add a note but keep
  // the first reason.
  if (!report.reason) report.reason = text;
  report.notes.push_back(std::move(text));
}

void judge_levels(StageReport& report, std::string_view label, std::span<const LevelRecord> records) {
  report.metrics[fmt::format("{}.levels", label)] = static_cast<double>(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const LevelRecord& r = records[i];
    report.notes.push_back(fmt::format("{} level {} ({}): {} objects, {} values", label, i, r.map, r.pool.objects, r.pool.values));
  }
  // The keys view the strings inside `records`, so those must stay alive and unchanged during the
  // call.
  std::map<std::string_view, std::vector<PoolLevel>> by_map;  // byte order of the names
  for (const LevelRecord& r : records) by_map[r.map].push_back(r.pool);
  for (const auto& [map, levels] : by_map) {
    report.metrics[fmt::format("{}.{}.values_last", label, map)] = levels.back().values;
    if (levels.size() >= 2) report.metrics[fmt::format("{}.{}.values_first", label, map)] = levels[1].values;
    if (levels.size() <= kBaselineEnd) continue;
    // The two peaks are independent and may come from different levels: {100, 50} and {90, 200}
    // give 100 objects and 200 values.
    PoolLevel peak;
    for (std::size_t i = kBaselineFirst; i < kBaselineEnd; ++i) {
      peak.objects = std::max(peak.objects, levels[i].objects);
      peak.values = std::max(peak.values, levels[i].values);
    }
    // The product is widened to 64 bits, so a large 32-bit count times 15 cannot wrap. The
    // division rounds down: a peak of 10 allows 10 + 150 / 100 = 11.
    const std::uint64_t object_limit = peak.objects + std::uint64_t{peak.objects} * kGrowthPercent / 100;
    const std::uint64_t value_limit = peak.values + std::uint64_t{peak.values} * kGrowthPercent / 100;
    for (std::size_t i = kBaselineEnd; i < levels.size(); ++i) {
      if (levels[i].objects <= object_limit && levels[i].values <= value_limit) continue;
      // The printed range is half-open: "1..4" means levels 1, 2 and 3. `i` counts this map's
      // levels, not the scenario's.
      record_failure(report, fmt::format("{}: level {} ends with {} objects and {} values; levels {} peaked at {} and {}, "
                                         "and {}% over is {} and {}",
                                         fmt::format("{} on {}", label, map), i, levels[i].objects, levels[i].values,
                                         fmt::format("{}..{}", kBaselineFirst, kBaselineEnd), peak.objects, peak.values,
                                         kGrowthPercent, object_limit, value_limit));
      break;
    }
  }
}

void judge_survivors(StageReport& report, std::string_view label, PoolLevel after) {
  report.metrics[fmt::format("{}.pool_after_shutdown_values", label)] = after.values;
  // Only the values decide; the object count is just printed.
  if (after.values > kSurvivingValues) {
    record_failure(report, fmt::format("{}: {} objects and {} values outlive the server", label, after.objects, after.values));
  }
}

StageReport play(std::span<const Scenario> list, const SourceFactory& make, const std::function<PoolLevel()>& read_pool) {
  StageReport report = StageReport::make(std::string(kName), Status::Passed);
  for (const Scenario& scenario : list) {
    auto source = make(scenario);
    if (!source) return StageReport::failed(std::string(kName), std::move(source.error()));
    LevelRun run = play_levels(**source, scenario.levels);
    if (run.stop) {
      record_failure(report, fmt::format("{}: {}", scenario.label, *run.stop));
      source->reset();
      continue;
    }
    judge_levels(report, scenario.label, run.records);
    // Must come before the pool is read, or the live server's own values would count as survivors.
    // The arrow reaches the unique_ptr inside the expected, which then holds null.
    source->reset();
    judge_survivors(report, scenario.label, read_pool());
  }
  return report;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) {
    StageReport report = StageReport::make(std::string(kName), Status::Skipped);
    report.reason = "install not found";
    return report;
  }
  return play(scenarios(), [&](const Scenario& scenario) -> std::expected<std::unique_ptr<LevelSource>, std::string> {
    server::ServerConfig config = server::main::server_config(*ctx.install, scenario.words);
    config.data_folder = ctx.stage_dir;
    auto made = server::construct(std::move(config));
    if (!made) return std::unexpected(std::move(made.error()));
    // A returned value is the error text; on that path `made` goes out of scope and the new server
    // with it.
    if (auto error = server::exec_text(**made, "bots 12")) return std::unexpected(std::move(*error));
    return std::make_unique<ServerSource>(std::move(*made));
  });
}

}  // namespace harness::script_pool
