/*
 * Keeps a built view model matched to the weapon and hands in the player state and turns it into
 * the frame's parts, sounds and statistics. view_model() forms the key, lets switch_slots()
 * rearrange the two slots, and calls build() if the current slot still does not match. The lasting
 * state sits in netplay.view_model, and the order matters: the old model has to be put aside
 * before build() fills the current slot. request_weapon() stands apart and records a choice in
 * netplay.play.
 */
#include "client/netplay/view_model.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "content/registry.h"
#include "logging/dedup.h"
#include "logging/log.h"
#include "net/game_state.h"
#include "sim/weapon/table.h"

namespace netplay {
namespace {

constexpr std::string_view kTarget = "orvik::netplay";

// The hands index is part of the key, so a change of hands with the same weapon also leads to a
// new build.
ViewModelKey key_of(const sim::state::PlayerState& ps) {
  const std::uint32_t weapon = (ps.weapon_flags & kViewsOffhand) != 0 ? ps.offhand_weapon : ps.weapon;
  return {static_cast<std::uint16_t>(weapon), ps.view_model};
}

std::optional<std::string> hands_model_name(const Netplay& netplay, std::uint16_t hands) {
  const net::ui::GameState* state = game_state_of(netplay.connection);
  if (state == nullptr) return std::nullopt;
  const std::string_view name = net::ui::model_name(*state, hands);
  if (name.empty() || !content::find_xmodel(netplay.content_registry, name)) return std::nullopt;
  return std::string(name);
}

// The slot switch: a return to the weapon held just before takes its view model back.
void switch_slots(Netplay& netplay, const ViewModelKey& key) {
  ViewModelState& state = netplay.view_model;
  if (state.current.model && state.current.key == key) return;
  // This also holds when the current slot is empty after a failed build, so going back to the
  // earlier weapon needs no build.
  if (state.previous.model && state.previous.key == key) {
    std::swap(state.current, state.previous);
    state.current.model->restart_animation();
    state.weapon_name = sim::weapon::weapon_table::weapon_name(netplay.weapons, key.weapon);
    return;
  }
  // Only a built model is moved aside. After a failed build the current slot is empty, and moving
  // it would throw away the good model in the previous slot.
  if (state.current.model) {
    state.previous = std::move(state.current);
    state.current = {};
  }
}

void build(Netplay& netplay, ViewModelServices& services, const ViewModelKey& key) {
  ViewModelState& state = netplay.view_model;
  const std::string weapon_name(sim::weapon::weapon_table::weapon_name(netplay.weapons, key.weapon));
  const std::optional<std::string> hands = hands_model_name(netplay, key.hands);
  std::expected<std::unique_ptr<BuiltViewModel>, std::string> built =
      std::unexpected("weapon " + weapon_name + " not loaded");
  if (auto weapon = content::find_weapon(netplay.content_registry, weapon_name)) {
    built = services.load_weapon(weapon, hands ? std::optional<std::string_view>(*hands) : std::nullopt);
  }
  // A success that holds a null pointer is handled as a failure, since a slot without a model
  // means empty.
  if (built && *built) {
    state.weapon_name = weapon_name;
    state.current = {key, std::move(*built)};
    return;
  }
  if (key.weapon == 0) return;
  const std::string error = built ? std::string("view model build gave nothing") : built.error();
  static logging::dedup::DedupSite site;
  logging::warn(site, "view-model", kTarget, "view model unavailable", {{"weapon", weapon_name}, {"error", error}});
  // emplace keeps the first error of a weapon; the retries of later frames do not replace it.
  state.stats.weapons_without_models.emplace(std::to_string(key.weapon) + ":" + weapon_name, error);
}

float largest_magnitude(std::span<const float> values) {
  float out = 0;
  for (const float v : values) out = std::max(out, std::fabs(v));
  return out;
}

}  // namespace

std::vector<PartInstance> view_model(Netplay& netplay, ViewModelServices& services, float frame_time,
                                     const sim::state::PlayerState& ps, const sim::Vec3& eye,
                                     const sim::Vec3& angles, bool clip_empty) {
  ViewModelState& state = netplay.view_model;
  const ViewModelKey key = key_of(ps);
  switch_slots(netplay, key);
  if (!state.current.model || !(state.current.key == key)) build(netplay, services, key);
  std::vector<PartInstance> parts;
  if (!state.current.model) {
    state.overlay = {};
    state.present = false;
    state.drawn = false;
    return parts;
  }

  ++state.stats.frames;
  // Taking the movement empties the store, so it goes into one update and is counted once: {1.5,
  // -2} adds 3.5.
  const std::array<float, 2> movement = std::exchange(state.gun_movement, {});
  state.stats.speed_given += std::fabs(movement[0]) + std::fabs(movement[1]);
  const ViewModelInputs inputs{.movement = movement,
                               .gun_offsets = netplay.play.gun_landing,
                               .weapon_view = netplay.play.weapon_view,
                               .clip_empty = clip_empty};
  BuiltViewModel& model = *state.current.model;
  model.update(inputs, ps, eye, angles, frame_time, parts, state.pending_sounds);
  for (const std::string& alias : std::exchange(state.pending_sounds, {})) services.play_alias(alias, 1.0f);

  const ViewModelMotion motion = model.motion();
  const float recoil = largest_magnitude(motion.recoil);
  state.stats.recoil_max = std::max(state.stats.recoil_max, recoil);
  state.stats.sway_max = std::max(state.stats.sway_max, largest_magnitude(motion.sway));
  // This compares with the last update, so it must run before recoiling is overwritten. Recoils of
  // 3, 0, 0 count one settling.
  if (recoil == 0 && state.recoiling) ++state.stats.recoil_settled;
  state.recoiling = recoil != 0;
  state.stats.has_spring = motion.spring;

  state.overlay = model.overlay();
  state.present = true;
  if (state.overlay.material) {
    state.drawn = false;
  } else {
    state.drawn = netplay.play.settings.draw_gun;
  }
  // Parts are dropped after the update, so the animation, its sounds and the recoil run on behind
  // an overlay or with the gun switched off.
  if (!state.drawn) parts.clear();
  return parts;
}

void request_weapon(Netplay& netplay, std::uint16_t weapon) {
  FrameState& play = netplay.play;
  play.pending_switch = {true, weapon};
  if (weapon == 0) return;
  const sim::weapon::WeaponDef& def = netplay.weapons.def(weapon);
  if (def.inventory_type == sim::weapon::InventoryType::Primary) {
    play.primary_to_return = weapon;
    return;
  }
  // The alternate weapon is looked up only after contains() accepts it. Where neither weapon is a
  // primary, the earlier primary_to_return stands.
  const std::uint16_t alt = static_cast<std::uint16_t>(def.alt_weapon);
  if (alt != 0 && netplay.weapons.contains(alt) &&
      netplay.weapons.def(alt).inventory_type == sim::weapon::InventoryType::Primary) {
    play.primary_to_return = alt;
  }
}

}  // namespace netplay
