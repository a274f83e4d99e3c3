// The view-model tour's animation checks: a simulated player, its weapons run by player movement through an
// empty world, throws an off-hand grenade and empties its rifle into a reload while the view models of both
// weapons follow its player state; the animation slots they showed tell whether the throw shows the grenade
// and brings the rifle back, and whether the last round and the empty reload play their own animations.
// Only the client uses it.
//
//   const std::vector<std::string> problems = vmtour::check_animations(library);   // empty: all played
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/models/library.h"
#include "client/viewmodel/view_model.h"
#include "sim/pm/params.h"
#include "sim/state/inventory.h"
#include "sim/state/player_state.h"
#include "sim/state/user_cmd.h"
#include "sim/weapon/table.h"

namespace vmtour {

inline constexpr std::string_view kRifle = "ak47_mp";
inline constexpr std::string_view kGrenade = "frag_grenade_mp";
inline constexpr std::int32_t kStepMs = 10;
inline constexpr std::uint32_t kAttackButton = 1u << 0;
inline constexpr std::uint32_t kFragButton = 1u << 14;
// The player state's weapon flag that holds while an off-hand weapon is out of the holster.
inline constexpr std::uint32_t kOffhandInHand = 0x2;
inline constexpr std::uint8_t kReloadingState = 7;

// The view-model slots the checks look for.
inline constexpr std::uint8_t kThrowSlot = 3;
inline constexpr std::uint8_t kPinPullSlot = 4;
inline constexpr std::uint8_t kLastShotSlot = 5;
inline constexpr std::uint8_t kEmptyReloadSlot = 10;
inline constexpr std::uint8_t kQuickRaiseSlot = 18;

// One player's weapons under movement: its state, its inventory and the command before the next.
struct SimPlayer {
  const sim::weapon::WeaponTable* table = nullptr;
  std::shared_ptr<const sim::pm::MoveParams> params{};
  sim::state::PlayerState ps{};
  sim::state::Inventory inventory{};
  sim::state::UserCmd previous{};
};

// A new player at command time 10000 ms with the rifle and then the grenade, full ammunition, the rifle in
// hand and its first raise run out; "{} cannot be given" with the name of a weapon the inventory refuses.
std::expected<SimPlayer, std::string> new_sim_player(const sim::weapon::WeaponTable& table, std::uint16_t rifle,
                                                     std::uint16_t grenade);
// One 10 ms movement command with these buttons.
void step(SimPlayer& player, std::uint32_t buttons);

// The view model of the weapon of that name: "{} not loaded" when the content lacks it, else what
// viewmodel::load_weapon says.
std::expected<viewmodel::ViewModel, std::string> load_by_name(const models::ModelLibrary& library,
                                                             std::string_view name);

// The animation problems, in the order found; a failed set-up is the one problem "animation check: {}".
std::vector<std::string> check_animations(const models::ModelLibrary& library);

// An optional slot as the problems write it: "Some(5)" or "None".
std::string slot_form(std::optional<std::uint8_t> slot);

}  // namespace vmtour
