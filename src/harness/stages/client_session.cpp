#include "harness/stages/client_session.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/protocol.h"
#include "harness/stages/json_lists.h"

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

std::optional<std::string> check_render_report(const Json& run) {
  const auto render = run.is_object() ? run.find("render") : run.end();
  const Json* materials = nullptr;
  const Json* images = nullptr;
  if (run.is_object() && render != run.end() && render->is_object()) {
    const auto m = render->find("material_failures");
    const auto i = render->find("image_failures");
    if (m != render->end() && m->is_object()) materials = &*m;
    if (i != render->end() && i->is_array()) images = &*i;
  }
  if (materials == nullptr || images == nullptr) {
    return "the run reported no render record, so material and image failures were not checked";
  }
  if (!materials->empty()) {
    return fmt::format("{} material(s) the renderer could not prepare, their draws skipped: {}", materials->size(),
                       fmt::join(material_failure_list(*materials), ", "));
  }
  if (!images->empty()) {
    return fmt::format("{} image(s) did not load, drawn as placeholders: {}", images->size(),
                       devctrl::protocol::to_text(*images));
  }
  return std::nullopt;
}

std::optional<std::string> check_report_errors(const Json& gpu_health) {
  std::vector<std::string> texts;
  const auto errors = gpu_health.is_object() ? gpu_health.find("errors") : gpu_health.end();
  if (gpu_health.is_object() && errors != gpu_health.end() && errors->is_array()) {
    for (const Json& error : *errors) {
      if (error.is_string()) texts.push_back(error.get<std::string>());
    }
  }
  if (texts.empty()) return std::nullopt;
  return fmt::format("graphics errors: {}", fmt::join(texts, "; "));
}

namespace {

Json member_or_null(const Json& object, std::string_view name) {
  const Json* found = stages::member(object, name);
  return found == nullptr ? Json(nullptr) : *found;
}

// A positive count: an unsigned integer above 0.
bool positive_count(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() > 0;
  return value.is_number_integer() && value.get<std::int64_t>() > 0;
}

// A positive integer taken as signed 64-bit: an unsigned value past the signed range counts as 0.
bool positive_integer(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    return v > 0 && v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  }
  return value.is_number_integer() && value.get<std::int64_t>() > 0;
}

// The shortest exact decimal form without a forced fraction (4, 0.5, 16383).
std::string number_text(double value) { return fmt::format("{}", value); }

std::string debug_list(const Json& list) {
  std::vector<std::string> entries;
  for (const Json& entry : list) entries.push_back(debug_text(entry));
  return fmt::format("[{}]", fmt::join(entries, ", "));
}

}  // namespace

std::string debug_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "Null";
    case Json::value_t::boolean:
      return fmt::format("Bool({})", value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return fmt::format("Number({})", value.dump());
    case Json::value_t::string:
      return fmt::format("String({})", value.dump());
    case Json::value_t::array:
      return fmt::format("Array {}", debug_list(value));
    case Json::value_t::object: {
      std::vector<std::string> members;
      for (const auto& [key, member] : value.items()) members.push_back(fmt::format("{}: {}", Json(key).dump(), debug_text(member)));
      return fmt::format("Object {{{}}}", fmt::join(members, ", "));
    }
    default:
      return value.dump();
  }
}

std::optional<std::string> check_steps(const Json& run) {
  const Json steps = member_or_null(run, "steps");
  if (!steps.is_array() || steps.empty()) return "the run reported no steps, so nothing was exercised";
  const std::vector<std::string> failed = failed_step_list(steps);
  if (failed.empty()) return std::nullopt;
  return fmt::format("steps failed: {}", fmt::join(failed, ", "));
}

std::optional<std::string> check_torso_clips(const Json& net) {
  const Json clips = member_or_null(net, "torso_clips");
  if (!clips.is_array()) return "the run reported no torso clips counter";
  const Json frames = member_or_null(net, "remote_weapon_frames");
  if (positive_count(frames) && clips.empty()) {
    return fmt::format("other players handled weapons for {} frames but none ever played a torso animation",
                       frames.dump());
  }
  return std::nullopt;
}

