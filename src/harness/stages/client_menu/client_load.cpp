/*
 * Loads maps from the client's console and judges each by the longest frame gap during its load.
 * run picks the maps by zone size and gives each a few attempts, each in a fresh client with a
 * folder of its own. attempt_map walks the steps in order, from the main menu over the typed
 * command and the two menus to the spawn, with one deadline that starts just before the command.
 * fold_attempt gathers the outcomes in a MapAttempts, which finish_map turns into metrics and
 * perhaps a failure. A map that fails does not keep the next one from running.
 */
#include "harness/stages/client_menu/client_load.h"

#include <cmath>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/protocol.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/checks/world_checks.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/json_lists.h"
#include "harness/stages/server/asset_load.h"

namespace harness::client_load {
namespace {

using namespace std::chrono_literals;
using control::Json;

// Drops the reply of a wait and keeps its error, for steps that only need to know that the state
// was reached.
util::Result<void> held(util::Result<Json> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

}  // namespace

std::chrono::nanoseconds remaining_window(const control::ControlSession& session, std::chrono::nanoseconds load_start) {
  const std::chrono::nanoseconds elapsed = session.timing().clock->now() - load_start;
  // Never negative: 30 s after the start 60 s are left, 95 s after it none.
  return elapsed >= kLoadDeadline ? std::chrono::nanoseconds::zero() : kLoadDeadline - elapsed;
}

// Covers the typing only; whether the map loads shows in team_menu.
util::Result<void> map_at_the_console(control::ControlSession& session, std::string_view map) {
  return control::check_step(session, fmt::format("map {} at the console", map),
                             [&] { return control::console_command(session, fmt::format("map {}", map)); });
}

util::Result<void> team_menu(control::ControlSession& session, std::chrono::nanoseconds load_start) {
  return control::check_step(session, "team menu", [&]() -> util::Result<void> {
    // With the deadline already past this still asks once, with a window of zero, and fails with
    // the message below.
    if (auto opened = held(control::expect_within(session, Json{{"menu.open", Json{{"contains", "team_marinesopfor"}}}},
                                                  remaining_window(session, load_start),
                                                  "the team menu did not open after the load"));
        !opened) {
      return opened;
    }
    if (auto clicked = control::click_menu_item(session, "auto_assign"); !clicked) {
      return std::unexpected(std::move(clicked.error()));
    }
    // A fixed 30 s that the load deadline does not shorten, though the time spent here is taken
    // from what spawn has left.
    return held(control::expect_within(session, Json{{"menu.open", Json{{"contains", "changeclass"}}}}, 30s,
                                       "the class menu did not open after the team was picked"));
  });
}

util::Result<void> class_menu(control::ControlSession& session) {
  return control::check_step(session, "class menu", [&]() -> util::Result<void> {
    if (auto ran = control::wait_frames(session, 1s); !ran) return ran;
    // The spawn itself is the next step's to see.
    if (auto clicked = control::click_menu_item(session, "Assault"); !clicked) {
      return std::unexpected(std::move(clicked.error()));
    }
    return {};
  });
}

util::Result<Json> spawn(control::ControlSession& session, std::chrono::nanoseconds load_start, std::string_view map) {
  return control::check_step(session, "spawn", [&]() -> util::Result<Json> {
    // The third member holds once the client has finished measuring its load.
    const Json expectation{{"net.spawned", true},
                           {"player.alive", true},
                           {"client.load.max_frame_gap_ms", Json{{"exists", true}}}};
    // The same deadline as in team_menu, so a slow load leaves less time for the spawn.
    if (auto spawned = control::expect_within(session, expectation, remaining_window(session, load_start),
                                              "the player did not spawn");
        !spawned) {
      return spawned;
    }
    // The wait asked only for the gap; the stage needs the whole record, with its map and load
    // time.
    auto load = control::state_value(session, "client.load");
    if (!load) return load;
    // The record is that of the last load, so its map is compared: a spawn on another map must not
    // pass as this one. A record without a map is reported as null.
    const Json* loaded = stages::member(*load, "map");
    if (loaded != nullptr && loaded->is_string() && loaded->get_ref<const std::string&>() == map) return load;
    return util::fail(fmt::format("the client's last load was not of {}: {}", map,
                                  loaded == nullptr ? "null" : devctrl::protocol::to_text(*loaded)));
  });
}

std::vector<std::string> map_list(const std::vector<std::pair<std::filesystem::path, std::uintmax_t>>& zones) {
  // The first map is on the list even when no zone of it was found.
  std::vector<std::string> maps = {std::string(kFirstMap)};
  // No zone at all leaves the choice without a name.
  const MapChoice largest = largest_sized_map(zones, {});
  // With mp_ruins at 900 and mp_yard at 1200 both are loaded; with mp_yard at 800 the largest is
  // mp_ruins itself, which must not be loaded twice.
  if (!largest.name.empty() && largest.name != kFirstMap) maps.push_back(largest.name);
  return maps;
}

void fold_attempt(MapAttempts& map, std::string_view name, std::size_t attempt, const util::Result<Json>& load,
                  StageReport& report) {
  if (!load) {
    // Earlier measurements stay as they are; finish_map looks at last_error only if no attempt was
    // measured.
    map.last_error = load.error().message;
    return;
  }
  const Json* gap = stages::member(*load, "max_frame_gap_ms");
  const Json* took = stages::member(*load, "load_ms");
  // Both numbers must be there, or the attempt counts as an error and leaves the best values
  // alone.
  if (gap == nullptr || !gap->is_number() || took == nullptr || !took->is_number()) {
    map.last_error = "the client reported no load: " + devctrl::protocol::to_text(*load);
    return;
  }
  const double gap_ms = gap->get<double>();
  const double load_ms = took->get<double>();
  report.notes.push_back(fmt::format("{} attempt {}: loaded in {} ms, longest frame gap {} ms, slow frames {}", name, attempt,
                                     std::llround(load_ms), std::llround(gap_ms), stages::member_text(*load, "slow_gaps_ms")));
  // An equal gap keeps the earlier attempt.
  if (!map.measured || gap_ms < map.best_gap_ms) {
    map.best_gap_ms = gap_ms;
    map.best_load_ms = load_ms;
  }
  map.measured = true;
  // The limit itself passes: a gap of exactly 100 ms ends the attempts.
  if (gap_ms <= kGapLimitMs) map.done = true;
}

std::optional<std::string> finish_map(const MapAttempts& map, std::string_view name, StageReport& report) {
  if (!map.measured) return fmt::format("{}: {}", name, map.last_error);
  // A map over the limit gets its metrics too, so the report shows by how much it missed.
  report.metrics[fmt::format("{}.load_ms", name)] = map.best_load_ms;
  report.metrics[fmt::format("{}.max_frame_gap_ms", name)] = map.best_gap_ms;
  if (map.best_gap_ms > kGapLimitMs) {
    return fmt::format("{}: the window stalled {} ms during the load in every attempt (limit 100)", name,
                       std::llround(map.best_gap_ms));
  }
  return std::nullopt;
}

namespace {

// The step the graphics checks open with: the client's front end is up.
util::Result<void> main_menu(control::ControlSession& session) {
  // Has 90 s of its own: the load deadline starts only after this step.
  return control::check_step(session, "main menu", [&] {
    return held(control::expect_within(session, Json{{"menu.open", Json{{"contains", "main"}}}}, 90s,
                                       "the main menu did not open"));
  });
}

// One attempt in a fresh client: the client's load record of the map, or the attempt's error.
util::Result<Json> attempt_map(const std::filesystem::path& client, const std::filesystem::path& install,
                               const std::filesystem::path& folder, std::string_view map) {
  auto session = control::launch_client(client, install, folder, {"--bots", "3"});
  if (!session) return std::unexpected(std::move(session.error()));
  // Run on the spot, so that a failing step returns from the lambda only and the record is still
  // written and the client still ended below.
  const auto steps = [&]() -> util::Result<Json> {
    if (auto menu = main_menu(*session); !menu) return std::unexpected(menu.error());
    const auto load_start = session->timing().clock->now();
    if (auto typed = map_at_the_console(*session, map); !typed) return std::unexpected(typed.error());
    if (auto team = team_menu(*session, load_start); !team) return std::unexpected(team.error());
    if (auto picked = class_menu(*session); !picked) return std::unexpected(picked.error());
    return spawn(*session, load_start, map);
  }();
  // Must come before quit, which takes the session away.
  const auto written = control::write_run(*session, control::kRunFile, {"client", "net"});
  const control::ExitOutcome exit = control::quit(std::move(*session), 30s);
  // The first cause wins: a failed step is reported ahead of an unwritten record or a bad exit,
  // which may only follow from it.
  if (!steps) return steps;
  if (!written) return util::fail("the run's report could not be written: " + written.error().message);
  if (!exit.exited) return util::fail("the client did not quit and was killed");
  if (exit.code != 0) return util::fail(fmt::format("the client exited {}", exit.code));
  return steps;
}

std::vector<std::pair<std::filesystem::path, std::uintmax_t>> sized_zones(const std::filesystem::path& install) {
  std::vector<std::pair<std::filesystem::path, std::uintmax_t>> zones;
  auto files = asset_load::list_zones(install);
  // An empty list is enough to go on with, since map_list then answers the first map alone.
  if (!files) return zones;
  for (const std::filesystem::path& file : *files) {
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(file, error);
    // On an error file_size answers the largest possible value, which would make an unreadable
    // zone win the choice; 0 keeps it last.
    zones.emplace_back(file, error ? 0 : bytes);
  }
  return zones;
}

}  // namespace

util::Result<StageReport> run(const StageCtx& ctx) {
  auto preflight = stages::client_preflight(ctx, kStageName);
  if (!preflight) return std::unexpected(std::move(preflight.error()));
  // The preflight answers either a finished report, which ends the stage here, or the client's
  // path.
  if (auto* finished = std::get_if<StageReport>(&*preflight)) return std::move(*finished);
  const std::filesystem::path client = std::get<std::filesystem::path>(*preflight);

  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  std::vector<std::string> failures;
  for (const std::string& map : map_list(sized_zones(*ctx.install))) {
    MapAttempts attempts;
    for (std::size_t attempt = 0; attempt < kAttempts && !attempts.done; ++attempt) {
      const std::string folder = fmt::format("{}-{}", map, attempt);
      const util::Result<Json> load = attempt_map(client, *ctx.install, ctx.stage_dir / folder, map);
      std::error_code error;
      // Asked of the disk, because a client that failed to launch may have left no record, while
      // an attempt with a failed step usually has one worth listing.
      if (std::filesystem::exists(ctx.stage_dir / folder / control::kRunFile, error)) {
        report.files.push_back(fmt::format("{}/{}", folder, control::kRunFile));
      }
      fold_attempt(attempts, map, attempt, load, report);
    }
    if (auto failure = finish_map(attempts, map, report)) failures.push_back(std::move(*failure));
  }
  if (!failures.empty()) {
    report.status = Status::Failed;
    report.reason = fmt::format("{}", fmt::join(failures, "; "));
  }
  return report;
}

}  // namespace harness::client_load
