/*
 * Turns sections of the client's state document into plain counts, lists, rates and verdicts for
 * the HUD checks. The session functions send a request or read a section and pass its error on;
 * the others judge JSON the caller has already read. Most readers take a missing or mistyped
 * counter as 0 or an empty list, while the frame rate, the crosshair state frames, the scoreboard
 * line and the blend sample fail when what they need is absent. vision_blend_sample does the most
 * work: it flattens three looks with vision_settings and recomputes the curve the client should be
 * on.
 */
#include "harness/stages/common/client_hud_helpers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/expectation.h"
#include "devctrl/protocol.h"

#include "harness/control/waits.h"
#include "harness/stages/common/json_lists.h"

namespace harness::client_hud {
namespace {

using control::Json;
using control::member;

// Drops the reply's content and keeps only whether the request held, for commands whose answer
// nobody reads.
util::Result<void> done(util::Result<Json> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

}  // namespace

double number_or_zero(const Json* value) { return value != nullptr && value->is_number() ? value->get<double>() : 0.0; }

util::Result<std::uint64_t> state_number(control::ControlSession& session, std::string_view path) {
  auto value = control::state_value(session, path);
  if (!value) return std::unexpected(std::move(value.error()));
  return count_or_zero(&*value);
}

util::Result<std::uint64_t> talker_marks(control::ControlSession& session) {
  return state_number(session, "hud.report.talker_marks");
}

util::Result<void> server_cvar(control::ControlSession& session, std::string_view name, std::string_view value) {
  return done(control::request(session, Json{{"cmd", "server"}, {"op", "cvar"}, {"name", name}, {"value", value}}));
}

util::Result<void> set_sv_cheats(control::ControlSession& session, std::string_view value) {
  return done(control::request(
      session, Json{{"cmd", "server"}, {"op", "cvar"}, {"name", "sv_cheats"}, {"value", value}, {"force", true}}));
}

util::Result<void> god(control::ControlSession& session) {
  return done(control::request(session, Json{{"cmd", "exec"}, {"line", "god"}}));
}

util::Result<EnemyDueCounts> enemy_due_counts(control::ControlSession& session) {
  auto hud = control::state(session, "hud");
  if (!hud) return std::unexpected(std::move(hud.error()));
  const Json* stats = member(*hud, "stats");
  // A hud section without stats counts as no due frames yet, not as an error; only a failed read
  // is one.
  if (stats == nullptr) return EnemyDueCounts{};
  return EnemyDueCounts{count_or_zero(member(*stats, "crosshair_enemy_due_frames")),
                        count_or_zero(member(*stats, "crosshair_enemy_due_white_frames"))};
}

util::Result<std::vector<std::pair<std::uint64_t, std::uint64_t>>> crosshair_state_frames(
    control::ControlSession& session) {
  auto player = control::state(session, "player");
  if (!player) return std::unexpected(std::move(player.error()));
  const Json* frames = member(*player, "crosshair_state_frames");
  if (frames == nullptr || !frames->is_array()) return util::fail("no player.crosshair_state_frames");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  for (const Json& element : *frames) {
    if (!element.is_array() || element.size() < 2) {
      // A malformed element still takes its place as (0, 0), so an index into the result is also
      // the index in the document's list.
      pairs.emplace_back(0, 0);
      continue;
    }
    pairs.emplace_back(count_or_zero(&element[0]), count_or_zero(&element[1]));
  }
  return pairs;
}

// Reads client.frames on both sides of the wait and divides by the time the clock really moved,
// not by the requested duration: 1000 and then 1120 frames with 2.0 s between them give 60.
util::Result<double> measure_frame_rate(control::ControlSession& session, std::chrono::nanoseconds duration) {
  auto frames = [&session]() -> util::Result<std::uint64_t> {
    auto value = control::state_value(session, "client.frames");
    if (!value) return std::unexpected(std::move(value.error()));
    // Read strictly, unlike state_number: a missing counter taken as 0 would pass for a client
    // that draws nothing.
    const auto count = whole_count(&*value);
    if (!count) return util::fail("no client.frames");
    return *count;
  };
  auto first = frames();
  if (!first) return std::unexpected(std::move(first.error()));
  const platform::Clock& clock = *session.timing().clock;
  const auto began = clock.now();
  if (auto paused = control::wait_frames(session, duration); !paused) return std::unexpected(std::move(paused.error()));
  auto second = frames();
  if (!second) return std::unexpected(std::move(second.error()));
  const double seconds = std::chrono::duration<double>(clock.now() - began).count();
  // The counters are unsigned, so a second reading below the first would wrap to a huge number; it
  // counts as no frames drawn.
  const double drawn = *second > *first ? static_cast<double>(*second - *first) : 0.0;
  // A clock that did not move measured nothing; no rate rather than a division by zero.
  return seconds > 0 ? drawn / seconds : 0.0;
}

std::vector<std::string> team_tints(const Json& stats) {
  std::vector<std::string> tints;
  const Json* list = member(stats, "crosshair_team_tints");
  if (list == nullptr || !list->is_array()) return tints;
  for (const Json& entry : *list) {
    if (entry.is_string()) tints.push_back(entry.get<std::string>());
  }
  return tints;
}

bool tints_ok(const Json& stats, const std::vector<std::string>& team_tints, std::string_view key, std::size_t index) {
  const Json* list = member(stats, key);
  if (list == nullptr || !list->is_array()) return true;
  for (const Json& entry : *list) {
    if (!entry.is_string()) continue;
    const std::string& tint = entry.get_ref<const std::string&>();
    if (tint == kWhiteTint) continue;
    // An index past the end of the list is allowed and leaves white as the only accepted tint.
    if (index < team_tints.size() && tint == team_tints[index]) continue;
    return false;
  }
  return true;
}

// Counts the rows of the viewer's team that stand above the viewer's own row; each row starts with
// client and team. With own 4, own_team 1 and rows [2,1], [7,2], [4,1], the first counts, the
// second is another team's and the third ends the search, so the answer is 2. A viewer who is not
// listed gets the line after the team's last row.
util::Result<std::uint64_t> scoreboard_rows(const Json& live) {
  const std::optional<std::uint64_t> own = whole_count(member(live, "own"));
  const std::optional<std::uint64_t> own_team = whole_count(member(live, "own_team"));
  // Team 3 is treated like a missing team: neither has a side whose rows could be counted.
  if (!own_team || *own_team == 3) {
    return util::fail(fmt::format("the viewer is on no team ({}): nothing to centre on",
                                  own_team ? fmt::format("Some({})", *own_team) : std::string("None")));
  }
  const Json* rows = member(live, "score_rows");
  if (rows == nullptr || !rows->is_array() || rows->empty()) return util::fail("the scoreboard has no rows");
  std::uint64_t line = 0;
  for (const Json& row : *rows) {
    if (!row.is_array() || row.size() < 2 || whole_count(&row[1]) != own_team) continue;
    const std::optional<std::uint64_t> client = whole_count(&row[0]);
    // Without an own client number, the viewer's row is taken to be the team's first row that has
    // no whole client number either.
    if (own ? client == own : !client) break;
    ++line;
  }
  return line + 1;
}

// Flattens by a fixed section order and the object's key order, so two looks with the same numeric
// keys give lists that match position by position; vision_blend_sample pairs from and to that way.
// Booleans and texts are left out.
std::vector<std::pair<std::string, double>> vision_settings(const Json& object) {
  std::vector<std::pair<std::string, double>> settings;
  for (const std::string_view section : {"glow", "film"}) {
    const Json* values = member(object, section);
    if (values == nullptr || !values->is_object()) continue;
    for (const auto& [key, value] : values->items()) {
      if (value.is_number()) {
        settings.emplace_back(fmt::format("{}.{}", section, key), value.get<double>());
      } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
          if (value[i].is_number()) settings.emplace_back(fmt::format("{}.{}.{}", section, key, i), value[i].get<double>());
        }
      }
    }
  }
  return settings;
}

