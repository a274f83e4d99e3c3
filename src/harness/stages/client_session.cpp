/*
 * Judges the JSON document of a finished client run and answers with the text of the first broken
 * rule, or nothing when the run passes. check_run_report applies the partial checks in a fixed
 * order, from graphics errors through render failures, steps and other players to the HUD. The
 * checks share lookups that answer null for anything absent, so a missing section becomes a rule's
 * failure text instead of an exception. No state is kept between calls, and the list helpers only
 * supply the details quoted in the texts.
 */
#include "harness/stages/client_session.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/expectation.h"
#include "devctrl/protocol.h"
#include "util/decimal.h"
#include "harness/stages/json_lists.h"

namespace harness::client_session {

using Json = nlohmann::json;
using stages::member_text;

// A value that is not an array gives an empty list, which looks the same as "nothing failed";
// check_steps therefore tests the shape before calling this.
std::vector<std::string> failed_step_list(const Json& steps) {
  std::vector<std::string> texts;
  if (!steps.is_array()) return texts;
  for (const Json& step : steps) {
    if (!stages::is_true(step, "ok")) texts.push_back(fmt::format("{} ({})", member_text(step, "step"), member_text(step, "note")));
  }
  return texts;
}

// Like the step list, this answers an empty list for the wrong shape, so check_render_report makes
// sure of an object first.
std::vector<std::string> material_failure_list(const Json& failures) {
  std::vector<std::string> texts;
  if (!failures.is_object()) return texts;
  for (const auto& [name, value] : failures.items()) {
    texts.push_back(fmt::format("{} ({})", name, value.is_string() ? value.get_ref<const std::string&>() : "?"));
  }
  return texts;
}

// Compares each entry of `a` with the entries of `b`, keeping duplicates: [1, 2, 2] against [1]
// gives [2, 2]. When `b` is not an array, every entry of `a` is missing.
std::vector<Json> missing_entries(const Json& a, const Json& b) {
  std::vector<Json> missing;
  if (!a.is_array()) return missing;
  for (const Json& entry : a) {
    const bool seen = b.is_array() && std::ranges::any_of(b, [&](const Json& other) {
      // The library's own == takes 1 and 1.0 as equal, so the comparison that tells number kinds
      // apart is used here.
      return devctrl::protocol::json_equal(entry, other);
    });
    if (!seen) missing.push_back(entry);
  }
  return missing;
}

namespace {

// Returns a reference into the caller's document or to one static null, so calls can be chained
// without copying. The reference is good only as long as the document it came from.
const Json& member(const Json& value, std::string_view key) {
  static const Json kNull;
  if (!value.is_object()) return kNull;
  const auto found = value.find(key);
  return found != value.end() ? *found : kNull;
}

// A count above 0 that the reader kept as an unsigned integer.
bool positive_count(const Json& value) { return value.is_number_unsigned() && value.get<std::uint64_t>() > 0; }

// An integer above 0 as a signed 64-bit number; an unsigned value beyond that range counts as 0.
bool positive_integer(const Json& value) {
  if (value.is_number_unsigned()) {
    const std::uint64_t v = value.get<std::uint64_t>();
    return v > 0 && v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  }
  return value.is_number_integer() && value.get<std::int64_t>() > 0;
}

// Floats and other kinds give nothing. An unsigned value above the signed maximum gives 0, which
// the ammunition check treats as an empty clip.
std::optional<std::int64_t> signed_integer(const Json& value) {
  if (value.is_number_unsigned()) {
    const std::uint64_t v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::string debug_list(const std::vector<Json>& values) {
  std::vector<std::string> texts;
  for (const Json& value : values) texts.push_back(devctrl::protocol::debug_text(value));
  return fmt::format("[{}]", fmt::join(texts, ", "));
}

// Truncated toward zero, saturating at the type's bounds, NaN as 0.
std::int64_t saturating_int(double value) {
  if (std::isnan(value)) return 0;
  // The bound is 2^63, the first double past the largest 64-bit integer. Casting a double outside
  // the range is undefined behaviour, so the bounds are tested before the cast.
  if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace

// Only the first failure is returned, so the order of the checks decides which text a run with
// several faults shows. Moving a check changes the reported cause.
std::optional<std::string> check_run_report(const Json& run) {
  if (auto failure = check_report_errors(member(run, "gpu_health"))) return failure;
  if (auto failure = check_render_report(run)) return failure;
  if (auto failure = check_steps(run)) return failure;
  const Json& net = member(run, "net");
  // Compared with the boolean itself, so a number 1 does not count as spawned.
  if (member(net, "spawned") != true) return "the player never spawned (left floating as a spectator)";
  const Json& seen = member(net, "players_seen");
  const Json& drawn = member(net, "players_drawn");
  if (!seen.is_array() || !drawn.is_array()) return "the run reported no per-player draw counters";
  // The fault list is optional: an absent one passes, and only a non-empty array fails.
  if (const Json& faults = member(net, "player_faults"); faults.is_array() && !faults.empty()) {
    return fmt::format("other players could not be drawn: {}", debug_list(faults.get<std::vector<Json>>()));
  }
  if (seen.empty()) return "the server announced no other player to draw";
  // With players 1, 2 and 3 seen and 3 and 1 drawn, this holds 2 and the text says "2 of the 3".
  // It is a subset of `seen`, so the subtraction below cannot wrap. A player drawn but not in
  // `seen` is ignored.
  const std::vector<Json> never = missing_entries(seen, drawn);
  if (!never.empty()) {
    return fmt::format("{} of the {} other players the server announced were ever drawn (never drawn: {})",
                       seen.size() - never.size(), seen.size(), debug_list(never));
  }
  if (auto failure = check_torso_clips(net)) return failure;
  return check_hud_facts(member(run, "hud"));
}

// Entries that are not strings are skipped, and a missing list counts as no errors.
std::optional<std::string> check_report_errors(const Json& gpu_health) {
  std::vector<std::string> texts;
  const Json& errors = member(gpu_health, "errors");
  if (errors.is_array()) {
    for (const Json& entry : errors) {
      if (entry.is_string()) texts.push_back(entry.get<std::string>());
    }
  }
  if (texts.empty()) return std::nullopt;
  return fmt::format("graphics errors: {}", fmt::join(texts, "; "));
}

std::optional<std::string> check_steps(const Json& document) {
  const Json& steps = member(document, "steps");
  // An empty list has no failed step, so without this test a run that did nothing would pass.
  if (!steps.is_array() || steps.empty()) return "the run reported no steps, so nothing was exercised";
  const std::vector<std::string> failed = failed_step_list(steps);
  if (failed.empty()) return std::nullopt;
  return fmt::format("steps failed: {}", fmt::join(failed, ", "));
}

std::optional<std::string> check_torso_clips(const Json& net) {
  const Json& clips = member(net, "torso_clips");
  if (!clips.is_array()) return "the run reported no torso clips counter";
  const Json& frames = member(net, "remote_weapon_frames");
  // Empty clips are a failure only if weapon frames were counted; a missing or zero frame count
  // passes.
  if (positive_count(frames) && clips.empty()) {
    return fmt::format("other players handled weapons for {} frames but none ever played a torso animation",
                       frames.get<std::uint64_t>());
  }
  return std::nullopt;
}

std::optional<std::string> check_hud_facts(const Json& hud) {
  if (member(hud, "live") != true) return "the HUD facts never went live";
  const Json& health = member(hud, "health");
  const Json& max_health = member(hud, "max_health");
  if (!positive_integer(health) || !positive_integer(max_health)) {
    return fmt::format("health did not reach the client ({} of {})", health.dump(), max_health.dump());
  }
  // Only a non-integer or zero fails: -1 passes, while 12.0 is stored as a float and is refused.
  const auto clip = signed_integer(member(member(hud, "weapon"), "clip"));
  if (!clip || *clip == 0) return "the HUD has no ammunition for the held weapon";
  const Json& map = member(hud, "map");
  if (!map.is_string() || map.get_ref<const std::string&>().empty()) {
    return "the map's minimap (setMiniMap) never reached the client";
  }
  if (auto failure = check_sprint_budget(hud)) return failure;
  // The ids are strings because they are looked up as JSON object keys.
  for (const std::string_view id : {"112", "117", "159", "150"}) {
    if (!positive_count(member(member(hud, "drawn"), id))) return fmt::format("owner-draw {} never drew", id);
  }
  return std::nullopt;
}

// Recomputes the budget in milliseconds as scale x 4 s x 1000 x perk factor, capped at 16383.
// Scale 1 without the perk gives 4000, and with it 8000; scale 10 with the perk gives 80000, which
// is cut to 16383.
std::optional<std::string> check_sprint_budget(const Json& object) {
  const Json& facts = member(object, "sprint_facts");
  const Json& sprint = member(object, "sprint");
  // The fallback is the lookup's static null, so `budget` never refers to a temporary.
  const Json& budget = sprint.is_array() && sprint.size() >= 2 ? sprint[1] : member(Json(), "");
  const Json& scale = member(facts, "scale");
  const Json& sprint_time = member(facts, "player_sprint_time");
  const Json& multiplier = member(facts, "perk_sprint_multiplier");
  const Json& perks = member(facts, "perks");
  if (!budget.is_number() || !scale.is_number() || !sprint_time.is_number() || !multiplier.is_number() ||
      !perks.is_number_unsigned()) {
    return "the HUD reported no sprint budget or its inputs";
  }
  const double time = sprint_time.get<double>();
  const double times = multiplier.get<double>();
  // The formula below has 4 and 2 written into it, so other settings must be turned away before it
  // is used.
  if (time != 4 || times != 2) {
    return fmt::format("player_sprintTime {} / perk_sprintMultiplier {} are not the stock 4 / 2",
                       util::shortest_double(time), util::shortest_double(times));
  }
  const std::uint64_t perk_bits = perks.get<std::uint64_t>();
  const int factor = (perk_bits & 0x400) != 0 ? 2 : 1;
  const std::int64_t expected = std::min<std::int64_t>(saturating_int(scale.get<double>() * 4 * 1000 * factor), 16383);
  const double given = budget.get<double>();
  // One millisecond either way is accepted: for 4000 expected, 4001 passes and 4002 fails.
  if (std::abs(given - static_cast<double>(expected)) <= 1) return std::nullopt;
  return fmt::format("sprint budget {} ms, but {} x scale {} x {} s x perk {} is {} (perks {:#x})",
                     util::shortest_double(given), member(facts, "weapon").dump(),
                     util::shortest_double(scale.get<double>()), util::shortest_double(time), factor, expected,
                     perk_bits);
}

std::optional<std::string> check_render_report(const Json& document) {
  static const Json kNull;
  // A const operator[] cannot create a missing key and must not be used on one, so each use is
  // guarded by contains.
  const Json& render = document.is_object() && document.contains("render") ? document["render"] : kNull;
  const Json& materials = render.is_object() && render.contains("material_failures") ? render["material_failures"] : kNull;
  const Json& images = render.is_object() && render.contains("image_failures") ? render["image_failures"] : kNull;
  // Missing lists fail here rather than being taken for empty ones, which would pass a run whose
  // rendering was not recorded.
  if (!materials.is_object() || !images.is_array()) {
    return "the run reported no render record, so material and image failures were not checked";
  }
  if (!materials.empty()) {
    return fmt::format("{} material(s) the renderer could not prepare, their draws skipped: {}", materials.size(),
                       fmt::join(material_failure_list(materials), ", "));
  }
  if (!images.empty()) {
    return fmt::format("{} image(s) did not load, drawn as placeholders: {}", images.size(), images.dump());
  }
  return std::nullopt;
}

}  // namespace harness::client_session
