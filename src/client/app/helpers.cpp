/*
 * Turns client state into what leaves the program: JSON for the run report, short texts for the
 * control channel and the last packets to a server. Most functions only format their arguments and
 * keep nothing between calls; gpu_health_json adds to the record it is given, leave_server changes
 * the connection and write_error_report writes a file. A missing dvar or monitor leads to a
 * fallback or an empty result, not to a failure.
 */
#include "client/app/helpers.h"

#include <cmath>

#include <fmt/format.h>

#include "net/session.h"
#include "platform/whole_file.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace app {
namespace {

constexpr float kDegrees = 57.29578f;  // 180/π as a float
constexpr int kLeavePackets = 3;

devctrl::Json number(float value) { return devctrl::json_number(value); }

}  // namespace

// A missing dvar and a text that does not parse both end in the fallback, so the caller cannot
// tell them apart.
std::int32_t cvar_int(const display::Dvars& dvars, std::string_view name, std::int32_t fallback) {
  const auto text = dvars.text(name);
  if (!text) return fallback;
  return util::parse_decimal<std::int32_t>(util::trim_unicode(*text)).value_or(fallback);
}

devctrl::Json pose_json(const Pose& pose) {
  // Adding 180 before fmod and taking it off afterwards centres the range on zero. fmod keeps the
  // sign of its input, hence the extra turn for negatives: -270 degrees becomes -90, then 270,
  // then 90. Exactly 180 comes out as -180.
  float yaw = std::fmod(pose.yaw * kDegrees + 180.0f, 360.0f);
  if (yaw < 0) yaw += 360.0f;
  yaw -= 180.0f;
  const float pitch = pose.pitch * -kDegrees;
  const auto& o = pose.origin;
  // Covers just the five numbers of the setviewpos line: a roll or field of view that is not
  // finite leaves the line in place.
  const bool line_finite = std::isfinite(o[0]) && std::isfinite(o[1]) && std::isfinite(o[2]) && std::isfinite(yaw) &&
                           std::isfinite(pitch);
  devctrl::Json json = {
      {"map", pose.map},
      {"frame", pose.frame},
      {"fly_at", pose.fly_at ? number(*pose.fly_at) : devctrl::Json(nullptr)},
      {"origin", {number(o[0]), number(o[1]), number(o[2])}},
      {"yaw", number(yaw)},
      {"pitch", number(pitch)},
      {"roll", number(pose.roll * kDegrees)},
      {"cg_fov", number(pose.cg_fov)},
      {"fov_x", number(pose.fov_x * kDegrees)},
      {"width", pose.width},
      {"height", pose.height},
      {"setviewpos", nullptr},
  };
  // The key already exists as null, so a reader finds `setviewpos` whichever way this goes.
  if (line_finite) json["setviewpos"] = fmt::format("setviewpos {:.2f} {:.2f} {:.2f} {:.2f} {:.2f}", o[0], o[1], o[2], yaw, pitch);
  return json;
}

devctrl::Json gpu_health_json(DeviceLossRecord& record, std::vector<std::string> new_errors) {
  // The record keeps these, so each later report repeats the earlier errors, and a call with no
  // new ones gives the same JSON again.
  record.errors.insert(record.errors.end(), std::make_move_iterator(new_errors.begin()), std::make_move_iterator(new_errors.end()));
  return {{"device_losses", record.losses}, {"errors", record.errors}};
}

std::optional<std::uint32_t> display_refresh_mhz(const display::WindowLibrary& library, const display::Window& window) {
  const auto monitor = window.current_monitor();
  if (!monitor) return std::nullopt;
  return library.monitor_info(*monitor).current_refresh_mhz;
}

std::string monitor_name(const display::WindowLibrary& library, const display::Window& window) {
  const auto monitor = window.current_monitor();
  if (!monitor) return "unknown";
  return library.monitor_info(*monitor).name;
}

std::expected<void, std::string> write_error_report(const std::filesystem::path& out, std::string_view error) {
  const devctrl::Json report = {{"status", "error"}, {"error", std::string(error)}};
  std::string text;
  // dump is the step that throws on bytes that are not UTF-8; building the JSON does not check
  // them.
  try {
    text = report.dump();
  } catch (const devctrl::Json::exception&) {
    // An error text that is not UTF-8 still makes a report.
    text = devctrl::Json{{"status", "error"}, {"error", util::lossy_utf8(error)}}.dump();
  }
  return platform::replace_file(out / "client.json", text);
}

void leave_server(net::ServerConnection& connection) {
  // Comes before the early return, so that a recording also ends when no connection was
  // established.
  net::client::finish_demo(connection.demo);
  auto* connected = std::get_if<net::connection::Connected>(&connection.state);
  if (connected == nullptr || !connected->session || !connection.socket) return;
  // Queued before the loop, since the packets sent there are what carry it.
  net::client::send_command(connection, "disconnect");
  for (int i = 0; i < kLeavePackets; ++i) net::session::send_client_packet(*connected->session, *connection.socket);
}

std::string single_player_error(std::string_view error) { return "cannot start Single Player: " + std::string(error); }

std::string watch_present_flag(bool has_frame_rate_display) { return has_frame_rate_display ? "1" : "0"; }

std::array<float, 3> film_sample(const display::Dvars& dvars) {
  // The film dvars are read over these starting values. The return puts brightness first, unlike
  // watch_film_tweak, which starts with contrast.
  FilmRecord prefilled;
  prefilled.contrast = 1.0f;
  prefilled.brightness = 0.0f;
  prefilled.desaturation = 0.5f;
  const FilmRecord film = read_film_dvars(dvars, prefilled);
  return {film.brightness, film.contrast, film.desaturation};
}

std::string watch_film_sample(const display::Dvars& dvars) {
  const std::array<float, 3> sample = film_sample(dvars);
  return fmt::format("{:.2f} {:.2f} {:.2f}", sample[0], sample[1], sample[2]);
}

std::string watch_pair(display::Position position) { return fmt::format("{} {}", position.x, position.y); }

std::string watch_level_fade(std::int32_t fade_ms, float start, std::optional<float> after_300ms) {
  // A fade that starts below half and reaches at least 0.99 after 300 ms gets the short form: 500,
  // 0.1 and 1.0 give "in 500". Otherwise the text carries the measurements, as in "500ms start
  // 0.10 after_300ms Some(0.5)".
  if (start < 0.5f && after_300ms && *after_300ms >= 0.99f) return fmt::format("in {}", fade_ms);
  const std::string after = after_300ms ? "Some(" + util::shortest_decimal(*after_300ms) + ")" : std::string("None");
  return fmt::format("{}ms start {:.2f} after_300ms {}", fade_ms, start, after);
}

std::string watch_outdoor(const ViewRecord& view) {
  // lround takes halves away from zero, so -2.5 becomes -3.
  return fmt::format("{} {} {} {}", view.outdoor ? 1 : 0, std::lround(view.outdoor_away_bias), std::lround(view.outdoor_down_bias),
                     std::lround(view.outdoor_feather));
}

std::string watch_film_tweak(const FilmRecord& film) {
  // The fourth number is `enabled`; `invert` is not part of this text.
  std::string text = fmt::format("{} {} {} {}", util::shortest_decimal(film.contrast), util::shortest_decimal(film.brightness),
                                 util::shortest_decimal(film.desaturation), film.enabled ? 1 : 0);
  for (const float value : film.light_tint) text += " " + util::shortest_decimal(value);
  for (const float value : film.dark_tint) text += " " + util::shortest_decimal(value);
  return text;
}

}  // namespace app

