/*
 * Turns the values gathered in a `RunReport` into one JSON object and writes it to disk as
 * indented text. Small converters each build one part (mode, pose, failures, median), and
 * `run_report_json` joins them with the objects that arrive already made. Values that were not
 * measured become null rather than being left out, so a reader finds the same top-level keys in
 * each report. Building touches no disk; only `write_run_report` can fail with an error value,
 * from serialising or from replacing the file.
 */
#include "client/app/run_report.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include <fmt/format.h>

#include "platform/whole_file.h"

namespace app {
namespace {

using devctrl::finite_or_null;
using devctrl::Json;

// An empty list gives `[]`, not null, because `out` starts as an array.
Json texts(std::vector<std::string> list) {
  Json out = Json::array();
  for (auto& text : list) out.push_back(std::move(text));
  return out;
}

// Rebuilds the value recursively, since the source type keeps insertion order at each level and
// `Json` sorts its keys. For example `{"b":1,"a":[2,3]}` becomes `{"a":[2,3],"b":1}`: object keys
// move, array order stays.
Json sorted(const nlohmann::ordered_json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, member] : value.items()) out[key] = sorted(member);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& member : value) out.push_back(sorted(member));
    return out;
  }
  if (value.is_number_float()) return devctrl::json_number(value.get<double>());
  // Must come before the signed test: `is_number_integer` is also true for unsigned numbers, and a
  // count above the signed 64-bit maximum would not fit `std::int64_t`.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_string()) return value.get<std::string>();
  // Null ends here, as does any kind not handled above, such as binary data.
  return nullptr;
}

}  // namespace

std::string_view fullscreen_word(display::FullscreenKind kind) {
  switch (kind) {
    case display::FullscreenKind::Windowed: return "windowed";
    case display::FullscreenKind::Borderless: return "borderless";
    case display::FullscreenKind::Exclusive: return "exclusive";
  }
  // Reached only by a value outside the named enumerators; with no `default` in the switch,
  // compilers can warn when a new kind is added without a word.
  return "windowed";
}

std::string_view shadow_word(display::ShadowMode mode) {
  switch (mode) {
    case display::ShadowMode::Depth: return "depth";
    case display::ShadowMode::Color: return "color";
    case display::ShadowMode::Off: return "off";
  }
  return "off";
}

Json mode_json(const ModeJson& mode) {
  return Json::object({{"width", mode.size.width},
                       {"height", mode.size.height},
                       {"refresh_mhz", mode.refresh_mhz ? Json(*mode.refresh_mhz) : Json(nullptr)},
                       {"fullscreen", std::string(fullscreen_word(mode.fullscreen))},
                       {"fullscreen_requested", std::string(fullscreen_word(mode.fullscreen_requested))},
                       {"present_mode", mode.present_mode}});
}

Json pose_json(const PoseJson& pose) {
  // The order of the pose is fixed: 0 to 2 origin, 3 yaw, 4 pitch, 5 roll, 6 `cg_fov`, 7 `fov_x`.
  // Entry 6 is already in degrees and is passed on unconverted, while the angles in radians go
  // through the `shown_` helpers.
  const PoseValues& p = pose.pose;
  // Yaw and pitch are computed once, so the separate fields and the `setviewpos` line are built
  // from the same numbers. The line rounds to two decimals: an origin of 1, 2.5, 3 starts it with
  // "setviewpos 1.00 2.50 3.00".
  const float yaw = shown_yaw_degrees(p[3]);
  const float pitch = shown_pitch_degrees(p[4]);
  return Json::object({{"map", pose.map},
                       {"frame", pose.frame},
                       {"fly_at", pose.fly_at ? finite_or_null(*pose.fly_at) : Json(nullptr)},
                       {"origin", Json::array({finite_or_null(p[0]), finite_or_null(p[1]), finite_or_null(p[2])})},
                       {"yaw", finite_or_null(yaw)},
                       {"pitch", finite_or_null(pitch)},
                       {"roll", finite_or_null(shown_degrees(p[5]))},
                       {"cg_fov", finite_or_null(p[6])},
                       {"fov_x", finite_or_null(shown_degrees(p[7]))},
                       {"width", pose.size.width},
                       {"height", pose.size.height},
                       {"setviewpos", fmt::format("setviewpos {:.2f} {:.2f} {:.2f} {:.2f} {:.2f}", p[0], p[1], p[2],
                                                  yaw, pitch)}});
}

