/*
 * Starts the client once per fixed camera viewpoint, takes a screenshot and measures the
 * brightness around chosen screen points: the void points must be nearly black and one wall point
 * must be lit. `run` does the preflight and hands the client to `run_viewpoints`, which gets each
 * picture from `shoot` and passes it to `judge_shot`. A run that yields no picture ends the stage
 * at once, while brightness failures are collected over the viewpoints and reported together.
 */
#include "harness/stages/client_menu/client_clear.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "harness/control/session.h"
#include "harness/stages/common/client_run.h"

namespace harness::client_clear {
namespace {

// Positions run from -1 to 1, with x to the right and y upwards, so these lie in the lower left of
// the picture. They fit only the camera position, field of view and picture size set in
// `client_args`; changing one of those moves the points off their regions.
constexpr std::array<Probe, 3> kRuinsVoids = {Probe{-0.25F, -0.82F}, Probe{-0.28F, -0.92F}, Probe{-0.01F, -0.76F}};
constexpr std::array<Probe, 2> kYardVoids = {Probe{-0.62F, -0.73F}, Probe{-0.81F, -0.89F}};
// The last probe of each entry is the counter-check: an entirely black picture would satisfy the
// void probes, so one point has to be bright.
constexpr std::array<Viewpoint, 2> kViewpoints = {
    Viewpoint{"mp_ruins", "120", kRuinsVoids, Probe{0.6F, 0.3F}},
    Viewpoint{"mp_yard", "120", kYardVoids, Probe{-0.6F, -0.1F}},
};

// Half the side of a sampled block.
constexpr std::int64_t kBlockReach = 3;

// One viewpoint's run up to its screenshot: the picture, or the text that ends the stage.
util::Result<client_models::Screenshot> shoot(const std::filesystem::path& client, const std::filesystem::path& install,
                                              const std::filesystem::path& map_dir, const Viewpoint& view,
                                              const stages::LoggedRunner& run) {
  // The folder must exist before the run because the client's log is written into it. A folder
  // that is already there is not an error.
  std::error_code error;
  std::filesystem::create_directories(map_dir, error);
  if (error) return util::fail(error.message());
  auto ran = run(client, client_args(install, map_dir, view), map_dir / control::kClientLog, kClientLimit);
  // Three outcomes are told apart in order: an error means the run itself failed, an empty value
  // means the client was killed at the time limit, and only then is there an exit status to look
  // at.
  if (!ran) return std::unexpected(std::move(ran.error()));
  if (!*ran) return util::fail(fmt::format("client hung (killed after {} s)", kClientLimit.count()));
  if ((*ran)->code_word() != 0) {
    return util::fail(fmt::format("client exited with {} (see client.log)", control::exit_status_text(**ran)));
  }
  const std::filesystem::path file = map_dir / "screenshot.png";
  // A clean exit does not prove that a picture was written. If the check itself fails, it returns
  // false too and counts as no screenshot.
  if (!std::filesystem::exists(file, error)) return util::fail(std::string(client_models::kNoScreenshot));
  return client_models::read_screenshot(file);
}

}  // namespace

std::span<const Viewpoint> viewpoints() { return kViewpoints; }

// Averages a 7 by 7 block around the point, so a single odd pixel cannot decide the result. Pixels
// outside the picture are left out of both the sum and the count.
std::array<double, 3> mean_rgb(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels, float x,
                               float y) {
  // Maps -1..1 to 0..width: x = -0.25 at width 1920 gives 1920 * 0.375 = column 720. At x = 1 the
  // centre is 1920, one past the last column, and only columns 1917 to 1919 are sampled.
  const auto cx = static_cast<std::int64_t>(static_cast<float>(width) * ((x + 1.0F) * 0.5F));
  // Rows count downwards while y points up, hence the subtraction: y = -0.82 at height 1080 gives
  // 1080 * 0.91, cut to row 982.
  const auto cy = static_cast<std::int64_t>(static_cast<float>(height) * ((1.0F - y) * 0.5F));
  std::array<double, 3> sum{};
  std::uint64_t used = 0;
  for (std::int64_t row = cy - kBlockReach; row <= cy + kBlockReach; ++row) {
    if (row < 0 || row >= static_cast<std::int64_t>(height)) continue;
    for (std::int64_t col = cx - kBlockReach; col <= cx + kBlockReach; ++col) {
      if (col < 0 || col >= static_cast<std::int64_t>(width)) continue;
      // Three bytes per pixel, rows stored one after another without padding.
      const std::size_t at = 3 * (static_cast<std::size_t>(row) * width + static_cast<std::size_t>(col));
      // Guards the third byte of the pixel, in case the buffer is shorter than the width and
      // height promise.
      if (at + 2 >= pixels.size()) continue;
      for (std::size_t channel = 0; channel < 3; ++channel) sum[channel] += pixels[at + channel];
      ++used;
    }
  }
  // With no pixel sampled the result is black instead of NaN. NaN would fail neither comparison in
  // `judge_shot`, whereas black falls below a positive wall minimum.
  const double divisor = used == 0 ? 1.0 : static_cast<double>(used);
  return {sum[0] / divisor, sum[1] / divisor, sum[2] / divisor};
}

// The weights add up to 256, so a grey keeps its value, (100, 100, 100) giving 100, and the result
// stays within 0 to 255. Pure red gives 77 * 255 / 256, about 76.7.
double luma(const std::array<double, 3>& rgb) { return (77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2]) / 256; }