std::optional<std::string> check_sprint_budget(const Json& hud) {
  const Json facts = member_or_null(hud, "sprint_facts");
  const Json sprint = member_or_null(hud, "sprint");
  const Json budget = sprint.is_array() && sprint.size() >= 2 ? sprint[1] : Json(nullptr);
  const Json scale = member_or_null(facts, "scale");
  const Json time = member_or_null(facts, "player_sprint_time");
  const Json multiplier = member_or_null(facts, "perk_sprint_multiplier");
  const Json perks = member_or_null(facts, "perks");
  if (!budget.is_number() || !scale.is_number() || !time.is_number() || !multiplier.is_number() ||
      !(perks.is_number_unsigned() || (perks.is_number_integer() && perks.get<std::int64_t>() >= 0))) {
    return "the HUD reported no sprint budget or its inputs";
  }
  const double t = time.get<double>();
  const double m = multiplier.get<double>();
  if (t != 4 || m != 2) {
    return fmt::format("player_sprintTime {} / perk_sprintMultiplier {} are not the stock 4 / 2", number_text(t),
                       number_text(m));
  }
  const std::uint64_t perk_bits = perks.get<std::uint64_t>();
  const int factor = (perk_bits & 0x400) != 0 ? 2 : 1;
  const double product = scale.get<double>() * 4 * 1000 * factor;
  std::int64_t expected = 0;
  if (std::isnan(product)) {
    expected = 0;
  } else if (product >= 9.2233720368547758e18) {
    expected = std::numeric_limits<std::int64_t>::max();
  } else if (product <= -9.2233720368547758e18) {
    expected = std::numeric_limits<std::int64_t>::min();
  } else {
    expected = static_cast<std::int64_t>(product);
  }
  expected = std::min<std::int64_t>(expected, 16383);
  const double reported = budget.get<double>();
  if (std::abs(reported - static_cast<double>(expected)) <= 1) return std::nullopt;
  const std::string budget_text = budget.is_number_float() ? number_text(reported) : budget.dump();
  return fmt::format("sprint budget {} ms, but {} x scale {} x {} s x perk {} is {} (perks {:#x})", budget_text,
                     member_text(facts, "weapon"), number_text(scale.get<double>()), number_text(t), factor, expected,
                     perk_bits);
}

std::optional<std::string> check_hud_facts(const Json& hud) {
  if (!stages::is_true(hud, "live")) return "the HUD facts never went live";
  if (!positive_integer(member_or_null(hud, "health")) || !positive_integer(member_or_null(hud, "max_health"))) {
    return fmt::format("health did not reach the client ({} of {})", member_text(hud, "health"),
                       member_text(hud, "max_health"));
  }
  const Json clip = member_or_null(member_or_null(hud, "weapon"), "clip");
  const bool has_clip = clip.is_number_unsigned() ? clip.get<std::uint64_t>() != 0
                                                  : clip.is_number_integer() && clip.get<std::int64_t>() != 0;
  if (!has_clip) return "the HUD has no ammunition for the held weapon";
  const Json map = member_or_null(hud, "map");
  if (!map.is_string() || map.get<std::string>().empty()) return "the map's minimap (setMiniMap) never reached the client";
  if (auto sprint = check_sprint_budget(hud)) return sprint;
  const Json drawn = member_or_null(hud, "drawn");
  for (const std::string_view id : {"112", "117", "159", "150"}) {
    if (!positive_count(member_or_null(drawn, id))) return fmt::format("owner-draw {} never drew", id);
  }
  return std::nullopt;
}

std::optional<std::string> check_run_report(const Json& run) {
  if (auto errors = check_report_errors(member_or_null(run, "gpu_health"))) return errors;
  if (auto render = check_render_report(run)) return render;
  if (auto steps = check_steps(run)) return steps;
  const Json net = member_or_null(run, "net");
  if (!stages::is_true(net, "spawned")) return "the player never spawned (left floating as a spectator)";
  const Json seen = member_or_null(net, "players_seen");
  const Json drawn = member_or_null(net, "players_drawn");
  if (!seen.is_array() || !drawn.is_array()) return "the run reported no per-player draw counters";
  const Json faults = member_or_null(net, "player_faults");
  if (faults.is_array() && !faults.empty()) return fmt::format("other players could not be drawn: {}", debug_list(faults));
  if (seen.empty()) return "the server announced no other player to draw";
  const std::vector<Json> never = missing_entries(seen, drawn);
  if (!never.empty()) {
    return fmt::format("{} of the {} other players the server announced were ever drawn (never drawn: {})",
                       seen.size() - never.size(), seen.size(), debug_list(Json(never)));
  }
  if (auto torso = check_torso_clips(net)) return torso;
  return check_hud_facts(member_or_null(run, "hud"));
}

}  // namespace harness::client_session