// Compares the applied value of the setting that moves most with start + diff * sin(progress * pi
// / 2). With blend.ms 1000, start_ms 5000 and time 5500, progress is 0.5; a setting going from 1
// to 2 must then be about 1.707, where a straight line would give 1.5. That gap is far beyond the
// tolerance of 0.0021, so the sample is of kind 1.
util::Result<BlendSample> vision_blend_sample(const Json& look) {
  const auto at = [&look](std::string_view path) -> const Json* { return devctrl::protocol::lookup_path(look, path); };
  const auto value_at = [&at](std::string_view path) {
    const Json* found = at(path);
    return found != nullptr ? *found : Json();
  };
  const double duration = number_or_zero(at("blend.ms"));
  if (duration <= 0) return BlendSample{0, 2};
  const double elapsed = (number_or_zero(at("time")) - number_or_zero(at("blend.start_ms"))) / std::max(duration, 1.0);
  // Progress of exactly 1 is still judged, since the curve then stands at the destination.
  if (elapsed > 1) return BlendSample{0, 2};
  // NaN fails the comparison above and arrives here, where it becomes 0, as does a blend whose
  // start lies ahead of the current time.
  const double progress = std::isnan(elapsed) ? 0.0 : std::max(elapsed, 0.0);
  const double percent = progress * 100;

  constexpr std::array<std::string_view, 3> kSwitches = {"glow.enabled", "film.enabled", "film.invert"};
  std::vector<std::string> applied_switches;
  std::vector<std::string> wanted_switches;
  bool switches_differ = false;
  // Switches have no halfway value, so the applied ones must equal the destination's from the
  // blend's start. The loop runs through all three before failing, so the message shows both full
  // lists.
  for (const std::string_view name : kSwitches) {
    const Json applied = value_at(fmt::format("applied.{}", name));
    const Json wanted = value_at(fmt::format("blend.to.{}", name));
    switches_differ = switches_differ || !devctrl::protocol::json_equal(applied, wanted);
    applied_switches.push_back(stages::debug_text(applied));
    wanted_switches.push_back(stages::debug_text(wanted));
  }
  if (switches_differ) {
    return util::fail(fmt::format("{:.0f}% into the vision blend the glow/film switches are [{}], not the destination's [{}]",
                                  percent, fmt::join(applied_switches, ", "), fmt::join(wanted_switches, ", ")));
  }

  const auto from = vision_settings(value_at("blend.from"));
  const auto to = vision_settings(value_at("blend.to"));
  const auto applied = vision_settings(value_at("applied"));
  const std::size_t pairs = std::min(from.size(), to.size());
  if (pairs == 0) return util::fail(fmt::format("the look section has no numbers: {}", devctrl::protocol::to_text(look)));
  std::size_t most = 0;
  for (std::size_t k = 0; k < pairs; ++k) {
    // The largest change stands out best against the tolerance; among equal changes the last one
    // wins.
    if (std::abs(to[k].second - from[k].second) >= std::abs(to[most].second - from[most].second)) most = k;
  }
  const double diff = to[most].second - from[most].second;
  const double start = from[most].second;
  const std::string& name = from[most].first;
  if (std::abs(diff) < 0.05) {
    return util::fail(fmt::format("the vision blend moves nothing measurable (the most is {} by {})", name, diff));
  }
  double value = std::numeric_limits<double>::quiet_NaN();
  for (const auto& [applied_name, applied_value] : applied) {
    if (applied_name == name) {
      value = applied_value;
      break;
    }
  }
  const double eased = start + diff * std::sin(progress * std::numbers::pi / 2);
  const double linear = start + progress * diff;
  // A share of the change plus a small fixed part, so that small changes keep some room for
  // rounding: a change of 0.05 allows 0.0002.
  const double tolerance = std::abs(diff) * 0.002 + 0.0001;
  if (std::abs(value - eased) > tolerance) {
    return util::fail(fmt::format("{:.0f}% into the vision blend {} is {}, not the sin-eased {} (linear would be {})",
                                  percent, name, value, eased, linear));
  }
  // Near either end the two curves meet and a match proves little. With more than four tolerances
  // between them, a value within one tolerance of the eased curve cannot fit the straight line
  // too.
  const bool telling = progress >= 0.2 && progress < 0.8 && std::abs(eased - linear) > 4 * tolerance;
  return BlendSample{progress, telling ? 1 : 0};
}

}  // namespace harness::client_hud
