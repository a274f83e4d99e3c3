// The parsed command line of `orvik` (ClientOptions): owned by the entry, moved into the application start
// or lent to a self-test. It lives here, below every client module that reads it, because the window
// request is its display fields and the renderer settings it carries are the display's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace display {

enum class FullscreenKind : std::uint8_t { Windowed = 0, Borderless = 1, Exclusive = 2 };
enum class ShadowMode : std::uint8_t { Off = 0, Depth = 1, Color = 2 };

// The renderer's settings as the client starts them; refreshed from the display settings by the code that
// configures the renderer.
struct RenderSettings {
  bool fog = true;
  bool primary_lights = true;
  ShadowMode sun_shadows = ShadowMode::Depth;
  std::size_t dlight_limit = 4;
  float spot_start_radius = 36;
  float spot_end_radius = 196;
  float spot_inner_fraction = 0.7f;
  float spot_brightness = 14;
  std::size_t shadow_cookie_count = 24;
  std::size_t max_spot_shadows = 4;
  std::array<float, 2> lod_scale{1, 1};  // rigid, skinned
  std::array<float, 2> lod_bias{0, 0};
  bool operator==(const RenderSettings&) const = default;
};

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Position&) const = default;
};

struct ClientOptions {
  std::filesystem::path install = "VEXA";
  bool install_given = false;
  std::string map = "mp_ruins";
  std::string game;
  std::optional<Size> size = Size{1280, 720};
  FullscreenKind fullscreen = FullscreenKind::Windowed;
  std::optional<double> refresh;
  std::optional<std::size_t> monitor;  // 1 is the first monitor
  std::optional<Position> window_position;
  bool display_given = false;
  std::string present = "auto";
  std::string backend = "auto";
  bool no_bc = false;
  RenderSettings render;  // fog, primary lights and sun shadows come from the command line
  float fov = 65;
  bool fov_given = false;
  bool flythrough = false;
  float duration = 12;
  std::optional<float> fly_at;
  std::optional<std::filesystem::path> out;
  std::optional<std::size_t> model_count;
  bool video = false;
  bool screenshot = false;
  std::optional<std::filesystem::path> config_dir;
  bool harness_profile = false;
  bool audio_selftest = false;
  std::optional<std::size_t> viewmodel_tour;
  bool fx_selftest = false;
  bool input_selftest = false;
  bool listen = false;
  std::optional<std::string> gametype;
  std::optional<std::size_t> bots;
  std::optional<std::string> connect;
  std::string name = "player";
  bool name_given = false;
  bool no_sound = false;
  std::optional<std::filesystem::path> ui_tour;
  bool autojoin = true;
  std::optional<std::uint16_t> control_port;
  std::optional<std::filesystem::path> control_file;
  bool control_stdio = false;
  std::optional<std::string> fx_demo;
  bool autoplay = false;
  bool list_display_modes = false;
  std::vector<std::string> plus_commands;
};

}  // namespace display
