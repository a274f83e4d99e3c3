// A live HUD state for the owner-draw tests, built in a line or two: the weapon in hand, the two offhand
// slots, tracked players, vehicles and talkers. Everything not named keeps its fresh value.
//
//   hudstate::HudState hud = hudstate::testing::HudBuilder(1000).weapon("ak47_mp", 20, 60)
//                                .frag(2).player(7, {100, 0}).talker(3, "Ann").build();
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "client/hudstate/state.h"

namespace hudstate::testing {

class HudBuilder {
 public:
  explicit HudBuilder(std::int32_t now_ms = 1000) {
    hud_.now_ms = now_ms;
    hud_.live = true;
    hud_.health = 100;
    hud_.max_health = 100;
  }

  HudBuilder& not_live() {
    hud_.live = false;
    return *this;
  }
  HudBuilder& weapon(std::string name, std::int32_t clip, std::int32_t stock,
                     AmmoCounterKind counter = AmmoCounterKind::Magazine) {
    WeaponHud weapon;
    weapon.name = std::move(name);
    weapon.clip = clip;
    weapon.stock = stock;
    weapon.counter_fill = clip;
    weapon.counter_size = clip;
    weapon.clip_size = clip;
    weapon.has_reserve = stock > 0 ? 1 : 0;
    weapon.clip_empty = clip == 0 ? 1 : 0;
    weapon.counter = counter;
    hud_.weapon = std::move(weapon);
    return *this;
  }
  HudBuilder& frag(std::int32_t count) {
    hud_.frag = OffhandSlot{std::nullopt, count};
    return *this;
  }
  HudBuilder& second(std::int32_t count) {
    hud_.second = OffhandSlot{std::nullopt, count};
    return *this;
  }
  // A player seen this frame where he stands (previous position the same) unless `seen_ms` says otherwise.
  HudBuilder& player(std::uint16_t client, Vec2 at, bool friendly = false, std::optional<std::int32_t> seen_ms = {}) {
    TrackedPlayer& player = hud_.players[client];
    player.position = at;
    player.previous = at;
    player.friendly = friendly;
    player.last_seen_ms = seen_ms.value_or(hud_.now_ms);
    return *this;
  }
  HudBuilder& vehicle(Vec2 at, bool plane, bool enemy) {
    hud_.vehicles.push_back(VehicleMark{at.x, at.y, 0, plane, enemy});
    return *this;
  }
  HudBuilder& talker(std::uint8_t client, std::string name, bool other_team = false) {
    hud_.talkers.push_back(Talker{std::move(name), client, other_team});
    return *this;
  }
  // A compass map `width` units wide at the origin, with radar.
  HudBuilder& radar_map(float width, float angle = 0) {
    hud_.map = "compass_map_test";
    hud_.map_extent = {width, width};
    hud_.map_angle = angle;
    hud_.radar_active = true;
    return *this;
  }

  HudState build() const { return hud_; }

 private:
  HudState hud_;
};

}  // namespace hudstate::testing
