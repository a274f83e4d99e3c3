/*
 * Checks from three sides that a helicopter called in by a bot reaches the player: the server's
 * counters, the client's HUD and report, and the picture itself. Once the client has launched,
 * play carries out the steps in a fixed order and stops at the first failure; if it gets through,
 * judge collects each miss from the readings. The two screenshots, one with vehicles and one
 * without, pass between them only as files in the run's folder. Both outcomes end in
 * world_steps::finish_run, which takes over the session.
 */
#include "harness/stages/client_world/client_heli.h"

#include <cmath>
#include <cstdlib>
#include <variant>

#include <fmt/format.h>

#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/client_match/client_models.h"
#include "harness/stages/client_world/client_garage.h"
#include "harness/stages/client_world/client_hardpoint.h"
#include "harness/stages/client_world/world_steps.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/json_lists.h"
#include "harness/stages/common/programs.h"
#include "harness/stages/common/support.h"

namespace harness::client_heli {
namespace {

using namespace std::chrono_literals;
using control::Json;

// The first three entries when the value is a list of at least three numbers.
std::optional<std::array<double, 3>> point(const Json* value) {
  // The size is checked before any indexing, and entries past the third are never looked at: [3,
  // 4, 0, "extra"] is a point, [0, 1] is not.
  if (value == nullptr || !value->is_array() || value->size() < 3) return std::nullopt;
  std::array<double, 3> p{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!(*value)[i].is_number()) return std::nullopt;
    p[i] = (*value)[i].get<double>();
  }
  return p;
}

}  // namespace

// A malformed origin gives no distance rather than 0, which would pass for a vehicle right at the
// player. From [0, 0, 0] to [3, 4, 0] the result is 5.
std::optional<double> distance(const Json& a, const Json& b) {
  const auto from = point(&a);
  const auto to = point(&b);
  if (!from || !to) return std::nullopt;
  return std::hypot((*to)[0] - (*from)[0], (*to)[1] - (*from)[1], (*to)[2] - (*from)[2]);
}

// An unreadable player origin, a missing list and a list without a usable vehicle all give none,
// so the polling caller treats the three alike and tries again.
std::optional<double> nearest_vehicle(const Json& origin, const Json& entities) {
  const auto from = point(&origin);
  const Json* list = stages::member(entities, "list");
  if (!from || list == nullptr || !list->is_array()) return std::nullopt;
  std::optional<double> nearest;
  for (const Json& entity : *list) {
    const Json* kind = stages::member(entity, "kind");
    // The type test has to come before get_ref, which throws on a value that is not a string.
    // Skipping other kinds also keeps the player's own entity from being the nearest.
    if (kind == nullptr || !kind->is_string() || kind->get_ref<const std::string&>() != "vehicle") continue;
    const Json* at = stages::member(entity, "origin");
    const auto away = at == nullptr ? std::nullopt : distance(origin, *at);
    // The first usable distance is taken as it is, later ones only when smaller: 3000 and then 500
    // leaves 500. A vehicle with an unreadable origin is passed over without ending the search.
    if (away && (!nearest || *away < *nearest)) nearest = away;
  }
  return nearest;
}

// Only a missing or distant vehicle is polled again; a failed state request ends the wait at once
// with its own error. The distance is taken from player.origin, so the camera's position itself is
// not measured.
util::Result<double> chase_camera_behind_the_helicopter_setup(control::ControlSession& session,
                                                              std::chrono::nanoseconds window) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + window;
  for (;;) {
    auto origin = control::state_value(session, "player.origin");
    if (!origin) return std::unexpected(std::move(origin.error()));
    auto entities = control::state(session, "entities");
    if (!entities) return std::unexpected(std::move(entities.error()));
    const std::optional<double> nearest = nearest_vehicle(*origin, *entities);
    // The limit itself is outside: 999.9 units ends the wait, 1000 does not.
    if (nearest && *nearest < kChaseDistance) return *nearest;
    // The time is checked after the reading, so even a window of zero gets one look, and the
    // failure describes the reading just taken rather than an earlier, closer one.
    if (clock.now() > deadline) {
      if (nearest) {
        return util::fail(fmt::format("the player stayed {:.0f} units from the nearest helicopter (want under {:.0f})", *nearest,
                                      kChaseDistance));
      }
      return util::fail("the snapshots carried no helicopter");
    }
    if (auto ran = control::wait_frames(session, 200ms); !ran) return std::unexpected(std::move(ran.error()));
  }
}

