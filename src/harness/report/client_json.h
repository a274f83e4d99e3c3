// The two documents orvik writes for the driver, read into records: the client's run report client.json
// (left in its --out folder at the end of a run) and the display-mode listing it prints for
// --list-display-modes --json. The client flythrough stage checks the first after every run and runs one
// flythrough per mode of the second.
//
// Both follow the stage report's reading rules: one JSON object, keys in any order, unknown keys (the client
// writes many more than are read here) skipped, a key given twice refused, required keys checked, and null
// only where the record allows it. Errors end with " at line {} column {}".
//
//   auto report = harness::ClientJson::from_json(text);
//   if (report && report->video && !report->video->last_slot) ...
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace harness {

// The window mode obtained: "windowed", "borderless" or "exclusive".
struct ModeJson {
  std::optional<std::string> fullscreen;
  bool operator==(const ModeJson&) const = default;
};

struct WorldJson {
  std::optional<double> surfaces_drawn_p50;  // median surfaces drawn per frame
  bool operator==(const WorldJson&) const = default;
};

// The camera pose of the client's screenshot; every key is required.
struct PoseJson {
  std::string map;
  std::uint64_t frame = 0;
  std::array<double, 3> origin{};
  double yaw = 0;
  double pitch = 0;
  double cg_fov = 0;
  double fov_x = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string setviewpos;
  bool operator==(const PoseJson&) const = default;
};

// The video capture summary; every key is required, the four slot keys may hold null.
struct VideoJson {
  std::string file;
  std::uint64_t frames = 0;
  std::uint64_t dropped = 0;
  std::uint32_t source_width = 0;
  std::uint32_t source_height = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 0;
  std::uint64_t ring_full = 0;
  std::uint64_t queue_full = 0;
  std::uint64_t map_failed = 0;
  std::uint64_t gpu_reset = 0;
  std::uint64_t pacing_missed = 0;
  std::optional<std::uint64_t> first_slot;
  std::optional<std::uint64_t> last_slot;
  std::optional<std::uint64_t> first_encoded_slot;
  std::optional<std::uint64_t> last_encoded_slot;
  std::uint64_t duration_ticks = 0;
  bool operator==(const VideoJson&) const = default;
};

// client.json; every key may be absent.
struct ClientJson {
  std::string status;
  std::optional<std::string> error;
  std::optional<VideoJson> video;
  std::optional<std::string> screenshot;
  std::optional<PoseJson> pose;
  std::optional<std::uint64_t> frames;
  std::optional<double> zone_load_ms;
  std::optional<WorldJson> world;
  std::optional<ModeJson> mode;
  nlohmann::json gpu_health;  // the device's health record as it stands; null when absent

  static util::Result<ClientJson> from_json(std::string_view text);
  bool operator==(const ClientJson&) const = default;
};

struct Mode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t refresh_mhz = 0;  // refresh rate in millihertz
  bool operator==(const Mode&) const = default;
};

struct Monitor {
  std::string name;
  bool primary = false;
  Mode native;
  std::vector<Mode> modes;
  bool operator==(const Monitor&) const = default;
};

// The display-mode listing. A native rate the client could not read (null) reads as 0.
struct DisplayModes {
  nlohmann::json gpu;  // null when absent
  std::vector<Monitor> monitors;
  std::vector<std::string> present_modes;

  static util::Result<DisplayModes> from_json(std::string_view text);
  bool operator==(const DisplayModes&) const = default;
};

}  // namespace harness
