// The run report "client.json" of a timed run, written after the frame statistics files: the display mode,
// the settings in force, the screenshot's camera, the video counters, GPU health, render failures and the
// statistics objects of the netplay, HUD, listen server and model showcase. The values are gathered into a
// `RunReport` (the caller ends the session and stops the listen server first, so a failed write still
// leaves both ended), turned into one JSON object whose keys sort in byte order, and written whole.
//
//   auto text = app::run_report_json(std::move(report)).dump(2);
//   if (auto written = app::write_run_report(folder, report_json); !written) the run fails with written.error()
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/app/pose_row.h"
#include "client/display/client_options.h"
#include "devctrl/protocol.h"

namespace app {

inline constexpr std::string_view kRunReportName = "client.json";
inline constexpr std::string_view kScreenshotName = "screenshot.png";

struct ModeJson {
  display::Size size;
  std::optional<std::uint32_t> refresh_mhz;  // none when the window library cannot tell
  display::FullscreenKind fullscreen = display::FullscreenKind::Windowed;
  display::FullscreenKind fullscreen_requested = display::FullscreenKind::Windowed;
  std::string present_mode;  // lower case: "autovsync", "fifo", "mailbox", …
};

// The camera kept when the run's screenshot was taken.
struct PoseJson {
  std::string map;
  std::uint64_t frame = 0;
  std::optional<float> fly_at;  // seconds
  PoseValues pose{};            // as a statistics pose: radians, the set field of view in degrees
  display::Size size;           // of the screenshot
};

// Failures of preparing materials (name → why) and of converting images into textures.
struct RenderFailures {
  std::map<std::string, std::string, std::less<>> materials;
  std::set<std::string, std::less<>> images;
};

struct RunReport {
  std::uint64_t frames = 0;  // frame samples recorded, the unwritten first included
  devctrl::Json gpu = nullptr;
  std::vector<std::string> device_losses;
  std::vector<std::string> gpu_errors;
  bool gpu_timestamps = false;
  devctrl::Json hud = nullptr;
  std::vector<std::string> late_builds;
  ModeJson mode;
  devctrl::Json net = nullptr;
  std::vector<std::string> notes;
  std::optional<PoseJson> pose;
  std::uint64_t precache_entries = 0;
  double precache_ms = 0;
  devctrl::Json render = nullptr;  // render_report's object
  bool screenshot_saved = false;
  devctrl::Json server = nullptr;
  display::RenderSettings settings;
  devctrl::Json showcase = nullptr;
  devctrl::Json video = nullptr;  // video_json's object, or null when no recording ran
  std::vector<std::uint64_t> surfaces_drawn;  // one count per frame
  double zone_load_ms = 0;
};

std::string_view fullscreen_word(display::FullscreenKind kind);
std::string_view shadow_word(display::ShadowMode mode);

devctrl::Json mode_json(const ModeJson& mode);
devctrl::Json pose_json(const PoseJson& pose);
// The recorder's summary (its own key order) with the report's sorted keys.
devctrl::Json video_json(const nlohmann::ordered_json& summary);
// The failures kept from earlier renderers, extended by the current one's (its entry wins for a material
// named in both).
devctrl::Json render_report(const RenderFailures& kept, const RenderFailures* current);

// The element at ⌊n/2⌋ of the sorted counts (the upper middle of an even count); none without counts.
std::optional<std::uint64_t> surfaces_median(std::vector<std::uint64_t> counts);

devctrl::Json run_report_json(RunReport report);

// client.json in `folder`, replacing an older report whole so that a reader never sees half of one.
std::expected<void, std::string> write_run_report(const std::filesystem::path& folder, const devctrl::Json& report);

}  // namespace app