// An accepted console command does not prove that a helicopter came, so the step passes only when
// the server's own count reaches 1. A count already there passes without a pause.
util::Result<void> a_bot_calls_the_helicopter_in(control::ControlSession& session) {
  return control::check_step(session, "a bot calls the helicopter in (setup)", [&]() -> util::Result<void> {
    if (auto typed = control::console_command(session, "devhardpoint bot helicopter_mp"); !typed) return typed;
    auto reached = client_hardpoint::server_exec_until(session, "helicopters", 1, 120s);
    if (!reached) return std::unexpected(std::move(reached.error()));
    return {};
  });
}

util::Result<double> chase_camera_behind_the_helicopter(control::ControlSession& session) {
  return control::check_step(session, "chase camera behind the helicopter (setup)", [&]() -> util::Result<double> {
    if (auto typed = control::console_command(session, "devheli view human"); !typed) {
      return std::unexpected(std::move(typed.error()));
    }
    return chase_camera_behind_the_helicopter_setup(session, 10s);
  });
}

// Passes as soon as the console takes the command and waits for no frame, so a caller that wants a
// picture without vehicles must let the client run first.
util::Result<void> drawvehicles_off(control::ControlSession& session) {
  return control::check_step(session, "drawvehicles 0 at the console",
                             [&] { return control::console_command(session, "drawvehicles 0"); });
}

util::Result<void> radar_on(control::ControlSession& session) {
  return control::check_step(session, "radar on (setup)", [&]() -> util::Result<void> {
    if (auto typed = control::console_command(session, "devperk bot 0"); !typed) return typed;
    if (auto typed = control::console_command(session, "devradar human 1"); !typed) return typed;
    // Only gives the radar time to fill: what it drew is the stage's to judge.
    const Json filled{{"hud.report.radar_lines", Json{{"gt", 0}}},
                      {"hud.report.radar_pings", Json{{"gt", 0}}},
                      {"hud.report.radar_marks", Json{{"gt", 0}}}};
    // Running out the 15 s is not an error here: the step still passes, and counters left at 0
    // become misses in judge. Only a wait request that failed stops the run.
    const control::WaitOutcome outcome = control::wait(session, filled, 15s);
    if (const auto* error = std::get_if<util::Error>(&outcome)) return std::unexpected(*error);
    return {};
  });
}

namespace {

// The name serves both as the key in the HUD's report and as the metric's name; the miss is the
// text used when that counter reads 0.
struct HudCounter {
  std::string_view name;
  std::string_view miss;
};
constexpr HudCounter kHudCounters[] = {
    {"vehicles_max", "the HUD never knew of the helicopter"},
    {"radar_lines", "the minimap never drew the radar sweep"},
    {"radar_pings", "the radar sweep never caught an enemy"},
    {"radar_marks", "the minimap never marked an enemy the radar caught"},
};

}  // namespace

// Metrics are written before their values are judged, so a failed run still carries its numbers.
// The helicopters and heli_shots counts are recorded only and cause no miss.
std::vector<std::string> judge(const Readings& readings, const util::Result<double>& share, StageReport& report) {
  std::vector<std::string> misses;
  const std::uint64_t drawn = stages::count_or_zero(stages::member(readings.report, "vehicles_max_drawn"));
  report.metrics["helicopters"] = static_cast<double>(readings.helicopters);
  report.metrics["heli_shots"] = static_cast<double>(readings.heli_shots);
  report.metrics["vehicles_drawn"] = static_cast<double>(drawn);
  const Json* hud_report = stages::member(readings.hud, "report");
  for (const HudCounter& counter : kHudCounters) {
    // A HUD section without a report makes each counter 0, which yields the miss of every row in
    // table order.
    const std::uint64_t value = hud_report == nullptr ? 0 : stages::count_or_zero(stages::member(*hud_report, counter.name));
    report.metrics[std::string(counter.name)] = static_cast<double>(value);
    if (value == 0) misses.emplace_back(counter.miss);
  }
  if (drawn == 0) {
    misses.push_back(fmt::format("the client drew no vehicle (unloaded models: {})",
                                 stages::member_text(readings.report, "vehicles_unloaded")));
  }
  // A failed comparison, such as pictures of different sizes, adds its own text as the last miss
  // and leaves out the share's metric and note.
  if (!share) {
    misses.push_back(share.error().message);
    return misses;
  }
  report.metrics["changed_pixel_share"] = *share;
  report.notes.push_back(fmt::format("the helicopter changes {:.2f}% of the picture", *share * 100));
  // The share is a fraction while the texts show percent. Exactly 0.002 passes; 0.0019 is a miss,
  // shown as 0.190% against 0.2%.
  if (*share < kChangedShareLimit) {
    misses.push_back(fmt::format("the picture changed by only {:.3f}% without vehicles (need {:.1f}%): is the helicopter in "
                                 "view?",
                                 *share * 100, kChangedShareLimit * 100));
  }
  return misses;
}

