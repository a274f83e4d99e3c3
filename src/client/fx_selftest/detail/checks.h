// What the effects self-test's checks share: the loaded map, the test spot, the weapon every weapon event
// resolves to, and the report they fill; and the checks themselves, in the files of their groups.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "assets/zone/gfx_world.h"
#include "assets/zone/weapon_def.h"
#include "client/effects/draws.h"
#include "client/effects/mapfx.h"
#include "client/effects/state.h"
#include "client/fx_selftest/run.h"
#include "content/registry.h"
#include "sim/world.h"

namespace fx_selftest::detail {

using fx::operator+;
using fx::operator-;
using fx::operator*;

struct Run {
  const std::filesystem::path& install;
  const content::ContentRegistry& content;
  std::shared_ptr<const assets::zone::GfxWorld> render_world;
  const sim::world::World& entity_world;
  TestSpot spot;
  std::shared_ptr<const assets::zone::ZoneWeaponDef> weapon;
  Report& report;

  void fail(std::string message) const { report.failures.push_back(std::move(message)); }
  nlohmann::json& metric(std::string_view key) const { return report.metrics[std::string(key)]; }
};

// The effect layer has no weapon 0: the checks' events name weapon 1, which resolves to the check's weapon.
inline constexpr std::uint16_t kEventWeapon = 1;

effects::ClientEffects new_state(const Run& run);
effects::WeaponResolver resolve_to(std::shared_ptr<const assets::zone::ZoneWeaponDef> weapon);
// Advances the state to `now` and collects its draws for the view (yaw and pitch in radians, pitch up).
void step(const Run& run, effects::ClientEffects& state, std::int32_t now, const fx::Vec3& view, float yaw,
          float pitch, effects::EffectDraws& draws);
// Plays the named effect at the point, its forward axis from yaw and pitch (radians, pitch up); a name the
// state's definitions lack is noted among its missing names.
void play_effect(effects::ClientEffects& state, std::string_view name, const fx::Vec3& origin, float yaw, float pitch);
std::uint64_t played(const effects::ClientEffects& state, std::string_view kind);

// Text forms of the failure lines: {"a", "b"} for a set of names, [1, 2] for a list of counts, {"k": v}
// for a kinds object, [x, y, z] for a point.
std::string name_set_form(const std::set<std::string, std::less<>>& names);
std::string count_list_form(std::span<const std::uint64_t> counts);
std::string kinds_form(const nlohmann::json& kinds);
std::string point_form(const fx::Vec3& point);
// The float as the report writes it: null when not finite.
nlohmann::json number(float value);

// Explosions, impacts and debris.
void check_explosion(const Run& run);
std::vector<std::uint8_t> check_impact_decals(const Run& run);  // the decal-capable surface types
void check_static_model_mark(const Run& run, std::span<const std::uint8_t> decal_surfaces);
// The debris check's fatal stop, when the map has no wide floor, is its message.
std::optional<std::string> check_debris(const Run& run);
void check_frag_blast(const Run& run);

// Weapon fire, tracers and shakes.
void check_shot(const Run& run);
void check_turret_round(const Run& run);
void check_turret_shake(const Run& run);
std::optional<std::string> check_tracers(const Run& run);
void check_rocket_trail(const Run& run);
void check_camera_shake(const Run& run);

// The look's vision and shock files, water and props.
void check_vision_and_shock(const Run& run);
void check_water(const Run& run);
void check_destructible_prop(const Run& run);

// Smoke, clouds and the effect content.
bool check_smoke(const Run& run);  // false when the smoke effect is missing
void check_artillery_clouds(const Run& run);
void check_map_effects(const Run& run);
void check_effect_content(const Run& run);
void check_ambient_effects(const Run& run);

}  // namespace fx_selftest::detail
