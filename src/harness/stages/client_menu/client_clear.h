// The client-clear stage: pixels that nothing draws must stay black. The client's renderer, like the stock
// game's, never clears its colour buffer outside a developer blink, so screen regions no world surface
// covers are black, not the fog colour. The client's flythrough is held at a fixed time of its path on two
// maps, saves a screenshot, and small blocks of it are sampled: undrawn regions (nearly black) and one wall
// (bright enough to prove the world was drawn). No control channel: each run is a plain child process.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "harness/stages/client_match/client_models.h"
#include "harness/stages/common/programs.h"

namespace harness::client_clear {

inline constexpr std::string_view kStageName = "client-clear";
inline constexpr std::chrono::seconds kClientLimit{240};
// An undrawn probe brighter than this shows a fill; a wall darker than this was not drawn.
inline constexpr double kMaxVoidLuma = 40;
inline constexpr double kMinWallLuma = 60;

// A point in normalised screen coordinates: x from -1 (left) to +1 (right), y from -1 (bottom) to +1 (top).
struct Probe {
  float x = 0;
  float y = 0;
};

struct Viewpoint {
  std::string_view map;
  std::string_view fly_at;
  std::span<const Probe> voids;
  Probe wall;
};

// The two viewpoints, in the order they are run.
std::span<const Viewpoint> viewpoints();

// The mean colour of the 7 x 7 block around the probe's pixel, over the pixels of the block inside the
// image (0, 0, 0 when none is).
std::array<double, 3> mean_rgb(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels, float x,
                               float y);

// (77 r + 150 g + 29 b) / 256.
double luma(const std::array<double, 3>& rgb);

// The client's words for one viewpoint.
std::vector<std::string> client_args(const std::filesystem::path& install, const std::filesystem::path& map_dir,
                                     const Viewpoint& view);

// Samples the viewpoint's screenshot into the report (a metric per probe, a note per undrawn probe) and
// answers the probe failures, in probe order, the wall last.
std::vector<std::string> judge_shot(const Viewpoint& view, const client_models::Screenshot& shot, StageReport& report);

// The stage function.
util::Result<StageReport> run(const StageCtx& ctx);

// The stage from the first client run on, with the client program found and the display probed.
util::Result<StageReport> run_viewpoints(const StageCtx& ctx, const std::filesystem::path& client,
                                         std::span<const Viewpoint> views,
                                         const stages::LoggedRunner& run = stages::logged_runner());

}  // namespace harness::client_clear
