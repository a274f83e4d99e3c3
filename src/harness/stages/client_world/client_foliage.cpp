/*
 * Runs one flythrough per entry of kRuns, captures the foliage in each, and compares the
 * shadows-on and shadows-off pictures. hold_and_capture waits for the wanted shadow state before
 * it takes the shot, and judge_run checks the record and the exit once the client has quit. Only
 * when the runs have passed are the two screenshots measured by measure_canopy and judged by
 * canopy_failures. The first failing run ends the stage.
 */
#include "harness/stages/client_world/client_foliage.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "harness/control/waits.h"
#include "harness/stages/client_world/world_steps.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/common/programs.h"

namespace harness::client_foliage {
namespace {

using namespace std::chrono_literals;
using control::Json;

// On the 0 to 255 scale of the mean that measure_canopy returns.
constexpr double kMinLuma = 30;
// A share from 0 to 1. The failure text in canopy_failures spells out "4%" itself, so the two have
// to change together.
constexpr double kMaxBlackShare = 0.04;

// The weights add up to 256, so the result runs from 0 to 65280, and dividing by 256 brings it
// back to 0 to 255.
std::uint32_t weighted(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return 77u * r + 150u * g + 29u * b; }

// The products in single precision, as the limits were set on them.
std::size_t scaled(std::uint32_t side, float fraction) {
  // Precision matters at the edge: 0.35f lies slightly below 0.35, yet 1080 times it rounds to 378
  // as a float, while the same product kept in double would floor to 377.
  return static_cast<std::size_t>(std::floor(static_cast<float>(side) * fraction));
}

}  // namespace

// 6399 is one below 25 * 256, so a grey of 24 (6144) is near-black and a grey of 25 (6400) is not.
bool near_black(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return weighted(r, g, b) <= 6399; }

// Measures the upper middle of the picture: at 1920x1080 columns 384 to 1535 and rows 0 to 377.
// Both pictures are indexed with the size of `on`, so they must be equally large; run checks this
// before the call.
CanopyMeasures measure_canopy(const client_models::Screenshot& on, const client_models::Screenshot& off) {
  const std::size_t left = scaled(on.width, 0.2f), right = scaled(on.width, 0.8f), bottom = scaled(on.height, 0.35f);
  std::size_t black_on = 0, black_off = 0, pixels = 0;
  std::uint64_t luma = 0;
  for (std::size_t row = 0; row < bottom; ++row) {
    for (std::size_t column = left; column < right; ++column) {
      const std::size_t at = (row * on.width + column) * 3;
      if (near_black(on.pixels[at], on.pixels[at + 1], on.pixels[at + 2])) ++black_on;
      if (near_black(off.pixels[at], off.pixels[at + 1], off.pixels[at + 2])) ++black_off;
      luma += weighted(off.pixels[at], off.pixels[at + 1], off.pixels[at + 2]) / 256;
      ++pixels;
    }
  }
  // A picture too small to hold a pixel of the region divides by 1 and yields zeros, which
  // canopy_failures then rejects for its luma.
  const double n = pixels == 0 ? 1.0 : static_cast<double>(pixels);
  return {static_cast<double>(black_on) / n, static_cast<double>(black_off) / n, static_cast<double>(luma) / n};
}

std::vector<std::string> canopy_failures(const CanopyMeasures& measures) {
  std::vector<std::string> failures;
  if (measures.luma_off < kMinLuma) {
    failures.push_back(
        fmt::format("the canopy without shadows has mean luma {:.1f}; the world is not drawn", measures.luma_off));
  }
  for (const auto& [label, share] : {std::pair{"on", measures.black_on}, std::pair{"off", measures.black_off}}) {
    // A share of exactly 0.04 passes. Both pictures are checked, so one call can return up to
    // three texts together with the luma one.
    if (share > kMaxBlackShare) {
      failures.push_back(fmt::format(
          "shadows {}: {:.1f}% of the canopy is near-black (at most 4%); shadow-only cards are in the camera draw", label,
          share * 100));
    }
  }
  return failures;
}

util::Result<Json> hold_and_capture(control::ControlSession& session, const FoliageRun& run) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + 60s;
  for (;;) {
    auto gfx = control::state(session, "gfx");
    if (!gfx) return gfx;
    const auto shadows = gfx->is_object() ? gfx->find("shadows") : gfx->end();
    // A missing section or member becomes null, which matches no wanted text, so the loop keeps
    // polling until the deadline.
    const Json observed = gfx->is_object() && shadows != gfx->end() ? *shadows : Json(nullptr);
    if (observed.is_string() && observed.get<std::string>() == run.wanted) break;
    // Tested after the comparison, so a state that arrives with the last reading is still
    // accepted.
    if (clock.now() > deadline) {
      return util::fail(fmt::format("shadows are {}, want {}", devctrl::protocol::to_text(observed), run.wanted));
    }
    if (auto paused = control::wait_frames(session, 500ms); !paused) return std::unexpected(std::move(paused.error()));
  }
  // Lets the client draw on for 2 s after the state is reported, before the picture is taken.
  if (auto paused = control::wait_frames(session, 2s); !paused) return std::unexpected(std::move(paused.error()));
  if (auto shot = control::capture(session, fmt::format("foliage-{}", run.label)); !shot) {
    return std::unexpected(std::move(shot.error()));
  }
  return control::write_run(session, control::kRunFile, {"client", "render"});
}

