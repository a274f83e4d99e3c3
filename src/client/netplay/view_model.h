// The first-person view model each frame: brought in line with the weapon the local player holds (a switch
// back to the weapon held just before swaps two slots instead of building), advanced, posed and heard. Also
// the weapon switch the player asks for by action slot.
//
//   const auto parts = netplay::view_model(netplay, services, dt, ps, eye, angles, clip_empty);
//   draws.insert(draws.end(), parts.begin(), parts.end());
//   netplay::request_weapon(netplay, weapon);   // an action-slot command
//
// Building a view model and playing its sounds belong to the view-model and sound modules; the step reaches
// them through `ViewModelServices`.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/weapon_def.h"
#include "client/netplay/frame.h"
#include "client/netplay/netplay.h"
#include "client/netplay/view_model_state.h"
#include "sim/state/player_state.h"

namespace netplay {

class ViewModelServices {
 public:
  virtual ~ViewModelServices() = default;
  // Errors are the build's texts ("weapon has no view model", "weapon has no hand model" ...).
  virtual std::expected<std::unique_ptr<BuiltViewModel>, std::string> load_weapon(
      const std::shared_ptr<const assets::zone::ZoneWeaponDef>& weapon, std::optional<std::string_view> hands) = 0;
  // Plays an alias with no place and no entity.
  virtual void play_alias(std::string_view alias, float volume) = 0;
};

// Weapon flags value 2: the view model shows the offhand weapon.
inline constexpr std::uint32_t kViewsOffhand = 0x2;

// The parts to draw this frame; empty when nothing is to be drawn.
std::vector<PartInstance> view_model(Netplay& netplay, ViewModelServices& services, float frame_time,
                                     const sim::state::PlayerState& ps, const sim::Vec3& eye,
                                     const sim::Vec3& angles, bool clip_empty);

void request_weapon(Netplay& netplay, std::uint16_t weapon);

}  // namespace netplay
