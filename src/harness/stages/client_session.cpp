#include "harness/stages/client_session.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/expectation.h"
#include "devctrl/protocol.h"
#include "harness/stages/json_lists.h"
#include "util/decimal.h"

namespace harness::client_session {

using Json = nlohmann::json;
using stages::member_text;

std::vector<std::string> failed_step_list(const Json& steps) {
  std::vector<std::string> texts;
  if (!steps.is_array()) return texts;
  for (const Json& step : steps) {
    if (!stages::is_true(step, "ok")) texts.push_back(fmt::format("{} ({})", member_text(step, "step"), member_text(step, "note")));
  }
  return texts;
}

std::vector<std::string> material_failure_list(const Json& failures) {
  std::vector<std::string> texts;
  if (!failures.is_object()) return texts;
  for (const auto& [name, value] : failures.items()) {
    texts.push_back(fmt::format("{} ({})", name, value.is_string() ? value.get_ref<const std::string&>() : "?"));
  }
  return texts;
}

std::vector<Json> missing_entries(const Json& a, const Json& b) {
  std::vector<Json> missing;
  if (!a.is_array()) return missing;
  for (const Json& entry : a) {
    const bool seen = b.is_array() && std::ranges::any_of(b, [&](const Json& other) {
      return devctrl::protocol::json_equal(entry, other);
    });
    if (!seen) missing.push_back(entry);
  }
  return missing;
}

namespace {

const Json kNull = nullptr;

const Json& at(const Json& object, std::string_view name) {
  const Json* found = stages::member(object, name);
  return found != nullptr ? *found : kNull;
}

// A list of values as the texts quote one: its entries in debug notation, in square brackets.
std::string debug_list(const Json& values) {
  std::vector<std::string> texts;
  for (const Json& value : values) texts.push_back(devctrl::protocol::debug_text(value));
  return fmt::format("[{}]", fmt::join(texts, ", "));
}

// A count as read: a non-negative integer (JSON text reads those as unsigned; a document built in code may hold
// them signed).
std::optional<std::uint64_t> as_count(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

bool is_positive_count(const Json& value) { return as_count(value).value_or(0) > 0; }

// The value as a signed 64-bit integer; an unsigned one past that range, a float or anything else is none.
std::optional<std::int64_t> as_signed(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

bool is_positive_integer(const Json& value) { return as_signed(value).value_or(0) > 0; }

std::optional<double> as_number(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

// Truncated toward zero and held inside the type, NaN as 0.
std::int64_t saturating_i64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

constexpr std::int64_t kSprintBudgetCap = 16383;
constexpr std::uint64_t kSprintPerk = 0x400;
// The weapon and compass HUD.
constexpr std::string_view kHudOwnerDraws[] = {"112", "117", "159", "150"};

}  // namespace

util::Result<void> check_report_errors(const Json& gpu_health) {
  std::vector<std::string> errors;
  const Json& list = at(gpu_health, "errors");
  if (list.is_array()) {
    for (const Json& entry : list) {
      if (entry.is_string()) errors.push_back(entry.get<std::string>());
    }
  }
  if (!errors.empty()) return util::fail(fmt::format("graphics errors: {}", fmt::join(errors, "; ")));
  return {};
}

util::Result<void> check_render_report(const Json& document) {
  const Json& render = at(document, "render");
  const Json& materials = at(render, "material_failures");
  const Json& images = at(render, "image_failures");
  if (!materials.is_object() || !images.is_array()) {
    return util::fail("the run reported no render record, so material and image failures were not checked");
  }
  if (!materials.empty()) {
    return util::fail(fmt::format("{} material(s) the renderer could not prepare, their draws skipped: {}",
                                  materials.size(), fmt::join(material_failure_list(materials), ", ")));
  }
  if (!images.empty()) {
    return util::fail(fmt::format("{} image(s) did not load, drawn as placeholders: {}", images.size(),
                                  devctrl::protocol::to_text(images)));
  }
  return {};
}

util::Result<void> check_steps(const Json& document) {
  const Json& steps = at(document, "steps");
  if (!steps.is_array() || steps.empty()) return util::fail("the run reported no steps, so nothing was exercised");
  const std::vector<std::string> failed = failed_step_list(steps);
  if (!failed.empty()) return util::fail(fmt::format("steps failed: {}", fmt::join(failed, ", ")));
  return {};
}

util::Result<void> check_torso_clips(const Json& net) {
  const Json& clips = at(net, "torso_clips");
  if (!clips.is_array()) return util::fail("the run reported no torso clips counter");
  const Json& frames = at(net, "remote_weapon_frames");
  if (is_positive_count(frames) && clips.empty()) {
    return util::fail(fmt::format("other players handled weapons for {} frames but none ever played a torso animation",
                                  *as_count(frames)));
  }
  return {};
}

util::Result<void> check_sprint_budget(const Json& hud) {
  const Json& facts = at(hud, "sprint_facts");
  const Json& sprint = at(hud, "sprint");
  const std::optional<double> budget =
      sprint.is_array() && sprint.size() >= 2 ? as_number(sprint[1]) : std::optional<double>();
  const auto scale = as_number(at(facts, "scale"));
  const auto sprint_time = as_number(at(facts, "player_sprint_time"));
  const auto multiplier = as_number(at(facts, "perk_sprint_multiplier"));
  const auto perks = as_count(at(facts, "perks"));
  if (!budget || !scale || !sprint_time || !multiplier || !perks) {
    return util::fail("the HUD reported no sprint budget or its inputs");
  }
  if (*sprint_time != 4 || *multiplier != 2) {
    return util::fail(fmt::format("player_sprintTime {} / perk_sprintMultiplier {} are not the stock 4 / 2",
                                  util::shortest_double(*sprint_time), util::shortest_double(*multiplier)));
  }
  const std::uint64_t perk_bits = *perks;
  const int factor = (perk_bits & kSprintPerk) != 0 ? 2 : 1;
  const std::int64_t expected = std::min(saturating_i64(*scale * 4 * 1000 * factor), kSprintBudgetCap);
  if (std::fabs(*budget - static_cast<double>(expected)) <= 1) return {};
  return util::fail(fmt::format("sprint budget {} ms, but {} x scale {} x {} s x perk {} is {} (perks {:#x})",
                                util::shortest_double(*budget), devctrl::protocol::to_text(at(facts, "weapon")),
                                util::shortest_double(*scale), util::shortest_double(*sprint_time), factor, expected,
                                perk_bits));
}

util::Result<void> check_hud_facts(const Json& hud) {
  if (!stages::is_true(hud, "live")) return util::fail("the HUD facts never went live");
  const Json& health = at(hud, "health");
  const Json& max_health = at(hud, "max_health");
  if (!is_positive_integer(health) || !is_positive_integer(max_health)) {
    return util::fail(fmt::format("health did not reach the client ({} of {})", devctrl::protocol::to_text(health),
                                  devctrl::protocol::to_text(max_health)));
  }
  if (as_signed(at(at(hud, "weapon"), "clip")).value_or(0) == 0) {
    return util::fail("the HUD has no ammunition for the held weapon");
  }
  const Json& map = at(hud, "map");
  if (!map.is_string() || map.get_ref<const std::string&>().empty()) {
    return util::fail("the map's minimap (setMiniMap) never reached the client");
  }
  if (auto sprint = check_sprint_budget(hud); !sprint) return sprint;
  const Json& drawn = at(hud, "drawn");
  for (const std::string_view id : kHudOwnerDraws) {
    if (!is_positive_count(at(drawn, id))) return util::fail(fmt::format("owner-draw {} never drew", id));
  }
  return {};
}

util::Result<void> check_run_report(const Json& document) {
  if (auto errors = check_report_errors(at(document, "gpu_health")); !errors) return errors;
  if (auto render = check_render_report(document); !render) return render;
  if (auto steps = check_steps(document); !steps) return steps;
  const Json& net = at(document, "net");
  if (!stages::is_true(net, "spawned")) return util::fail("the player never spawned (left floating as a spectator)");
  const Json& seen = at(net, "players_seen");
  const Json& drawn = at(net, "players_drawn");
  if (!seen.is_array() || !drawn.is_array()) return util::fail("the run reported no per-player draw counters");
  const Json& faults = at(net, "player_faults");
  if (faults.is_array() && !faults.empty()) {
    return util::fail(fmt::format("other players could not be drawn: {}", debug_list(faults)));
  }
  if (seen.empty()) return util::fail("the server announced no other player to draw");
  const std::vector<Json> never = missing_entries(seen, drawn);
  if (!never.empty()) {
    return util::fail(fmt::format("{} of the {} other players the server announced were ever drawn (never drawn: {})",
                                  seen.size() - never.size(), seen.size(), debug_list(Json(never))));
  }
  if (auto clips = check_torso_clips(net); !clips) return clips;
  return check_hud_facts(at(document, "hud"));
}

}  // namespace harness::client_session
