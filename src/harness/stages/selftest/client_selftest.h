// The `audio` and `client-fx` stages: the client's headless self-tests (`orvik --audio-selftest`, `orvik
// --fx-selftest`) run as a plain child process with no window and no control channel. The self-test prints
// its report as one JSON document on its standard output; its numbers become the stage's metrics, and the
// effects stage judges a fixed set of them.
//
//   const auto report = client_selftest::run_selftest(runner, client_selftest::kFx, install, stage_dir);
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "harness/stage/stage.h"
#include "harness/stages/common/programs.h"

namespace harness::client_selftest {

// One self-test as its stage runs it.
struct SelfTest {
  std::string_view stage;        // the stage's name
  std::string_view option;       // the client's self-test option
  std::string_view map;
  std::string_view report_file;  // what the self-test writes into --out
  std::string_view metric_prefix;
};

inline constexpr SelfTest kAudio{"audio", "--audio-selftest", "mp_junction", "audio.json", "audio."};
inline constexpr SelfTest kFx{"client-fx", "--fx-selftest", "mp_ruins", "fx.json", "fx."};

// A metric of the effects report that must lie in a closed range.
struct MetricRange {
  std::string_view name;  // without the "fx." prefix
  double minimum;
  double maximum;
};

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// The bolted-effect counters of the effects self-test and the ranges a sound run gives them.
inline constexpr std::array<MetricRange, 16> kBoltedRanges = {{
    {"bolted_events", 1, 1},
    {"bolted_tag_displacement", 3, kUnbounded},
    {"bolted_element_displacement", 3, kUnbounded},
    {"bolted_follow_error", 0, 1},
    {"bolted_unknown_tag_error", 1, 1},
    {"bolted_missile_tag_displacement", 3, kUnbounded},
    {"bolted_missile_follow_error", 0, 1},
    {"bolted_unposed_reported", 1, 1},
    {"bolted_reuse_new_number", 1, 1},
    {"bolted_reuse_events", 6, 6},
    {"bolted_reuse_killcam_ahead_events", 4, 4},
    {"bolted_reuse_killcam_behind_events", 0, 0},
    {"bolted_reuse_killcam_exit_events", 0, 0},
    {"bolted_reuse_resolved_frames", 1, kUnbounded},
    {"bolted_reuse_missing_tags", 0, 0},
    {"bolted_reuse_warnings", 0, 0},
}};

// A model counter of the effects report: exactly zero, or above zero.
struct ModelCounter {
  std::string_view metric;
  bool must_be_positive;
};

inline constexpr std::array<ModelCounter, 3> kModelCounters = {{
    {"fx.unresolved_models", false},
    {"fx.model_elements_drawn_max", true},
    {"fx.simulation_only_model_elements", true},
}};

// Runs the client with these words to its end.
using Runner = std::function<util::Result<stages::ProgramRun>(const std::vector<std::string>& args)>;

// The client's words for a self-test.
std::vector<std::string> selftest_args(const SelfTest& test, const std::filesystem::path& install,
                                       const std::filesystem::path& out);

// The top-level numbers of a standard output that is exactly one JSON object, as metrics named with the
// prefix; nothing for any other output.
std::map<std::string, double, std::less<>> report_metrics(std::string_view out, std::string_view prefix);

// The effects checks on a report's metrics, in order; each failure sets Failed and replaces the reason.
void check_fx_metrics(StageReport& report);

// One self-test through `run` turned into its stage report.
util::Result<StageReport> run_selftest(const Runner& run, const SelfTest& test, const std::filesystem::path& install,
                                       const std::filesystem::path& stage_dir);

// The stage functions.
util::Result<StageReport> audio(const StageCtx& ctx);
util::Result<StageReport> client_fx(const StageCtx& ctx);

}  // namespace harness::client_selftest
