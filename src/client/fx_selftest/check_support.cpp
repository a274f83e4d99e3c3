/*
 * Gives the effect checks their common steps: making a client effect state, advancing it by a
 * frame, playing an effect by name and turning results into text or JSON. A check makes one state,
 * plays into it, then calls the frame step with rising times and reads the draws it fills.
 */
#include "client/fx_selftest/detail/checks.h"

#include <cmath>

#include <fmt/format.h>

#include "client/effects/update.h"
#include "fx/place.h"

namespace fx_selftest::detail {

effects::ClientEffects new_state(const Run& run) { return effects::new_effects(run.content, run.render_world); }

// The resolver ignores the weapon number it is asked for and shares ownership of the definition,
// which therefore lives as long as the resolver does.
effects::WeaponResolver resolve_to(std::shared_ptr<const assets::zone::ZoneWeaponDef> weapon) {
  return [weapon = std::move(weapon)](std::uint16_t) { return weapon; };
}

// The update comes first so that the draws show the effects as they stand at `now`, not at the
// previous frame.
void step(const Run& run, effects::ClientEffects& state, std::int32_t now, const fx::Vec3& view, float yaw,
          float pitch, effects::EffectDraws& draws) {
  effects::update(state, now, run.entity_world, run.entity_world);
  // The checks give the pitch positive upward; the view takes it positive downward.
  effects::collect_draws(state, view, yaw, -pitch, 0, draws);
}

// Angles are in radians. Yaw 0 and pitch 0 give the direction (1, 0, 0), and a positive pitch
// tilts it upward. An unknown name is noted in the state and nothing is spawned.
void play_effect(effects::ClientEffects& state, std::string_view name, const fx::Vec3& origin, float yaw, float pitch) {
  const fx::EffectDefRef def = fx::find_def(*state.system.library, name);
  if (!def) {
    effects::add_missing(state, name);
    return;
  }
  const fx::Vec3 forward{std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), std::sin(pitch)};
  effects::spawn_kind(state, "play_at", def, fx::placement_from_dir(origin, forward));
}

std::uint64_t played(const effects::ClientEffects& state, std::string_view kind) {
  return effects::spawn_count(state, kind);
}

std::string name_set_form(const std::set<std::string, std::less<>>& names) {
  std::string out = "{";
  for (const std::string& name : names) {
    // A size above 1 means an entry already follows the brace, so the separator never leads.
    if (out.size() > 1) out += ", ";
    out += nlohmann::json(name).dump();
  }
  return out + "}";
}

std::string count_list_form(std::span<const std::uint64_t> counts) { return fmt::format("[{}]", fmt::join(counts, ", ")); }

std::string kinds_form(const nlohmann::json& kinds) {
  std::string out = "{";
  for (const auto& [name, count] : kinds.items()) {
    if (out.size() > 1) out += ", ";
    out += fmt::format("{}: {}", nlohmann::json(name).dump(), count.dump());
  }
  return out + "}";
}

std::string point_form(const fx::Vec3& point) { return fmt::format("[{}, {}, {}]", point[0], point[1], point[2]); }

// JSON has no form for infinities or NaN, so these become null.
nlohmann::json number(float value) { return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(); }

}  // namespace fx_selftest::detail
