// The garage of mp_ruins as the client-garage stage sees it: the client's entities around the parked car's
// spot, their summary, the stage's JSON files, and the share of a picture region that an object changed.
// The position tests themselves are client_garage::model_at_spot and first_spot_model (checks/world_checks.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "harness/control/session.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "harness/stages/client_match/client_models.h"
#include "harness/stages/checks/world_checks.h"

namespace harness::client_garage {

inline constexpr std::string_view kCarModel = "vehicle_80s_sedan1_green_destructible_mp";
inline constexpr double kGarageRadius = 400;
inline constexpr double kCarRadius = 1;
// A channel that moved this much (of 255) counts its pixel as changed.
inline constexpr int kChangedChannel = 25;

// Fractions of a picture's width and height.
struct Region {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// A script model with the car's model name within 1 unit of the spot on each horizontal axis.
bool has_garage_car(const control::Json& list);

// Walks a list of entities, giving the garage's ones condensed to {"k", "m", "n", "o"}: script models within
// 400 units of the spot, and every "vehicle_" model wherever it stands.
class GarageCursor {
 public:
  explicit GarageCursor(const control::Json& list) : list_(list) {}
  std::optional<control::Json> next_garage_entity();

 private:
  const control::Json& list_;
  std::size_t at_ = 0;
};

// The summary of an entities section: "snapshot", "server_time", "count", "numbers", "car", "car_model" and
// "garage".
control::Json summary_of(const control::Json& entities);
// The same for the client's entities section now.
util::Result<control::Json> entity_summary(control::ControlSession& session);

inline constexpr Region kWholePicture{0, 0, 1, 1};
inline constexpr std::string_view kCapturesDifferInSize = "garage captures differ in size";

// The share of the region's pixels in which some channel differs by 25 or more between the two pictures, in
// one pass that allocates nothing; `size_text` when they differ in size. A region that covers no pixel
// changed nothing.
util::Result<double> changed_pixel_share(const client_models::Screenshot& first, const client_models::Screenshot& second,
                                         const Region& region, std::string_view size_text);
// The same over two picture files, decoded first; "garage captures differ in size" when they do.
util::Result<double> changed_pixel_share(const std::filesystem::path& first, const std::filesystem::path& second,
                                         const Region& region, std::string_view size_text = kCapturesDifferInSize);

inline constexpr std::string_view kStageName = "client-garage";
inline constexpr Region kCarRegion{0.0, 0.25, 0.2, 0.5};
inline constexpr Region kTyreRegion{0.29, 0.7, 0.35, 0.8};

// The watch's verdict: the first rule that fails, or nothing. `after` is the first snapshot built since the
// teleport.
std::optional<std::string> judge_watch(const control::Json& watch, std::uint64_t after);

// The live match from devmap to the three captures and their measures; metrics and the note go into the
// report. The first failure's text.
util::Result<void> check_garage(control::ControlSession& session, StageReport& report);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::client_garage
