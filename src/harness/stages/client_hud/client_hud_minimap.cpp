/*
 * Places two objectives at known offsets from the player through server commands, then polls the
 * HUD's report of what the minimap drew until it fits or 15 s have passed. objective_draws_problem
 * judges one reading without touching the session: it picks out the current and the active
 * objective, applies the checks they share and then those that set them apart. The cvars are read
 * first because the expected sizes and distances depend on them, and the objectives are emptied
 * once the polling ends.
 */
#include "harness/stages/client_hud/client_hud_minimap.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/protocol.h"
#include "harness/control/cvars.h"
#include "harness/control/waits.h"
#include "harness/stages/client_hud/client_hud_server.h"
#include "harness/stages/common/client_hud_helpers.h"
#include "harness/stages/common/json_lists.h"

namespace harness::client_hud {
namespace {

using namespace std::chrono_literals;
using control::Json;

constexpr double kRange = 2500;
// One percent of the range, so a reported span from 2475 to 2525 world inches is accepted.
constexpr double kRangeTolerance = 25;
constexpr double kIcon = 20;
constexpr double kTolerance = 0.001;

double number_or_nan(const Json& value) {
  return value.is_number() ? value.get<double>() : std::numeric_limits<double>::quiet_NaN();
}

void common_problems(const Json& entry, std::string_view label, double wanted, double compass_size,
                     std::vector<std::string>& problems) {
  const double dist = number_or_nan(member_or_null(entry, "dist"));
  // The allowance grows with the distance: a wanted 1000 would accept 900 to 1100.
  if (std::abs(dist - wanted) > wanted * 0.1) problems.push_back(fmt::format("{}: {} away, want about {}", label, dist, wanted));
  const Json& range = member_or_null(entry, "range");
  if (range.is_number() && std::abs(range.get<double>() - kRange) > kRangeTolerance) {
    problems.push_back(fmt::format("{}: the minimap's height spans {} world inches, want compassMaxRange {}", label,
                                   range.get<double>(), kRange));
  }
  const Json& size = member_or_null(entry, "size");
  const double width = size.is_array() && size.size() > 0 ? number_or_nan(size[0]) : std::numeric_limits<double>::quiet_NaN();
  const double height = size.is_array() && size.size() > 1 ? number_or_nan(size[1]) : std::numeric_limits<double>::quiet_NaN();
  // The icon scales with compassSize in both directions: at 1.5 it must measure 30 by 30, within a
  // thousandth.
  const double icon = kIcon * compass_size;
  if (std::abs(width - icon) > kTolerance || std::abs(height - icon) > kTolerance) {
    problems.push_back(fmt::format("{}: icon [{}, {}], want compassObjectiveWidth/Height 20 x compassSize {}", label,
                                   stages::debug_number(width), stages::debug_number(height), compass_size));
  }
  const Json& alpha = member_or_null(entry, "alpha");
  if (alpha.is_number() && std::abs(alpha.get<double>() - 1) > kTolerance) {
    problems.push_back(fmt::format("{}: alpha {}, want 1", label, alpha.get<double>()));
  }
}

// A value that is not a number is never near, so a missing line width or edge is reported as a
// problem.
bool near(const Json& value, double wanted) { return value.is_number() && std::abs(value.get<double>() - wanted) <= kTolerance; }

// An empty whole_count equals no number, so a value that gives none is a mismatch even when 0 is
// wanted.
bool unsigned_is(const Json& value, std::uint64_t wanted) { return whole_count(&value) == wanted; }

}  // namespace

std::optional<std::string> objective_draws_problem(const Json& draws, double compass_size) {
  if (!draws.is_array()) return std::string("no objective_draws in the HUD report");
  const Json* current = nullptr;
  const Json* active = nullptr;
  // The first entry of each kind is judged and later ones are ignored. An entry whose flag is not
  // a boolean belongs to neither kind, so it cannot stand in for an objective.
  for (const Json& entry : draws) {
    const Json& flag = member_or_null(entry, "current");
    if (current == nullptr && flag == Json(true)) current = &entry;
    if (active == nullptr && flag == Json(false)) active = &entry;
  }
  const std::string drawn = devctrl::protocol::to_text(draws);
  if (current == nullptr || active == nullptr) {
    return fmt::format("the minimap did not draw both objectives (a current one {} away, an active one {} away): {}",
                       kCurrentObjectiveOffset, kActiveObjectiveOffset, drawn);
  }
  // Problems are gathered instead of ending at the first, so one failure text tells all that was
  // off in that reading.
  std::vector<std::string> problems;
  common_problems(*current, "current", kCurrentObjectiveOffset, compass_size, problems);
  common_problems(*active, "active", kActiveObjectiveOffset, compass_size, problems);
  if (member_or_null(*current, "clipped") != Json(false)) {
    problems.push_back(fmt::format("current: clipped {} away, inside the minimap", kCurrentObjectiveOffset));
  }
  // The two lines across the minimap belong to the current objective alone; the active one is held
  // to a count of 0 further down.
  const Json& lines = member_or_null(*current, "lines");
  const Json& line_width = member_or_null(*current, "line_width");
  if (!unsigned_is(lines, 2) || !near(line_width, 2)) {
    problems.push_back(fmt::format("current: {} lines {} wide across the minimap, want 2 of width 2",
                                   devctrl::protocol::to_text(lines), devctrl::protocol::to_text(line_width)));
  }
  // This objective is placed too far out to fit, so it must be pulled in to the rim: clipped, with
  // its edge value at 1, the full way out.
  const Json& clipped = member_or_null(*active, "clipped");
  const Json& edge = member_or_null(*active, "edge");
  if (clipped != Json(true) || !near(edge, 1)) {
    problems.push_back(fmt::format("active: {} away must sit on the rim, clipped {} at {} of the way out",
                                   kActiveObjectiveOffset, devctrl::protocol::to_text(clipped),
                                   devctrl::protocol::to_text(edge)));
  }
  if (!unsigned_is(member_or_null(*active, "lines"), 0)) {
    problems.push_back(fmt::format("active: {} lines, only the current objective has them",
                                   devctrl::protocol::to_text(member_or_null(*active, "lines"))));
  }
  if (problems.empty()) return std::nullopt;
  return fmt::format("{}; drawn {}", fmt::join(problems, "; "), drawn);
}

util::Result<void> minimap_objectives(control::ControlSession& session, std::vector<std::string>& notes) {
  auto range = control::cvar_value(session, "compassMaxRange");
  if (!range) return std::unexpected(std::move(range.error()));
  // The comparison is with the exact text, so "2500.0" would be refused. The checks on span and
  // rim are built on this range and would mean nothing under another.
  if (*range != Json("2500")) {
    return util::fail(fmt::format("compassMaxRange: expected the multiplayer default \"2500\", got {}",
                                  devctrl::protocol::to_text(*range)));
  }
  auto size = control::cvar_value(session, "compassSize");
  if (!size) return std::unexpected(std::move(size.error()));
  // Stays 1 unless the whole text parses as a number: "1.5" gives 1.5, while "1.5x" stops before
  // its end and leaves 1.
  double compass_size = 1;
  if (size->is_string()) {
    const std::string& text = size->get_ref<const std::string&>();
    double parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error == std::errc() && end == text.data() + text.size() && !text.empty()) compass_size = parsed;
  }
  // The origin is read once and both objectives are fixed relative to it, so the player has to
  // stay near this spot for the wanted distances to hold.
  auto origin = control::state_value(session, "player.origin");
  if (!origin) return std::unexpected(std::move(origin.error()));
  const auto axis = [&origin](std::size_t i) {
    return origin->is_array() && origin->size() > i && (*origin)[i].is_number() ? (*origin)[i].get<double>() : 0.0;
  };
  const double x = axis(0);
  const double y = axis(1);
  const double z = axis(2);
  // The two lie in different directions, one along x and the other along negative y, at the
  // offsets objective_draws_problem expects. Slots 0 and 1 are the ones emptied below.
  if (auto placed = server_exec(session, fmt::format("devobjective 0 current {} {} {} {}", x + kCurrentObjectiveOffset,
                                                     y, z, kObjectiveIcon));
      !placed) {
    return placed;
  }
  if (auto placed = server_exec(session, fmt::format("devobjective 1 active {} {} {} {}", x, y - kActiveObjectiveOffset,
                                                     z, kObjectiveIcon));
      !placed) {
    return placed;
  }
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + 15s;
  std::optional<std::string> problem;
  std::string drawn;
  // Each pass overwrites the problem, so early readings from before the objectives were drawn do
  // no harm: the first good reading ends the loop, and at the deadline the last bad one is
  // reported.
  while (clock.now() < deadline) {
    if (auto paused = control::wait_frames(session, 250ms); !paused) return paused;
    auto draws = control::state_value(session, "hud.report.objective_draws");
    if (!draws) return std::unexpected(std::move(draws.error()));
    problem = objective_draws_problem(*draws, compass_size);
    if (!problem) {
      drawn = devctrl::protocol::to_text(*draws);
      break;
    }
  }
  // Both slots are emptied before the verdict is given, so a reading that never fitted does not
  // leave its marks on the minimap for later checks.
  for (const std::string_view line : {"devobjective 0 empty", "devobjective 1 empty"}) {
    if (auto emptied = server_exec(session, line); !emptied) return emptied;
  }
  // A window that never saw a reading still fails, with the first text a reading would have given.
  if (problem || drawn.empty()) {
    return util::fail(problem.value_or("no objective_draws in the HUD report"));
  }
  notes.push_back(fmt::format("minimap objectives: {}", drawn));
  return {};
}

}  // namespace harness::client_hud