namespace {

// The run's steps up to the readings; its single failure otherwise.
util::Result<Readings> play(control::ControlSession& session, StageReport& report) {
  // The client is launched with --no-autojoin, so the team and class have to be chosen before the
  // steps that need a player in the match.
  if (auto team = world_steps::team_menu(session, "team menu", "auto_assign"); !team) return std::unexpected(team.error());
  if (auto picked = world_steps::class_menu(session, "class menu", "Assault"); !picked) return std::unexpected(picked.error());
  if (auto called = a_bot_calls_the_helicopter_in(session); !called) return std::unexpected(called.error());
  if (auto ran = control::wait_frames(session, 2s); !ran) return std::unexpected(ran.error());
  auto chased = chase_camera_behind_the_helicopter(session);
  if (!chased) return std::unexpected(chased.error());
  report.notes.push_back(fmt::format("the chase camera held the player {:.0f} units from the helicopter", *chased));
  if (auto ran = control::wait_frames(session, 1s); !ran) return std::unexpected(ran.error());
  // This picture must be taken while vehicles are still drawn. The capture names matter too, since
  // run compares heli.png with bare.png.
  if (auto shot = control::capture(session, "heli"); !shot) return std::unexpected(shot.error());
  if (auto off = drawvehicles_off(session); !off) return std::unexpected(off.error());
  // Gives the command time to show. A capture taken too early could still hold the helicopter, and
  // the measured change would shrink.
  if (auto ran = control::wait_frames(session, 1s); !ran) return std::unexpected(ran.error());
  if (auto shot = control::capture(session, "bare"); !shot) return std::unexpected(shot.error());
  if (auto ran = control::wait_frames(session, 1s); !ran) return std::unexpected(ran.error());
  // The radar waits until both pictures exist, because the whole picture is compared and a minimap
  // filling up between them would count as change.
  if (auto radar = radar_on(session); !radar) return std::unexpected(radar.error());
  Readings readings;
  auto helicopters = client_hardpoint::server_exec(session, "helicopters");
  if (!helicopters) return std::unexpected(helicopters.error());
  readings.helicopters = *helicopters;
  auto shots = client_hardpoint::server_exec(session, "heli_shots");
  if (!shots) return std::unexpected(shots.error());
  readings.heli_shots = *shots;
  auto run_report = control::state(session, "report");
  if (!run_report) return std::unexpected(run_report.error());
  readings.report = std::move(*run_report);
  auto hud = control::state(session, "hud");
  if (!hud) return std::unexpected(hud.error());
  readings.hud = std::move(*hud);
  return readings;
}

}  // namespace

util::Result<StageReport> run(const StageCtx& ctx) {
  auto preflight = stages::client_preflight(ctx, kStageName);
  if (!preflight) return std::unexpected(std::move(preflight.error()));
  // The preflight can already hold a finished report, which is handed back without launching a
  // client.
  if (auto* finished = std::get_if<StageReport>(&*preflight)) return std::move(*finished);
  const std::filesystem::path client = std::get<std::filesystem::path>(*preflight);

  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  const std::filesystem::path folder = ctx.stage_dir / "heli";
  auto session = control::launch_client(client, *ctx.install, folder,
                                        {"--listen", "--bots", "3", "--no-autojoin", "--duration", "300"});
  // A failed launch is a failed report, not an error of the stage function, and there is no
  // session to give to finish_run.
  if (!session) {
    report.status = Status::Failed;
    report.reason = session.error().message;
    return report;
  }
  std::vector<std::string> failures;
  // Notes that play added before failing stay in the report. The comparison is skipped, as the
  // pictures may not have been taken.
  if (auto readings = play(*session, report); !readings) {
    failures.push_back(readings.error().message);
  } else {
    failures = judge(*readings,
                     client_garage::changed_pixel_share(folder / "heli.png", folder / "bare.png",
                                                        client_garage::kWholePicture, kScreenshotsDifferInSize),
                     report);
  }
  // The session is moved away here and must not be used afterwards.
  world_steps::finish_run(std::move(*session), report, std::move(failures), {"player", "hud", "report", "console"},
                          {"heli/state.json", "heli/heli.png", "heli/bare.png"});
  return report;
}

}  // namespace harness::client_heli
