// The client-viewmodel stage: the client's headless view-model tour (`orvik --viewmodel-tour`) on three maps,
// one client process a map. The tour judges its own pictures and animations and explains a failure on its
// standard error; the stage only gathers the outcomes.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/stage/stage.h"
#include "harness/stages/common/programs.h"

namespace harness::client_viewmodel {

inline constexpr std::string_view kName = "client-viewmodel";
inline constexpr std::array<std::string_view, 3> kMaps = {"mp_yard", "mp_ruins", "mp_plaza"};
inline constexpr std::string_view kSpawnCount = "20";

// Runs the client with these words to its end.
using Runner = std::function<util::Result<stages::ProgramRun>(const std::vector<std::string>& args)>;

// The client's words for one map's tour.
std::vector<std::string> tour_args(const std::filesystem::path& install, std::string_view map,
                                   const std::filesystem::path& out);

// The three tours through `run`, their outcomes in one report.
util::Result<StageReport> run_tours(const Runner& run, const std::filesystem::path& install,
                                    const std::filesystem::path& stage_dir);

// The stage function.
util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::client_viewmodel
