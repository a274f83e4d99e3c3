// The client-models stage and the helpers of the client model stages that other stages share: the
// screenshot reader every picture check uses (declared with the control client, whose HUD checks read
// their captures through it too), and the model showcase run twice from one camera, with nine players and
// with none, whose pictures must differ where the players stand.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/control/screenshot.h"
#include "harness/stage/stage.h"
#include "harness/stages/common/programs.h"
#include "util/error.h"

namespace harness::client_models {

// "s{i}" for every i from `first` to `last` inclusive, ascending; empty when first > last.
std::vector<std::string> series_labels(std::int64_t first, std::int64_t last);

// For each pixel index first <= i < end in turn, `judge` of the absolute difference of byte 3i + channel
// of the two RGB pictures; both must hold that byte.
std::vector<double> channel_diff(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t channel,
                                 std::size_t first, std::size_t end, const std::function<double(std::uint8_t)>& judge);

inline constexpr std::string_view kNoScreenshot = "client wrote no screenshot";
std::string no_screenshot_text();

inline constexpr std::string_view kName = "client-models";
inline constexpr std::uint32_t kShowcasePlayers = 9;
inline constexpr std::chrono::seconds kRunLimit{180};

// Nothing when the showcase's "jump" and "stance change" clips are exactly the expected sequences, else
// "the {set} player played [..], not [..]" for the first set that differs.
std::optional<std::string> check_clips(const nlohmann::json& client_report);

// The share of pixels of the top 55% of the rows (width * (height * 55 / 100) of them) whose largest
// channel difference exceeds 32. Both pictures have the same size.
double changed_share(const Screenshot& players, const Screenshot& empty);

// The client's words for one showcase run of `model_count` players into `folder`.
std::vector<std::string> showcase_args(const std::filesystem::path& install, const std::filesystem::path& folder,
                                       std::uint32_t model_count);

// One showcase run through `run`: the path of the screenshot it wrote, or the failure text.
util::Result<std::filesystem::path> run_showcase(const stages::LoggedRunner& run, const std::filesystem::path& client,
                                                 const std::filesystem::path& install,
                                                 const std::filesystem::path& folder, std::uint32_t model_count);

// The stage after its program, install and display checks: both runs, the showcase section and the picture.
StageReport run_showcases(const stages::LoggedRunner& run, const std::filesystem::path& client,
                          const std::filesystem::path& install, const std::filesystem::path& stage_dir);

// The stage function.
util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::client_models
