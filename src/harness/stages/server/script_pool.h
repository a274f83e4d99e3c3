// The script-pool stage: a headless server with bots plays many Search and Destroy rounds, then a team
// deathmatch over two maps, and after every level the stage reads how many script objects and values are
// alive in this thread's script pool. Per map the count must not creep above the first levels' peak, and
// almost nothing may outlive the server.
//
// The loop and the judging work on a LevelSource, so that tests drive them without a server; the stage
// builds the real one from the install.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "util/error.h"

namespace harness::script_pool {

// Script objects (arrays, objects) and script values alive in this thread's pool.
struct PoolLevel {
  std::uint32_t objects = 0;
  std::uint32_t values = 0;
  bool operator==(const PoolLevel&) const = default;
};
PoolLevel pool_level();

struct LevelRecord {
  std::string map;  // empty when the server had no map
  PoolLevel pool;
  bool operator==(const LevelRecord&) const = default;
};

struct Scenario {
  std::string_view label;
  std::uint64_t levels = 0;
  std::vector<std::string> words;  // the server's start-up words
};
std::span<const Scenario> scenarios();

inline constexpr std::uint32_t kFramesPerChunk = 30;
inline constexpr std::uint32_t kMaxChunks = 1200;
inline constexpr std::uint32_t kSurvivingValues = 100;

// What the loop reads of a running server.
class LevelSource {
 public:
  virtual ~LevelSource() = default;
  virtual void run_chunk() = 0;  // kFramesPerChunk frames
  virtual std::uint64_t level_loads() const = 0;
  // The first script runtime error's message, if any was recorded.
  virtual std::optional<std::string> first_error() const = 0;
  virtual std::string map_name() const = 0;
  virtual PoolLevel pool() const = 0;
};

struct LevelRun {
  std::vector<LevelRecord> records;
  std::optional<std::string> stop;  // why the loop stopped early
};

// Runs chunks until the map-start count passes `levels`, recording the pool sampled after the chunk
// before each level's end.
LevelRun play_levels(LevelSource& source, std::uint64_t levels);

// Records a failure: status Failed, the reason when there is none yet, and a note.
void record_failure(StageReport& report, std::string text);

// The metrics and notes of a scenario that ran to its end, and a failure for each map whose pool grew
// past its baseline.
void judge_levels(StageReport& report, std::string_view label, std::span<const LevelRecord> records);

// What is still alive once the server is gone: the metric, and a failure above kSurvivingValues values.
void judge_survivors(StageReport& report, std::string_view label, PoolLevel after);

// A running server of a scenario, or the error that stopped its creation or its bots.
using SourceFactory = std::function<std::expected<std::unique_ptr<LevelSource>, std::string>(const Scenario&)>;

// Every scenario in order; a server that cannot be made ends the stage at once with its error alone. The
// pool is read through `read_pool` once each server is gone.
StageReport play(std::span<const Scenario> list, const SourceFactory& make,
                 const std::function<PoolLevel()>& read_pool = pool_level);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::script_pool
