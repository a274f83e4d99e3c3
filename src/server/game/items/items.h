// Weapon items: weapons lying in the world, placed by the map ("weapon_" and the weapon's name) or dropped
// by players. Touching an item takes ammunition only; the use button takes the weapon, dropping the
// current primary where the item lay when two are held already. Dropped weapons are capped by
// g_maxDroppedWeapons: the one farthest from every player goes first, never one being picked up.
//
//   items::touch_item(ctx, client, item, /*by_touch=*/false);       // a use press on the item
//   const auto drop = items::drop_weapon(ctx, client, weapon, option);
//
// Belongs to the game rules (src/server/game/): above the entity side and the missiles, below the triggers and the
// script host.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "server/game/context.h"
#include "server/core/server.h"
#include "sim/trajectory.h"
#include "sim/weapon/table.h"

namespace server {

// The rounds an item carries for one weapon: a clip of -1 marks a clip-only entry; weapon 0 none.
struct AmmoEntry {
  std::int32_t clip = -1;
  std::int32_t stock = 0;
  std::uint16_t weapon = 0;
  bool operator==(const AmmoEntry&) const = default;
};
// The weapon's entry and its alt weapon's.
using AmmoSummary = std::array<AmmoEntry, 2>;

struct WeaponItem {
  std::uint16_t dropped = 0;  // 1 when a player dropped it
  std::uint16_t dropper = 0;  // that player's client number
  AmmoSummary ammo{};
  std::int32_t drop_time = 0;  // level time of the drop + 1000; 0 for placed items
  std::uint16_t weapon = 0;
  std::uint8_t being_taken = 0;  // 1 while a pickup runs: the drop cap never frees it then
  std::uint8_t model_option = 0;
  sim::world::Trajectory pos;  // a dropped weapon falls from where it was let go
};

namespace items {

inline constexpr std::uint32_t kItemContents = 0x407C0108;
inline constexpr Vec3 kItemMins = {-1.0f, -1.0f, -1.0f};
inline constexpr Vec3 kItemMaxs = {1.0f, 1.0f, 1.0f};
inline constexpr std::uint8_t kEventPickup = 9;
inline constexpr std::uint8_t kEventGrenadePickup = 10;
inline constexpr std::int32_t kMostDroppedWeapons = 32;
inline constexpr float kNoPlayerDistance = 999998029824.0f;
inline constexpr std::string_view kCantCarryMoreAmmo = "GAME_PICKUP_CANTCARRYMOREAMMO";
inline constexpr std::string_view kCantGetPrimary = "GAME_CANT_GET_PRIMARY_WEAP_MESSAGE";

AmmoSummary ammo_summary(const sim::weapon::WeaponTable& table, const sim::state::Inventory& inventory,
                         std::uint32_t weapon);

struct Pickup {
  bool taken = false;
  std::uint8_t event = 0;  // 0: nothing happened
};

struct Drop {
  bool dropped = false;
  std::uint16_t entity = 0;
};

void touch_item(game::GameContext& ctx, std::uint16_t client, std::uint16_t item, bool by_touch);
Pickup take_weapon_item(game::GameContext& ctx, std::uint16_t client, std::uint16_t item, std::uint16_t weapon);
Pickup take_item_ammo(game::GameContext& ctx, std::uint16_t client, std::uint16_t item, std::uint16_t weapon);
Drop drop_weapon(game::GameContext& ctx, std::uint16_t client, std::uint16_t weapon, std::uint8_t model_option);

struct ItemSpawn {
  std::uint16_t weapon = 0;
  std::uint16_t dropper = 0;
  AmmoSummary ammo{};
  Vec3 position{};
  Vec3 angles{};
  Vec3 velocity{};
  bool dropped = true;
  std::uint8_t model_option = 0;
};
// Frees dropped weapons down below the cap first; the error is spawn_entity's.
std::expected<std::uint16_t, std::string> spawn_weapon_item(game::GameContext& ctx, const ItemSpawn& spawn);
// The cap g_maxDroppedWeapons sets: below 2 counts as 1, at most 32.
std::int32_t dropped_weapon_cap(const Server& server);

void drop_grenades_on_death(game::GameContext& ctx, std::uint16_t client, bool suicide);
// A map's "weapon_<name>" entity becomes an item of that weapon with rounds drawn from its number.
void setup_map_weapon(Server& server, std::uint16_t entity);
// The rounds a placed item of the weapon carries, drawn from a sequence seeded by the entity number.
AmmoSummary placed_item_ammo(const sim::weapon::WeaponTable& table, std::uint16_t weapon, std::uint16_t entity);
// "Entity is not an item." unless the entity is an item with weapon data; the clip is limited to the
// weapon's clip size.
std::expected<void, std::string> set_item_ammo(Server& server, std::uint16_t entity, std::int32_t clip,
                                               std::int32_t stock, std::uint8_t slot);

void notify_trigger(game::GameContext& ctx, std::uint16_t item, std::uint16_t client, bool swapped,
                    std::optional<std::uint16_t> dropped);
// The key alone, or with the weapon's display name after the byte 0x14 when it has one.
void client_print_weapon(Server& server, std::uint16_t client, std::string_view key, std::uint16_t weapon);
std::optional<std::string> weapon_world_model(const Server& server, std::uint16_t weapon, std::uint8_t option);
// Where the entity's box comes to rest when put down at the point.
Vec3 settle_position(const Server& server, std::uint16_t entity, const Vec3& point);
void remove_weapon(Server& server, std::uint16_t client, std::uint16_t weapon);

// The game hooks the item rules fill: drops at death and the items' weapon data for itemweaponsetammo.
class ItemHooks : public game::GameHooks {
 public:
  void drop_items(game::GameContext& ctx, std::uint16_t client, bool suicide) override;
  bool item_has_weapon(const Server& server, std::uint16_t item) const override;
  void set_item_ammo(Server& server, std::uint16_t item, std::int32_t clip, std::int32_t stock,
                     std::uint8_t slot) override;
};

}  // namespace items
}  // namespace server