// Gives the first failure found, or nothing for a good run. The record comes first because the
// later checks dereference it, and the exit comes last, so a report error is named ahead of a bad
// exit code.
std::optional<std::string> judge_run(const util::Result<Json>& record, const control::ExitOutcome& exit) {
  if (!record) return record.error().message;
  const Json* client = record->is_object() && record->contains("client") ? &(*record)["client"] : nullptr;
  const Json health = client != nullptr && client->is_object() && client->contains("gpu_health") ? (*client)["gpu_health"]
                                                                                                 : Json(nullptr);
  if (auto errors = client_session::check_report_errors(health); !errors) return errors.error().message;
  if (auto render = client_session::check_render_report(*record); !render) return render.error().message;
  if (!exit.exited || exit.code != 0) {
    return fmt::format("the client did not exit successfully: {}", stages::exit_debug_text(exit));
  }
  return std::nullopt;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  auto opened = stages::client_preflight(ctx, kStageName);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (auto* report = std::get_if<StageReport>(&*opened)) return std::move(*report);
  const std::filesystem::path* client = &std::get<std::filesystem::path>(*opened);

  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  const auto fail = [&report](std::string reason) {
    report.status = Status::Failed;
    report.reason = std::move(reason);
    return report;
  };
  for (const FoliageRun& each : kRuns) {
    std::vector<std::string> args = {"--map", "mp_orchard", "--flythrough", "--fly-at", "60",
                                     "--duration", "30", "--size", "1920x1080"};
    for (const std::string_view word : each.extra) {
      // An empty word would otherwise reach the client as an argument of its own.
      if (!word.empty()) args.emplace_back(word);
    }
    auto session = control::launch_client(*client, *ctx.install, ctx.stage_dir / each.label, args);
    if (!session) return fail(std::move(session.error().message));
    const util::Result<Json> record = hold_and_capture(*session, each);
    // The client is quit even when the capture failed; judge_run then returns the capture's error.
    const control::ExitOutcome exit = control::quit(std::move(*session), 30s);
    if (auto failed = judge_run(record, exit)) return fail(std::move(*failed));
    report.files.push_back(fmt::format("{}/{}", each.label, control::kRunFile));
    report.files.push_back(fmt::format("{0}/foliage-{0}.png", each.label));
  }

  // These paths repeat the folder and file names built from the run labels, so renaming a label in
  // kRuns means changing them here.
  auto on = client_models::read_screenshot(ctx.stage_dir / "on" / "foliage-on.png");
  if (!on) return fail(std::move(on.error().message));
  auto off = client_models::read_screenshot(ctx.stage_dir / "off" / "foliage-off.png");
  if (!off) return fail(std::move(off.error().message));
  if (on->width != off->width || on->height != off->height) {
    return fail("foliage shadow-on and shadow-off screenshots differ in size");
  }
  const CanopyMeasures measures = measure_canopy(*on, *off);
  // Set before the verdict, so a report that fails on the canopy still carries the measured
  // numbers.
  report.metrics["canopy.black_on"] = measures.black_on;
  report.metrics["canopy.black_off"] = measures.black_off;
  report.metrics["canopy.luma_off"] = measures.luma_off;
  const std::vector<std::string> failures = canopy_failures(measures);
  if (!failures.empty()) return fail(fmt::format("{}", fmt::join(failures, "; ")));
  return report;
}

}  // namespace harness::client_foliage
