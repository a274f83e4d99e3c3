// The display and renderer switches of the client's dvars as one DisplaySettings record. Read whenever the
// client (re)configures its output: world start, device rebuild, map load, vid_restart. Never fails and
// never writes a dvar: a missing or unreadable dvar gives its row's fallback, numbers are held to fixed
// ranges, and fullbright, the depth-of-field bias and the depth-of-field tweak count only under sv_cheats.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "client/display/client_options.h"
#include "client/display/dvars.h"

namespace display {

struct DofTweak {
  float view_model_start = 2;
  float view_model_end = 8;
  float near_start = 10;
  float near_end = 60;
  float far_start = 1000;
  float far_end = 7000;
  float near_blur = 6;
  float far_blur = 1.8f;
  bool operator==(const DofTweak&) const = default;
};

struct DisplaySettings {
  bool fullscreen = false;
  bool vsync = false;
  std::optional<Size> mode;
  std::optional<double> refresh;  // hertz
  std::optional<std::size_t> monitor;
  std::optional<Position> position;
  std::optional<float> aspect;
  std::uint32_t aa_samples = 1;
  bool picmip_manual = false;  // the three below were chosen by hand
  std::size_t picmip = 0;
  std::size_t picmip_bump = 0;
  std::size_t picmip_spec = 0;
  std::uint16_t aniso_max = 1;
  std::uint16_t aniso_min = 1;
  std::uint8_t mip_mode = 0;
  bool fullbright = false;
  bool shadows_enabled = true;
  bool specular = true;
  bool dof_enabled = true;
  float dof_bias = 0.5f;
  std::optional<DofTweak> dof_tweak;
  bool glow_allowed = true;
  std::size_t dlight_limit = 4;
  bool shadow_cookies = false;
  std::size_t shadow_cookie_count = 24;
  bool spot_shadows_enabled = true;
  bool spot_light_shadows = true;
  std::size_t max_spot_shadows = 4;
  float spot_shadow_fade_time = 1;
  std::array<float, 2> lod_scale{1, 1};  // rigid, skinned
  std::array<float, 2> lod_bias{0, 0};
  float spot_start_radius = 36;
  float spot_end_radius = 196;
  float spot_inner_fraction = 0.7f;
  float spot_brightness = 14;
  bool draw_sun = true;
  bool distortion = true;
  bool z_feather = true;
  bool draw_water = true;
  std::uint8_t clear_mode = 1;
  std::array<float, 3> clear_color{};
  std::array<float, 3> clear_color2{};
  bool developer = false;
};

DisplaySettings read_settings(const Dvars& dvars);

// "WxH" with both sides unsigned 32-bit decimals (an optional "+"), split at the first "x"; the command
// line's --size and r_mode share it.
std::optional<Size> parse_size(std::string_view text);

}  // namespace display