Json video_json(const nlohmann::ordered_json& summary) { return sorted(summary); }

Json render_report(const RenderFailures& kept, const RenderFailures* current) {
  // Works on a copy, so `kept` can be merged again with a later renderer's failures. A null
  // `current` means the kept ones alone are reported.
  RenderFailures merged = kept;
  if (current != nullptr) {
    // `insert_or_assign` overwrites an older reason for the same material, whereas a plain
    // `insert` would keep it. Images carry no reason, so duplicates simply collapse in the set.
    for (const auto& [name, why] : current->materials) merged.materials.insert_or_assign(name, why);
    merged.images.insert(current->images.begin(), current->images.end());
  }
  Json materials = Json::object();
  for (auto& [name, why] : merged.materials) materials[name] = std::move(why);
  Json images = Json::array();
  for (const auto& name : merged.images) images.push_back(name);
  return Json::object({{"material_failures", std::move(materials)}, {"image_failures", std::move(images)}});
}

// Takes the counts by value because `nth_element` reorders them. For {5, 1, 9, 3} the middle index
// is 4 / 2 = 2, and the element that sorting would put there (1, 3, 5, 9) is 5. It avoids a full
// sort, and the early return keeps `*middle` from reading an empty range.
std::optional<std::uint64_t> surfaces_median(std::vector<std::uint64_t> counts) {
  if (counts.empty()) return std::nullopt;
  const auto middle = counts.begin() + static_cast<std::ptrdiff_t>(counts.size() / 2);
  std::nth_element(counts.begin(), middle, counts.end());
  return *middle;
}

// Owns its argument so that the larger parts can be moved out; each moved member is read just
// once. The order of the assignments does not affect the output, as the keys sort themselves.
Json run_report_json(RunReport report) {
  Json out = Json::object();
  out["frames"] = report.frames;
  out["gpu"] = std::move(report.gpu);
  out["gpu_health"] = Json::object({{"device_losses", texts(std::move(report.device_losses))},
                                    {"errors", texts(std::move(report.gpu_errors))}});
  out["gpu_timestamps"] = report.gpu_timestamps;
  out["hud"] = std::move(report.hud);
  out["late_builds"] = texts(std::move(report.late_builds));
  out["mode"] = mode_json(report.mode);
  out["net"] = std::move(report.net);
  out["notes"] = texts(std::move(report.notes));
  out["pose"] = report.pose ? pose_json(*report.pose) : Json(nullptr);
  out["precache"] = Json::object(
      {{"in_game_entries", report.precache_entries}, {"in_game_ms", devctrl::json_number(report.precache_ms)}});
  out["render"] = std::move(report.render);
  out["screenshot"] = report.screenshot_saved ? Json(std::string(kScreenshotName)) : Json(nullptr);
  out["server"] = std::move(report.server);
  out["settings"] = Json::object({{"fog", report.settings.fog},
                                  {"primary_lights", report.settings.primary_lights},
                                  {"shadows", std::string(shadow_word(report.settings.sun_shadows))}});
  out["showcase"] = std::move(report.showcase);
  // Constant here: a run that ended in an error gets its client.json from `write_error_report`,
  // with the status "error".
  out["status"] = "ok";
  out["video"] = std::move(report.video);
  const auto median = surfaces_median(std::move(report.surfaces_drawn));
  out["world"] = Json::object({{"surfaces_drawn_p50", median ? Json(*median) : Json(nullptr)}});
  out["zone_load_ms"] = devctrl::json_number(report.zone_load_ms);
  return out;
}

std::expected<void, std::string> write_run_report(const std::filesystem::path& folder, const Json& report) {
  std::string text;
  try {
    // `dump` throws when a string is not valid UTF-8, which texts such as error messages or paths
    // can cause. Catching it turns that into an error value before the file is touched.
    text = report.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  text.push_back('\n');
  return platform::replace_file(folder / kRunReportName, text);
}

}  // namespace app
