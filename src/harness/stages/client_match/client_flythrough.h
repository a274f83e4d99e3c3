// The client-flythrough stage: the client flies a map's tour by itself once per display mode of a fixed plan
// on the primary monitor, recording video and a screenshot, and each run is judged from what it left in its
// folder: its report, its frame samples (turned into frames.csv and the report's series), the recording's
// accounting and the screenshot's camera pose. Also the monitor records of the environment, which other stages
// share.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/report/client_json.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "harness/stages/common/lines.h"
#include "harness/stages/common/programs.h"
#include "platform/env.h"
#include "util/error.h"

namespace harness::client_flythrough {

// The text helpers that began here, under their old names.
using stages::csv_numbers;
using stages::line_numbers;
using stages::LineCursor;

// A display mode and a monitor as the client's display probe reports them.
struct DisplayMode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t refresh_mhz = 0;  // millihertz
};

struct Monitor {
  std::string name;
  bool primary = false;
  DisplayMode native;
  std::vector<DisplayMode> modes;
};

// {"width": w, "height": h, "refresh_mhz": r}
nlohmann::json mode_json(const DisplayMode& mode);
// One object a monitor, in order: "name", "primary", "native" and "modes" (every mode, in order).
nlohmann::json monitors_json(std::span<const Monitor> monitors);

inline constexpr std::string_view kName = "client-flythrough";
inline constexpr std::uint64_t kDefaultSeconds = 12;
inline constexpr std::uint64_t kDefaultGraceSeconds = 120;

// A whole-seconds setting: the variable's text, trimmed, as an unsigned decimal (a leading "+" allowed);
// unset, empty or anything else gives the default.
std::uint64_t setting_seconds(const platform::Environment& env, std::string_view variable, std::uint64_t fallback);

enum class Fullscreen : std::uint8_t { Windowed, Borderless, Exclusive };
std::string_view fullscreen_word(Fullscreen kind);

// One planned run: its slug names its folder and its report entries.
struct FlythroughMode {
  std::string slug;
  std::string map;
  std::string present;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t refresh_mhz = 0;
  Fullscreen fullscreen = Fullscreen::Windowed;
  bool operator==(const FlythroughMode&) const = default;
};

// The monitor the runs use: the first marked primary, else the first; none without monitors.
const harness::Monitor* choose_monitor(const DisplayModes& listing);
// The runs for that monitor, in plan order.
std::vector<FlythroughMode> plan_runs(const harness::Monitor& monitor);

// The refresh in hertz as the client's --refresh takes it: 60000 mHz is "60", 59940 mHz "59.94".
std::string refresh_text(std::uint32_t refresh_mhz);
// The client's words for one run.
std::vector<std::string> run_args(const FlythroughMode& mode, const std::filesystem::path& install,
                                  const std::filesystem::path& stage_dir, std::uint64_t seconds);

// Nothing when the screenshot's pose agrees with its map, its console line, the stock angle and field of
// view ranges and the pose table (`pose_table`: the text of frames.pose.csv, `timed_frames` its expected
// row count); else the first disagreement.
std::optional<std::string> check_pose(const PoseJson& pose, std::string_view map, std::string_view pose_table,
                                      std::uint64_t timed_frames);

// Adds the recording's note and metrics (named "{slug}.video_{key}") to the report and gives every way in
// which the recording did not keep pace with a flythrough of `seconds`, in check order.
std::vector<std::string> check_video(const VideoJson& video, const FlythroughMode& mode, std::uint64_t seconds,
                                     StageReport& report);

// The verdict of one run that exited by itself: nothing when it passed, else its failures joined by "; ". Its
// frame samples become frames.csv in `folder` and series in the report; metrics, notes and files are added
// under its slug. Only the file system's faults (frames.raw.csv unreadable, frames.csv not writable, the raw
// file not deletable) are errors, which end the stage.
util::Result<std::optional<std::string>> check_run(const std::filesystem::path& folder, const FlythroughMode& mode,
                                                  std::uint64_t seconds, const platform::ExitStatus& exit,
                                                  StageReport& report);

// What the stage runs the client with: the display listing, and one logged run.
struct FlythroughClient {
  std::function<util::Result<stages::ProgramRun>()> list_modes;
  stages::LoggedRunner run;
};

struct FlythroughSettings {
  std::uint64_t seconds = kDefaultSeconds;
  std::uint64_t grace_seconds = kDefaultGraceSeconds;
};

// The stage after its program and install checks: the listing, the plan, every run and the verdict.
util::Result<StageReport> run_flythroughs(const FlythroughClient& client, const std::filesystem::path& program,
                                          const std::filesystem::path& install, const std::filesystem::path& stage_dir,
                                          const FlythroughSettings& settings);

// The stage function.
util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::client_flythrough
