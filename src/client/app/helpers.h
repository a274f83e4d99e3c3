// Helpers of the client application: a dvar read as an integer, the pieces of the run report (the camera
// pose, the GPU's health, the display) and the error report, leaving a server at the end of a run, the
// texts the control channel's watch requests answer with, and the trimming of number texts for menus.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/tweaks.h"
#include "client/display/dvars.h"
#include "client/display/window.h"
#include "devctrl/protocol.h"
#include "net/connection.h"

namespace app {

// Base 10 after trimming, at most one sign; anything else, or beyond 32 bits, gives the default.
std::int32_t cvar_int(const display::Dvars& dvars, std::string_view name, std::int32_t fallback);

struct Pose {
  std::string map;
  std::uint64_t frame = 0;
  std::optional<float> fly_at;
  std::array<float, 3> origin{};
  float yaw = 0;    // radians
  float pitch = 0;  // radians
  float roll = 0;   // radians
  float cg_fov = 0;  // degrees
  float fov_x = 0;   // radians
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// The `pose` member of client.json, angles in degrees (yaw in -180..180, pitch with the view's sign). A
// number that is not finite is written as null, and then so is the setviewpos line.
devctrl::Json pose_json(const Pose& pose);

// The run's device losses and the device errors collected so far.
struct DeviceLossRecord {
  std::vector<std::string> losses;  // one line a loss: the context, ": " and the reason; never cleared
  std::vector<std::string> errors;
  std::optional<std::chrono::nanoseconds> last_loss;  // clock reading of the previous loss
  std::uint32_t count = 0;                             // losses in the current run of losses
};
// Moves the errors taken from the GPU since the last call to the end of the record's list.
devctrl::Json gpu_health_json(DeviceLossRecord& record, std::vector<std::string> new_errors);

// The current display frequency of the window's monitor in millihertz, when it can be read.
std::optional<std::uint32_t> display_refresh_mhz(const display::WindowLibrary& library, const display::Window& window);
// The window's monitor's name; "unknown" for a window on no monitor.
std::string monitor_name(const display::WindowLibrary& library, const display::Window& window);

// client.json in the folder, on one line: {"error":text,"status":"error"}.
std::expected<void, std::string> write_error_report(const std::filesystem::path& out, std::string_view error);

// Ends a demo recording that runs and, on an established connection, queues "disconnect" and sends three
// packets at once so that the server hears of it even if one is lost. The game state takes its network
// statistics before it calls this; ending a session calls it too.
void leave_server(net::ServerConnection& connection);

std::string single_player_error(std::string_view error);

// Watch texts of the control channel.
std::string watch_present_flag(bool has_frame_rate_display);
// Brightness, contrast and desaturation of the film record (contrast 1, brightness 0, desaturation 0.5)
// through the film dvars.
std::array<float, 3> film_sample(const display::Dvars& dvars);
std::string watch_film_sample(const display::Dvars& dvars);
std::string watch_pair(display::Position position);
std::string watch_level_fade(std::int32_t fade_ms, float start, std::optional<float> after_300ms);
// The outdoor flag and its three values rounded to whole numbers.
std::string watch_outdoor(const ViewRecord& view);
// Contrast, brightness, desaturation, the enable flag, the light tint and the dark tint.
std::string watch_film_tweak(const FilmRecord& film);

}  // namespace app

