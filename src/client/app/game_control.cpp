/*
 * Connects the control operations to a running netplay. The `NetplayControl` methods pass each
 * request on to the netplay functions, while `game_probes` gathers a snapshot of the game's state
 * for the probes. The kill-cam probes run the real camera functions on fixed sample positions and
 * print the result with the blur settings. For that the settings pass through a flat record whose
 * index order `killcam_record`, `killcam_settings` and `camera_probe_text` must all agree on.
 */
#include "client/app/game_control.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "client/hud/camera.h"
#include "client/netplay/control_ops.h"
#include "client/netplay/requests.h"

namespace app {
namespace {

using devctrl::Json;

// The aerial camera's sample is a plane over the target pitched straight down: the camera rises above both.
constexpr sim::Vec3 kAerialSample{90, 0, 0};
// How far the sample helicopter stands from the target along x; its height is taken from the
// settings.
constexpr float kHeliSampleReach = 1000;

// This order must match `blur_from`, and the probe text also picks its values by these positions.
std::array<float, 6> blur_values(const killcam::KillcamBlur& b) {
  return {b.near_start, b.near_end, b.far_start, b.far_distance, b.near_amount, b.far_amount};
}

// `first` is where the block of six begins, 0 for the helicopter and 6 for the airstrike; the five
// entries after it must exist too.
killcam::KillcamBlur blur_from(const netplay::KillcamRecord& r, std::size_t first) {
  return {.near_start = r[first],
          .near_end = r[first + 1],
          .far_start = r[first + 2],
          .far_distance = r[first + 3],
          .near_amount = r[first + 4],
          .far_amount = r[first + 5]};
}

// A 32-bit float with no decimals, as every number of the probe is printed.
std::string whole(float value) { return fmt::format("{:.0f}", value); }

}  // namespace

Json NetplayControl::query(std::string_view section) { return netplay::query(*netplay_, section); }

std::expected<Json, std::string> NetplayControl::watch(const Json& args) { return netplay::watch(*netplay_, args); }

void NetplayControl::set_fx_demo(std::optional<std::string> name) { netplay::set_fx_demo(*netplay_, std::move(name)); }

void NetplayControl::shellshock(std::int32_t ms) { netplay::shellshock(*netplay_, ms); }

void NetplayControl::show_subtitle(std::string_view text, std::int32_t ms) {
  netplay::show_subtitle(*netplay_, text, ms);
}

void NetplayControl::reset_bob_max() { netplay::reset_bob_max(*netplay_); }

// Striking needs the map services besides the netplay, which is why the class holds both.
std::expected<void, std::string> NetplayControl::strike_prop() { return netplay::strike_prop(*netplay_, *services_); }

host::GameProbes NetplayControl::probes() const { return game_probes(*netplay_, props_); }

host::GameProbes game_probes(const netplay::Netplay& netplay, const props::Props* props) {
  host::GameProbes probes;
  probes.gun = netplay.play.first_person;
  // The netplay holds its map's props by count only; whether the struck one moves is its body's.
  std::optional<std::uint32_t> struck_moving;
  // The index is checked against the present list before use. With no props, no strike or an index
  // past the end, the value stays empty, which differs from a 0 for a prop at rest.
  if (props != nullptr && props->last_struck && *props->last_struck < props->props.size()) {
    const auto& body = props->props[*props->last_struck].body;
    // A struck prop without a body counts as not moving, the same as one whose body is asleep.
    struck_moving = body && !body->asleep ? 1u : 0u;
  }
  probes.props = {.count = static_cast<std::uint32_t>(netplay.dynamic_props.size()),
                  .stopped = netplay.play.props_stopped,
                  .struck_moving = struck_moving};
  probes.eye_bob = netplay.play.eye_bob;
  // The sample is left empty when there is no fade to report, and the later volume is given only
  // when the fade's flag is 1.
  if (const auto fade = netplay::level_fade_probe(netplay)) {
    probes.level_fade = host::LevelFadeSample{
        .fade_ms = fade->fade_ms,
        .start_volume = fade->volume_now,
        .volume_after_300ms = fade->flag == 1 ? std::optional(fade->volume_after_300ms) : std::nullopt};
  }
  probes.heli_camera = camera_probe_text(netplay.play.settings.killcam, true);
  probes.air_camera = camera_probe_text(netplay.play.settings.killcam, false);
  return probes;
}

// Entries 0 to 5 hold the helicopter's blur, 6 to 11 the airstrike's, and 12 to 14 the
// helicopter's distance, field of view and height. A change here needs the same change in
// `killcam_settings`.
netplay::KillcamRecord killcam_record(const killcam::KillcamSettings& settings) {
  netplay::KillcamRecord record{};
  const auto heli = blur_values(settings.heli_dof);
  const auto air = blur_values(settings.airstrike_dof);
  std::copy(heli.begin(), heli.end(), record.begin());
  std::copy(air.begin(), air.end(), record.begin() + 6);
  record[12] = settings.heli_dist;
  record[13] = settings.heli_fov;
  record[14] = settings.heli_zdist;
  return record;
}

killcam::KillcamSettings killcam_settings(const netplay::KillcamRecord& record) {
  killcam::KillcamSettings settings;
  settings.heli_dof = blur_from(record, 0);
  settings.airstrike_dof = blur_from(record, 6);
  settings.heli_dist = record[12];
  settings.heli_fov = record[13];
  settings.heli_zdist = record[14];
  return settings;
}

// The record lacks some of the aerial camera's settings, so an aerial probe made this way uses
// their defaults.
std::string camera_probe_text(const netplay::KillcamRecord& record, bool helicopter) {
  return camera_probe_text(killcam_settings(record), helicopter);
}

std::string camera_probe_text(const killcam::KillcamSettings& settings, bool helicopter) {
  // Flattened so that one index, `s`, can choose either camera's six blur values in the shared
  // format call below.
  const netplay::KillcamRecord c = killcam_record(settings);
  std::string label;
  float r = 0;
  float v = 0;
  std::size_t s = 0;  // the first of the six printed settings
  if (helicopter) {
    const sim::Vec3 offset{kHeliSampleReach, 0, c[14]};
    const auto view = camera::heli_kill_cam(settings, {0, 0, 0}, offset);
    // The camera has an answer for every finite sample of this form; the label reads 0 0 where it has not.
    const sim::Vec3 at = view ? view->position : sim::Vec3{};
    label = whole(at[0]) + " " + whole(at[2]);
    // Without a view the plain length of the sample offset stands in for the camera's distance;
    // the helicopter's distance setting is added in both cases.
    r = (view ? view->distance : sim::length(offset)) + c[12];
    v = c[13];
    s = 0;
  } else {
    const camera::KillCamView view = camera::airstrike_kill_cam(settings, {0, 0, 0}, kAerialSample, {0, 0, 0});
    label = whole(view.position[2]);
    // The aerial reach is the camera's distance alone, with nothing from the record added.
    r = view.distance;
    v = view.fov;
    s = 6;
  }
  // The blur ranges are printed relative to the reach. With a reach of 1000 and blur values 10,
  // 200, 300 and 400, the text shows 10, 800, 1300 and 1700, followed by the two amounts. The
  // helicopter's label holds two numbers and the aerial one a single number, so the texts differ
  // in length.
  return fmt::format("{} {} {} {} {} {} {} {}", label, whole(v), whole(c[s]), whole(r - c[s + 1]), whole(r + c[s + 2]),
                     whole(r + c[s + 2] + c[s + 3]), whole(c[s + 4]), whole(c[s + 5]));
}

}  // namespace app
