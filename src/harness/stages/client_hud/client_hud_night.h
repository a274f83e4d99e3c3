// Two observations of the client-HUD stage made while the listen server's bots stand still: the night
// vision goggles (overlay, d-pad icon, the switch to the night channel on the first frame, their removal,
// and nightVisionDisableEffects), and a shell shock that the respawn must end. Both share one frame: bots
// idle, the player observed before and after, the impacts seen noted, bot play restored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/control/look.h"
#include "harness/control/screenshot.h"
#include "harness/control/session.h"

namespace harness::client_hud {

// Leaves night_vision_off.png, night_vision_still.png and night_vision.png in the session's folder.
util::Result<void> night_vision(control::ControlSession& session, std::vector<std::string>& notes,
                                std::string_view label, control::LookDriver& keys);
// With nightVisionDisableEffects 1 and the goggles on: no night vision and the naked channel.
util::Result<void> night_vision_effects_off(control::ControlSession& session);
util::Result<void> shock_ends_at_spawn(control::ControlSession& session, std::vector<std::string>& notes,
                                       std::string_view label, control::LookDriver& keys);

// A capture's half-open pixel rectangle [x0, x1) x [y0, y1).
struct PixelRect {
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t x1 = 0;
  std::uint32_t y1 = 0;
};
// "{folder}/{name}.png" read through the screenshot reader, its text handed on as it is.
util::Result<client_models::Screenshot> load_capture(std::string_view name, const std::filesystem::path& folder);
// The mean integer luma of each row of the rectangle, top to bottom.
std::vector<double> row_luma_means(const client_models::Screenshot& capture, const PixelRect& rect);
// For every window of nine rows, how far its centre row's mean is from the window's mean.
std::vector<double> row_ripple(const std::vector<double>& means);
struct RippleLuma {
  double ripple = 0;
  double luma = 0;
};
RippleLuma region_ripple_luma(const client_models::Screenshot& capture, const PixelRect& rect);

// After the run summary's checks: the goggles' scanlines over each half of the screen and none over the
// minimap, from the three night vision captures in `folder`; nv.min_gain and nv.hud_rise are recorded. An
// earlier problem is handed on untouched.
std::optional<std::string> compare_night_vision(const util::Result<void>& earlier, const std::filesystem::path& folder,
                                                std::map<std::string, double, std::less<>>& metrics);
// The comparison itself, on the goggles-off, still and goggles-on captures already read.
std::optional<std::string> compare_night_captures(const client_models::Screenshot& off,
                                                  const client_models::Screenshot& still,
                                                  const client_models::Screenshot& on,
                                                  std::map<std::string, double, std::less<>>& metrics);

}  // namespace harness::client_hud