std::vector<std::string> client_args(const std::filesystem::path& install, const std::filesystem::path& map_dir,
                                     const Viewpoint& view) {
  return {"--install",  install.string(), "--config-dir", (map_dir / "config").string(),
          "--harness-profile", "--map", std::string(view.map), "--flythrough",
          "--fly-at",   std::string(view.fly_at), "--fov", "80",
          "--duration", "4", "--screenshot", "--no-sound",
          "--size",     "1920x1080", "--out", map_dir.string()};
}

std::vector<std::string> judge_shot(const Viewpoint& view, const client_models::Screenshot& shot, StageReport& report) {
  std::vector<std::string> failures;
  for (std::size_t i = 0; i < view.voids.size(); ++i) {
    const Probe& probe = view.voids[i];
    const auto rgb = mean_rgb(shot.width, shot.height, shot.pixels, probe.x, probe.y);
    const double value = luma(rgb);
    // Metric and note are written before the limit is tested, so a passing run leaves its
    // measurements too, under keys such as "mp_ruins.void0.luma".
    report.metrics[fmt::format("{}.void{}.luma", view.map, i)] = value;
    report.notes.push_back(fmt::format("{} void probe {} at ({:.2f}, {:.2f}): rgb ({:.0f}, {:.0f}, {:.0f})", view.map, i,
                                       probe.x, probe.y, rgb[0], rgb[1], rgb[2]));
    // A value exactly at the limit passes. The 40 in the message is plain text and does not follow
    // the constant; the same holds for the 60 in the wall message.
    if (value > kMaxVoidLuma) {
      failures.push_back(fmt::format(
          "{} probe {} in the undrawn region is ({:.0f}, {:.0f}, {:.0f}), luma {:.0f} (stock leaves it black, at most 40)",
          view.map, i, rgb[0], rgb[1], rgb[2], value));
    }
  }
  const auto wall = mean_rgb(shot.width, shot.height, shot.pixels, view.wall.x, view.wall.y);
  const double wall_luma = luma(wall);
  report.metrics[fmt::format("{}.drawn.luma", view.map)] = wall_luma;
  if (wall_luma < kMinWallLuma) {
    failures.push_back(fmt::format("{} probe on the wall is ({:.0f}, {:.0f}, {:.0f}), luma {:.0f}: is the world drawn? (need 60)",
                                   view.map, wall[0], wall[1], wall[2], wall_luma));
  }
  return failures;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  auto opened = stages::client_preflight(ctx, kStageName, true);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // The preflight yields either a finished report, which ends the stage here, or the path of the
  // client to run.
  if (auto* report = std::get_if<StageReport>(&*opened)) return std::move(*report);
  return run_viewpoints(ctx, std::get<std::filesystem::path>(*opened), kViewpoints);
}

util::Result<StageReport> run_viewpoints(const StageCtx& ctx, const std::filesystem::path& client,
                                         std::span<const Viewpoint> views, const stages::LoggedRunner& run) {
  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  std::vector<std::string> failures;
  for (const Viewpoint& view : views) {
    const std::filesystem::path map_dir = ctx.stage_dir / view.map;
    auto shot = shoot(client, ctx.install.value_or(std::filesystem::path()), map_dir, view, run);
    // Without a picture there is nothing to judge, so later viewpoints are not started. Files,
    // notes and metrics of earlier ones stay in the report.
    if (!shot) return std::move(report).fail(fmt::format("{}: {}", view.map, shot.error().message));
    report.files.push_back(fmt::format("{}/screenshot.png", view.map));
    const std::vector<std::string> found = judge_shot(view, *shot, report);
    // A failed probe does not stop the loop, so the final reason can name the faults of several
    // maps.
    if (!found.empty()) failures.push_back(fmt::format("{}", fmt::join(found, "; ")));
  }
  if (!failures.empty()) return std::move(report).fail(fmt::format("{}", fmt::join(failures, "; ")));
  return report;
}

}  // namespace harness::client_clear
