// The client-foliage stage: mp_orchard's foliage at one held flythrough pose, once with sun shadows and once
// without. Cards that only cast shadows must stay out of the camera's draw and the canopy must show no black
// cut-out silhouettes: the upper middle of both pictures is measured for near-black pixels, and the picture
// without shadows for its brightness.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/control/session.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "harness/stages/client_match/client_models.h"

namespace harness::client_foliage {

inline constexpr std::string_view kStageName = "client-foliage";

struct FoliageRun {
  std::string_view label;   // the run folder and the capture's suffix
  std::string_view wanted;  // gfx.shadows once the setting took
  std::array<std::string_view, 2> extra;  // empty words are left out
};
inline constexpr std::array kRuns = {
    FoliageRun{"on", "1", {"", ""}},
    FoliageRun{"off", "0", {"--shadows", "off"}},
};

// The canopy's measures over two pictures of one size.
struct CanopyMeasures {
  double black_on = 0;
  double black_off = 0;
  double luma_off = 0;
};
// Near-black: 77 R + 150 G + 29 B at most 6399 (a luma below 25).
bool near_black(std::uint8_t r, std::uint8_t g, std::uint8_t b);
CanopyMeasures measure_canopy(const client_models::Screenshot& on, const client_models::Screenshot& off);
// The limits' failure texts, the luma's first.
std::vector<std::string> canopy_failures(const CanopyMeasures& measures);

// One run's client from the shadows wait to the run record: the record written, or the first failure.
util::Result<control::Json> hold_and_capture(control::ControlSession& session, const FoliageRun& run);
// A run's verdict once its client was quit: the run's own failure, the graphics errors, the render report,
// the exit, in that order; nothing when it passed.
std::optional<std::string> judge_run(const util::Result<control::Json>& record, const control::ExitOutcome& exit);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::client_foliage
