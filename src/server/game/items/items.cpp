/*
 * Moves weapons between players' inventories and item entities in the world, and launches grenades
 * from dying players. A touch or use press goes through touch_item, which checks that the item can
 * be taken, hands over rounds or the whole weapon, then adds the player event and frees the item.
 * Swaps and plain drops meet in drop_weapon and spawn_weapon_item, which make room under the drop
 * cap before adding an entity. They share the level's entity table, its dropped_weapons list and
 * the being_taken mark that protects an item during a pickup. The order matters: rounds are
 * counted before a weapon leaves the inventory, and scripts are notified before an item is freed.
 */
#include "server/game/items/items.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "server/core/cvar.h"
#include "server/game/client_print.h"
#include "server/game/random.h"
#include "server/game/missile/missile.h"
#include "sim/pm/phases.h"
#include "sim/weapon/inventory.h"
#include "util/ascii.h"

namespace server::items {
namespace {

namespace inventory = sim::weapon::inventory;
namespace roles = assets::zone::weapon_roles;
using sim::weapon::InventoryType;
using sim::weapon::WeaponDef;

constexpr std::uint32_t kSettleMask = 0x491;
// Tested against the player state's weapon_flags: when set, a live grenade is the offhand weapon,
// otherwise it is the current weapon.
constexpr std::uint32_t kOffhandInHand = 0x2;
constexpr std::uint32_t kPerkGrenadeDeath = 0x40;

// Null for a number out of range, a free slot or an entity without weapon data. The pointer is
// borrowed from the entity's shared record, so look it up again after anything that may free the
// entity or replace its item.
WeaponItem* item_of(LevelState& level, std::uint16_t number) {
  if (number >= level.entities.size() || !level.entities[number].in_use()) return nullptr;
  return level.entities[number].item.get();
}

// A client number doubles as the player's entity number, so it is checked against the entity table
// before it is used as an index there.
bool is_live_player(const Server& server, std::uint16_t client) {
  const auto& entities = server.level.entities;
  return game::is_client_number(server, client) && client < entities.size() && entities[client].in_use() &&
         entities[client].health > 0;
}

// Weapon 0 means none, and numbers above 255 are turned away before they reach the held set.
bool holds(const sim::state::Inventory& inv, std::uint32_t weapon) {
  return weapon >= 1 && weapon <= 255 && inv.held.has(weapon);
}

void add_event(Server& server, std::uint16_t client, std::uint8_t event, std::uint16_t weapon) {
  sim::pm::add_event(server.level.clients[client].ps, event, static_cast<std::uint8_t>(weapon & 0xFF));
}

// Holding the weapon already means the refusal was about its ammunition; otherwise the player is
// told that the primary cannot be had.
void refuse_pickup(Server& server, std::uint16_t client, std::uint16_t weapon) {
  if (holds(server.level.clients[client].inventory, weapon)) {
    client_print_weapon(server, client, kCantCarryMoreAmmo, weapon);
  } else {
    game::client_print(server, client, kCantGetPrimary);
  }
}

// Rounds the player accepted come off the item's stock first, then its clip.
void take_from_entry(AmmoEntry& entry, std::int32_t accepted) {
  // With clip 10, stock 30 and 35 accepted, the stock gives 30 and the clip the other 5, leaving
  // clip 5 and stock 0.
  const std::int32_t from_stock = std::clamp(accepted, 0, std::max(entry.stock, 0));
  entry.stock -= from_stock;
  const std::int32_t rest = accepted - from_stock;
  // The guard leaves a clip of -1 untouched, because that value is a marker and not a count.
  if (entry.clip > 0) entry.clip = std::max(entry.clip - std::max(rest, 0), 0);
}

// The % operator keeps the sign of the dividend, so a negative result is moved up by the divisor:
// -7 with divisor 5 gives -2, then 3. A divisor of zero or less yields 0 instead of dividing.
std::int32_t positive_mod(std::int64_t value, std::int64_t divisor) {
  if (divisor <= 0) return 0;
  const std::int64_t r = value % divisor;
  return static_cast<std::int32_t>(r < 0 ? r + divisor : r);
}

// The four 15-bit draws of a placed item, in the order they are used.
class PlacedDraws {
 public:
  // The entity number is the only input, so the same entity gets the same four draws each time.
  // The arithmetic is unsigned and wraps by design; the shift and mask keep values from 0 to
  // 32767.
  explicit PlacedDraws(std::uint16_t entity) {
    const std::uint32_t s = (static_cast<std::uint32_t>(entity) * 0x9E3779B1u) ^ 0x9E3779B9u;
    static constexpr std::uint32_t kSteps[4][2] = {
        {0x41C64E6Du, 0x3039u}, {0xC2A29A69u, 0xD3DC167Eu}, {0x807DBCB5u, 0xA70427DFu}, {0xEE067F11u, 0xD6651C2Cu}};
    for (std::size_t i = 0; i < 4; ++i) draws_[i] = ((s * kSteps[i][0] + kSteps[i][1]) >> 16) & 0x7FFFu;
  }
  // Gives 0 once the four draws are used up. Two entries with at most two draws each stay within
  // that limit.
  std::int32_t next() { return next_ < draws_.size() ? static_cast<std::int32_t>(draws_[next_++]) : 0; }

 private:
  std::array<std::uint32_t, 4> draws_{};
  std::size_t next_ = 0;
};

// Draws a total between the two bounds, then splits it into clip and stock. With bounds 10 and 40,
// a draw of 100 gives 10 + 100 mod 31 = 17 rounds; with a clip size of 30, a second draw of 8 puts
// 8 in the clip and 9 in stock. Early returns leave draws unused, so the alt weapon's entry then
// starts from an earlier draw.
AmmoEntry placed_entry(const WeaponDef& def, std::uint16_t weapon, PlacedDraws& draws) {
  const auto a = static_cast<std::int32_t>(roles::item_ammo_low(def.params));
  const auto b = static_cast<std::int32_t>(roles::item_ammo_high(def.params));
  const std::int32_t lo = std::min(a, b);
  const std::int32_t hi = std::max(a, b);
  // The clip starts at 0, not at the default -1, so picking up an empty item sets the weapon's
  // clip to zero instead of leaving it alone.
  AmmoEntry entry{.clip = 0, .stock = 0, .weapon = weapon};
  if (hi < 0) return entry;
  // The span is computed in 64 bits so that widely spaced bounds cannot overflow. A negative low
  // bound is a chance of an empty item: for -5 to 5, six of the eleven possible totals leave no
  // rounds.
  const std::int32_t total = lo + positive_mod(draws.next(), std::int64_t{hi} - lo + 1);
  if (total <= 0) return entry;
  // A clip size of 1 takes no draw. Otherwise v runs from 0 to the clip size and may exceed the
  // total, which is why both lines below limit their result: v 19 with total 17 gives clip 17 and
  // stock 0.
  const std::int32_t v = def.clip_size == 1 ? 1 : positive_mod(draws.next(), std::int64_t{def.clip_size} + 1);
  entry.clip = std::min(v, total);
  entry.stock = std::max(total - v, 0);
  return entry;
}

// The current primary the player may drop for a swap, as its own primary: an alt mode counts through the
// weapon it belongs to.
std::optional<std::uint16_t> droppable_primary(const Server& server, const sim::state::Inventory& inv,
                                               std::uint32_t current) {
  if (!holds(inv, current)) return std::nullopt;
  const WeaponDef& def = server.weapons.def(current);
  if (def.inventory_type == InventoryType::Primary) return static_cast<std::uint16_t>(current);
  if (def.inventory_type == InventoryType::AltMode && def.alt_weapon != 0 &&
      server.weapons.def(def.alt_weapon).inventory_type == InventoryType::Primary) {
    // The alt mode's own number is returned here; drop_weapon turns it into the weapon it belongs
    // to.
    return static_cast<std::uint16_t>(current);
  }
  return std::nullopt;
}

// Clears an item's being-taken flag on every way out of a weapon pickup.
struct BeingTaken {
  LevelState& level;
  std::uint16_t item;
  // Keeps the entity number and not the record's address, because the record may be replaced or
  // freed while the pickup runs. The destructor looks it up afresh and does nothing if it is gone.
  explicit BeingTaken(LevelState& l, std::uint16_t n) : level(l), item(n) {
    if (WeaponItem* record = item_of(level, item)) record->being_taken = 1;
  }
  ~BeingTaken() {
    if (WeaponItem* record = item_of(level, item)) record->being_taken = 0;
  }
  // A copy's destructor would clear the flag while the pickup is still running.
  BeingTaken(const BeingTaken&) = delete;
  BeingTaken& operator=(const BeingTaken&) = delete;
};

// The listed drop to free for a new one, or none when every listed drop is being picked up.
std::optional<std::uint16_t> drop_to_free(game::GameContext& ctx) {
  // Picks the drop whose nearest live player is farthest away, comparing squared distances. A drop
  // 100 units from one player and 900 from another scores 10000; one 300 units from both scores
  // 90000 and is freed first.
  Server& server = ctx.server;
  const LevelState& level = server.level;
  std::vector<Vec3> players;
  for (std::uint16_t c = 0; c < level.clients.size(); ++c) {
    if (level.clients[c].connection_state == GameClient::kInGame && is_live_player(server, c)) {
      players.push_back(level.entities[c].origin);
    }
  }
  std::optional<std::uint16_t> best;
  // Below any squared distance, so even a drop lying exactly on a player can become the choice.
  float best_distance = -1.0f;
  for (const std::uint16_t n : level.dropped_weapons) {
    // Dereferenced unchecked: spawn_weapon_item removes numbers without an item from the list
    // before it calls here.
    const WeaponItem& record = *level.entities[n].item;
    if (record.being_taken != 0 || roles::keep_dropped(server.weapons.def(record.weapon).params) != 0) continue;
    // With no live player in the game, the drops all tie at this value, and the strict comparison
    // below keeps the one listed first.
    float nearest = kNoPlayerDistance;
    for (const Vec3& p : players) {
      const Vec3& o = level.entities[n].origin;
      const float dx = o[0] - p[0], dy = o[1] - p[1], dz = o[2] - p[2];
      nearest = std::min(nearest, dx * dx + dy * dy + dz * dz);
    }
    if (nearest > best_distance) {
      best_distance = nearest;
      best = n;
    }
  }
  if (best) return best;
  server.level.queued_prints.push_back(fmt::format(
      "Could not find a suitable weapon entity to free out of {} possible.  Using index zero.\n", dropped_weapon_cap(server)));
  // The oldest that is not being picked up: freeing that one would lose the swap's own weapon.
  for (const std::uint16_t n : level.dropped_weapons) {
    // Only the being-taken flag counts here, so a weapon marked to be kept can still be freed when
    // nothing else qualifies.
    if (level.entities[n].item->being_taken == 0) return n;
  }
  return std::nullopt;
}

void launch_death_grenade(game::GameContext& ctx, std::uint16_t client, std::uint16_t weapon, const Vec3& start,
                          std::int32_t fuse_ms) {
  LevelState& level = ctx.server.level;
  Vec3 velocity{};
  // Maps each random draw to a speed around zero, separately per axis: a draw of 0.75 gives 80,
  // and 0.5 gives 0.
  for (float& v : velocity) v = (2.0f * game::random_float(level) - 1.0f) * 160.0f;
  const auto launched = missile::launch_grenade(
      ctx, ctx.server.weapons,
      {.client = client, .weapon = weapon, .start = start, .velocity = velocity, .tumble = true, .fuse_ms = fuse_ms});
  if (!launched) level.queued_prints.push_back(fmt::format("fire_grenade: {}\n", launched.error()));
}

}  // namespace

// Only reads the inventory, so a caller that drops the weapon must take this summary before
// removing it.
AmmoSummary ammo_summary(const sim::weapon::WeaponTable& table, const sim::state::Inventory& inv, std::uint32_t weapon) {
  const inventory::DropAmmo drop = inventory::drop_ammo(table, inv, weapon);
  return {AmmoEntry{drop.clip, drop.excess, drop.weapon}, AmmoEntry{drop.alt_clip, drop.alt_excess, drop.alt_weapon}};
}

// A touch collects ammunition and a use press takes the weapon. An entity without weapon data can
// still be a grenade missile of the primary offhand class, which is picked up whole. Refusals are
// printed for use presses only, and not to the player who dropped the item.
void touch_item(game::GameContext& ctx, std::uint16_t client, std::uint16_t item, bool by_touch) {
  Server& server = ctx.server;
  LevelState& level = server.level;
  if (!is_live_player(server, client) || !game::entity_in_use(server, item)) return;
  GameClient& record = level.clients[client];
  Pickup pickup;
  std::uint16_t weapon = 0;
  if (const WeaponItem* wi = item_of(level, item)) {
    weapon = wi->weapon;
    const bool can = inventory::can_take_item(server.weapons, record.inventory, record.ps, false,
                                              static_cast<std::uint8_t>(wi->dropped), wi->dropper, by_touch, weapon);
    if (can) {
      pickup = by_touch ? take_item_ammo(ctx, client, item, weapon) : take_weapon_item(ctx, client, item, weapon);
    } else if (!by_touch && !(wi->dropped == 1 && wi->dropper == client)) {
      refuse_pickup(server, client, weapon);
    }
  } else if (const auto& missile = level.entities[item].missile;
             missile && server.weapons.def(missile->weapon).offhand_class == sim::weapon::OffhandClass::Primary) {
    // Copied out because the missile is reached by reference into the entity, which is freed a few
    // lines below.
    const std::uint16_t grenade = missile->weapon;
    if (inventory::can_take_item(server.weapons, record.inventory, record.ps, true, 0, 0, by_touch, grenade)) {
      // Both notifications go out while the grenade entity still exists; after free_entity there
      // would be nothing left to notify on.
      notify_trigger(ctx, item, client, false, std::nullopt);
      add_event(server, client, kEventGrenadePickup, grenade);
      game::notify(ctx, item, "death", {});
      if (server.game) game::free_entity(level, *server.game, item);
    } else if (!by_touch) {
      refuse_pickup(server, client, grenade);
    }
    return;
  }
  if (pickup.event == 0) return;
  add_event(server, client, pickup.event, weapon);
  // An item that only gave shared ammunition to a player without its weapon reports taken as false
  // and stays in the world.
  if (pickup.taken && server.game) game::free_entity(level, *server.game, item);
}

// Offers the item's rounds entry by entry and keeps what the inventory did not accept. It needs
// the player to hold the weapon or one that shares its ammunition; otherwise nothing changes.
Pickup take_item_ammo(game::GameContext& ctx, std::uint16_t client, std::uint16_t item, std::uint16_t weapon) {
  Server& server = ctx.server;
  LevelState& level = server.level;
  WeaponItem* source = item_of(level, item);
  if (source == nullptr) return {};
  WeaponItem copy = *source;
  GameClient& record = level.clients[client];
  const bool held = holds(record.inventory, weapon);
  if (!held && !inventory::shares_ammo(server.weapons, record.inventory, weapon)) return {};
  std::array<bool, 2> received{};
  for (std::size_t i = 0; i < copy.ammo.size(); ++i) {
    AmmoEntry& entry = copy.ammo[i];
    if (entry.weapon == 0) continue;
    // The clip's rounds are offered only to a player who holds the weapon: clip 10 and stock 20
    // offer 30 to a holder and 20 to anyone else. A clip of -1 counts as 0.
    const std::int32_t offer = held ? std::max(entry.clip, 0) + entry.stock : entry.stock;
    const std::int32_t accepted = inventory::add_ammo(server.weapons, record.inventory, record.ps, entry.weapon,
                                                      copy.model_option, offer, false);
    if (accepted <= 0) continue;
    take_from_entry(entry, accepted);
    received[i] = true;
  }
  // The reduced counts are written back to the item, so one that stays in the world offers only
  // what is left.
  source->ammo = copy.ammo;
  if (!received[0] && !received[1]) return {};
  if (cvar::get_int(server.cvars, "pickupPrints") != 0) {
    for (std::size_t i = 0; i < received.size(); ++i) {
      if (!received[i]) continue;
      const std::uint16_t w = copy.ammo[i].weapon;
      client_print_weapon(server, client, server.weapons.def(w).clip_only ? "GAME_PICKUP_CLIPONLY_AMMO" : "GAME_PICKUP_AMMO", w);
    }
  }
  notify_trigger(ctx, item, client, false, std::nullopt);
  // For a holder the item counts as taken once any round is accepted, and touch_item then frees it
  // even if rounds remain in it.
  return {held, kEventPickup};
}

// Gives the player the weapon with its rounds, first dropping the current primary when two are
// held. The old primary takes the item's place in the world, and its rounds are counted again
// after the pickup.
Pickup take_weapon_item(game::GameContext& ctx, std::uint16_t client, std::uint16_t item, std::uint16_t weapon) {
  Server& server = ctx.server;
  LevelState& level = server.level;
  if (item_of(level, item) == nullptr) return {};
  // Must come before drop_weapon: with the drop list at its cap, spawning the swapped weapon frees
  // a listed drop, which could otherwise be this very item.
  const BeingTaken mark(level, item);
  // A full copy, so later steps do not depend on the live record. It is made after the mark, so
  // its being_taken is 1.
  const WeaponItem copy = *item_of(level, item);
  GameClient& record = level.clients[client];
  const WeaponDef& def = server.weapons.def(weapon);
  std::optional<std::uint16_t> swapped;
  if (def.inventory_type == InventoryType::Primary) {
    const std::uint32_t current = record.ps.weapon;
    if (current != 0 && !holds(record.inventory, current)) return {};
    if (inventory::holds_two_primaries(server.weapons, record.inventory)) {
      const auto droppable = droppable_primary(server, record.inventory, current);
      if (!droppable) {
        game::client_print(server, client, kCantGetPrimary);
        return {};
      }
      const Drop drop = drop_weapon(ctx, client, *droppable, record.inventory.model_options[*droppable]);
      // No entity comes back when the old primary had no usable rounds and was simply removed; the
      // pickup then goes on and reports no swap.
      if (drop.dropped) {
        GameEntity& dropped = level.entities[drop.entity];
        // drop_weapon threw the weapon from the player, so its position, angles and trajectory are
        // replaced to make it lie still where the item was. The entity must be linked again
        // because its origin changed.
        const Vec3 at = settle_position(server, drop.entity, level.entities[item].origin);
        dropped.origin = at;
        dropped.angles = level.entities[item].angles;
        if (dropped.item) dropped.item->pos = sim::world::stationary_trajectory(at);
        if (server.game) game::link_entity(level, *server.game, drop.entity);
        swapped = drop.entity;
      }
    }
  }
  inventory::add_weapon(server.weapons, record.inventory, record.ps, weapon, copy.model_option);
  for (const AmmoEntry& entry : copy.ammo) {
    if (entry.weapon == 0) continue;
    // A clip of -1 skips this and leaves the weapon's clip as it is. The stock goes through
    // add_ammo in either case.
    if (entry.clip >= 0) inventory::set_clip_ammo(server.weapons, record.inventory, entry.weapon, entry.clip);
    inventory::add_ammo(server.weapons, record.inventory, record.ps, entry.weapon, copy.model_option, entry.stock, false);
  }
  if (swapped) {
    GameEntity& dropped = level.entities[*swapped];
    if (dropped.item) {
      // A new record based on the item picked up, keeping the dropped weapon's number and
      // trajectory. The rounds are read from the inventory as it stands after the pickup.
      auto refilled = std::make_shared<WeaponItem>(copy);
      refilled->weapon = dropped.item->weapon;
      refilled->pos = dropped.item->pos;
      // The copy was made under the mark; left at 1, the drop cap would pass over this item for as
      // long as it lies there.
      refilled->being_taken = 0;
      refilled->ammo = ammo_summary(server.weapons, record.inventory, dropped.item->weapon);
      dropped.item = std::move(refilled);
    }
  }
  notify_trigger(ctx, item, client, swapped.has_value(), swapped);
  // A grenade with an offhand class is thrown from the offhand, so picking it up does not ask the
  // player to switch to it.
  const bool thrown_offhand =
      def.weapon_type == sim::weapon::WeaponType::Grenade && def.offhand_class != sim::weapon::OffhandClass::None;
  if (!thrown_offhand && holds(record.inventory, weapon)) record.inventory.pending_weapon = weapon;
  return {true, kEventPickup};
}

// Throws a held weapon into the world as an item, or just removes it when it has no rounds to
// carry. A result of dropped = false therefore does not tell whether the player still has the
// weapon.
Drop drop_weapon(game::GameContext& ctx, std::uint16_t client, std::uint16_t weapon, std::uint8_t model_option) {
  Server& server = ctx.server;
  LevelState& level = server.level;
  if (!game::is_client_number(server, client)) return {};
  const WeaponDef& asked = server.weapons.def(weapon);
  if (asked.inventory_type == InventoryType::AltMode) {
    if (asked.alt_weapon == 0) {
      level.queued_prints.push_back(fmt::format(
          "drop_weapon(): Trying to drop alt-type weapon, \"{}\", but it has no corresponding altWeapon set.\n", asked.name));
      return {};
    }
    // An alt mode cannot lie in the world by itself, so the weapon it belongs to is dropped in its
    // place.
    weapon = asked.alt_weapon;
  }
  GameClient& record = level.clients[client];
  const WeaponDef& def = server.weapons.def(weapon);
  // A clip-only weapon must have rounds in its clip to become an item.
  const bool droppable = holds(record.inventory, weapon) &&
                         inventory::has_any_ammo(server.weapons, record.inventory, weapon) &&
                         !(def.clip_only && record.inventory.clip[def.clip_index] == 0);
  if (!droppable) {
    remove_weapon(server, client, weapon);
    return {};
  }
  const GameEntity& player = level.entities[client];
  // Starts half the player's box height above the origin: mins 0 and maxs 70 give 35 units up.
  const Vec3 at = {player.origin[0], player.origin[1], player.origin[2] + (player.maxs[2] - player.mins[2]) * 0.5f};
  const float forward = cvar::get_float(server.cvars, "g_dropForwardSpeed");
  const float up = cvar::get_float(server.cvars, "g_dropUpSpeedBase");
  const float up_rand = cvar::get_float(server.cvars, "g_dropUpSpeedRand");
  const float horz_rand = cvar::get_float(server.cvars, "g_dropHorzSpeedRand");
  const float r1 = game::random_float(level);
  const float r2 = game::random_float(level);
  const float r3 = game::random_float(level);
  // Only the yaw steers the throw, so looking up or down makes no difference. At yaw 90 the
  // forward speed goes entirely into y, before the random spread is added.
  const float yaw = player.angles[1] * (3.14159265358979f / 180.0f);
  const Vec3 velocity = {std::cos(yaw) * forward + (2.0f * r1 - 1.0f) * horz_rand,
                         std::sin(yaw) * forward + (2.0f * r2 - 1.0f) * horz_rand, up + (2.0f * r3 - 1.0f) * up_rand};
  const auto spawned = spawn_weapon_item(ctx, {.weapon = weapon,
                                               .dropper = client,
                                               .ammo = ammo_summary(server.weapons, record.inventory, weapon),
                                               .position = at,
                                               .angles = {0.0f, player.angles[1], 0.0f},
                                               .velocity = velocity,
                                               .dropped = true,
                                               .model_option = model_option});
  if (!spawned) {
    level.queued_prints.push_back(fmt::format("drop_weapon: {}\n", spawned.error()));
    // The weapon is still in the inventory here, so a failed spawn costs the player nothing.
    return {};
  }
  remove_weapon(server, client, weapon);
  return {true, *spawned};
}

// Settings of 0 or below give 1 and a setting of 100 gives 32, so there is always room for at
// least one drop.
std::int32_t dropped_weapon_cap(const Server& server) {
  return std::clamp(cvar::get_int(server.cvars, "g_maxDroppedWeapons"), 1, kMostDroppedWeapons);
}

// Makes room first, then builds the item and lists it once it has an entity number. With a cap of
// 16 and 16 drops listed, one is freed and the new one brings the count back to 16. Drops freed
// for room stay freed even if the spawn then fails.
std::expected<std::uint16_t, std::string> spawn_weapon_item(game::GameContext& ctx, const ItemSpawn& spawn) {
  Server& server = ctx.server;
  LevelState& level = server.level;
  const std::int32_t cap = dropped_weapon_cap(server);
  // Entities can be freed without this list being told. Stale numbers would count against the cap,
  // and drop_to_free would follow a null item.
  std::erase_if(level.dropped_weapons, [&](std::uint16_t n) { return item_of(level, n) == nullptr; });
  // Each pass frees one listed drop or gives up, so the list only shrinks and the loop ends; when every
  // listed drop is being picked up the new one goes over the cap by one.
  while (static_cast<std::int32_t>(level.dropped_weapons.size()) >= cap) {
    const auto victim = drop_to_free(ctx);
    if (!victim) break;
    std::erase(level.dropped_weapons, *victim);
    if (server.game) {
      game::free_entity(level, *server.game, *victim);
    } else {
      // With no game object to free it through, the slot is reset directly.
      level.entities[*victim] = GameEntity{};
    }
  }

  // The class name has the same form that setup_map_weapon reads back into a weapon.
  GameEntity entity = game::new_entity(EntityKind::Item, fmt::format("weapon_{}", server.weapons.def(spawn.weapon).name));
  entity.model = weapon_world_model(server, spawn.weapon, spawn.model_option).value_or("");
  entity.mins = kItemMins;
  entity.maxs = kItemMaxs;
  entity.contents = kItemContents;
  entity.origin = spawn.position;
  entity.angles = spawn.angles;
  auto record = std::make_shared<WeaponItem>();
  record->dropped = spawn.dropped ? 1 : 0;
  record->dropper = spawn.dropper;
  record->ammo = spawn.ammo;
  record->drop_time = level.level_time + 1000;
  record->weapon = spawn.weapon;
  record->model_option = spawn.model_option;
  record->pos = {.time = level.level_time, .duration = 0, .base = spawn.position, .delta = spawn.velocity,
                 .kind = sim::world::TrajectoryKind::Gravity};
  entity.item = std::move(record);
  const auto number = game::spawn_entity(level, std::move(entity));
  if (!number) return number;
  level.dropped_weapons.push_back(*number);
  if (server.game) game::link_entity(level, *server.game, *number);
  return number;
}

// Can launch two grenades: the live one the player was holding, with its remaining time as the
// fuse, and the perk's, with the weapon's full fuse. Suicide rules out only the second.
void drop_grenades_on_death(game::GameContext& ctx, std::uint16_t client, bool suicide) {
  Server& server = ctx.server;
  LevelState& level = server.level;
  if (client >= level.clients.size()) return;
  GameClient& record = level.clients[client];
  // Used as it stands only when the client has no entity in use; otherwise the point is 40 units
  // above the player's origin.
  Vec3 at = {0.0f, 0.0f, 40.0f};
  if (client < level.entities.size() && level.entities[client].in_use()) {
    const Vec3& o = level.entities[client].origin;
    at = {o[0], o[1], o[2] + 40.0f};
  }
  if (record.ps.grenade_time_left != 0) {
    const auto weapon = static_cast<std::uint16_t>((record.ps.weapon_flags & kOffhandInHand) != 0 ? record.ps.offhand_weapon
                                                                                                   : record.ps.weapon);
    launch_death_grenade(ctx, client, weapon, at, record.ps.grenade_time_left);
    // Cleared so that the same live grenade cannot be launched again.
    record.ps.grenade_time_left = 0;
  }
  // Martyrdom reaches the record by the console's perk command and the player state by the scripts' setperk.
  if (suicide || ((record.perks | record.ps.perks) & kPerkGrenadeDeath) == 0) return;
  const std::string name(cvar::get_string(server.cvars, "perk_grenadeDeath"));
  const std::uint16_t weapon = sim::weapon::weapon_table::weapon_index(server.weapons, name);
  if (weapon == 0) {
    level.queued_prints.push_back(fmt::format("Unknown perk_grenadeDeath grenade: {}\n", name));
    return;
  }
  launch_death_grenade(ctx, client, weapon, at, server.weapons.def(weapon).fuse_time);
}

// Both entries draw from one sequence, the weapon's first, so changing how many draws the first
// uses also changes the alt weapon's rounds.
AmmoSummary placed_item_ammo(const sim::weapon::WeaponTable& table, std::uint16_t weapon, std::uint16_t entity) {
  PlacedDraws draws(entity);
  const WeaponDef& def = table.def(weapon);
  AmmoSummary ammo{};
  ammo[0] = placed_entry(def, weapon, draws);
  const std::uint16_t alt = def.alt_weapon;
  if (alt == 0 || roles::no_alt_item_ammo(table.def(alt).params) != 0) {
    ammo[1] = AmmoEntry{.clip = -1, .stock = 0, .weapon = 0};
  } else {
    ammo[1] = placed_entry(table.def(alt), alt, draws);
  }
  return ammo;
}

// Entities of another class and names the weapon table does not know are left unchanged. The item
// is not added to dropped_weapons, so the drop cap neither counts nor frees it.
void setup_map_weapon(Server& server, std::uint16_t entity) {
  LevelState& level = server.level;
  if (entity >= level.entities.size() || !level.entities[entity].in_use()) return;
  GameEntity& e = level.entities[entity];
  if (!e.classname.starts_with("weapon_")) return;
  // Skips the seven characters of "weapon_" to leave the weapon's name.
  const std::uint16_t weapon =
      sim::weapon::weapon_table::weapon_index(server.weapons, std::string_view(e.classname).substr(7));
  if (weapon == 0) return;
  e.model = weapon_world_model(server, weapon, 0).value_or("");
  e.mins = kItemMins;
  e.maxs = kItemMaxs;
  e.contents = kItemContents;
  auto record = std::make_shared<WeaponItem>();
  record->weapon = weapon;
  record->ammo = placed_item_ammo(server.weapons, weapon, entity);
  record->pos = sim::world::stationary_trajectory(e.origin);
  e.item = std::move(record);
}

std::expected<void, std::string> set_item_ammo(Server& server, std::uint16_t entity, std::int32_t clip,
                                               std::int32_t stock, std::uint8_t slot) {
  LevelState& level = server.level;
  WeaponItem* record = item_of(level, entity);
  if (record == nullptr || level.entities[entity].kind != EntityKind::Item || slot > 1) {
    return std::unexpected(std::string("Entity is not an item."));
  }
  AmmoEntry& entry = record->ammo[slot];
  // An empty slot counts as success and stays empty.
  if (entry.weapon == 0) return {};
  // Limited from above only: 50 rounds for a clip size of 30 become 30, while -1 passes through as
  // the marker. The stock is stored as given.
  entry.clip = std::min(clip, server.weapons.def(entry.weapon).clip_size);
  entry.stock = stock;
  return {};
}

// Sends the item's "trigger" with the player first and the swapped-out weapon's entity second,
// undefined when there was no swap. Call it before the item is freed.
void notify_trigger(game::GameContext& ctx, std::uint16_t item, std::uint16_t client, bool swapped,
                    std::optional<std::uint16_t> dropped) {
  const gsc::Value args[] = {game::entity_or_undefined(ctx, client),
                             swapped ? game::entity_or_undefined(ctx, dropped) : gsc::Value()};
  game::notify(ctx, item, "trigger", args);
}

// Falls back to the bare key at each missing step: no content, unknown weapon, no asset or an
// empty display name.
void client_print_weapon(Server& server, std::uint16_t client, std::string_view key, std::uint16_t weapon) {
  std::string text(key);
  if (server.content && server.weapons.contains(weapon)) {
    if (const auto asset = server.content->find_weapon(server, server.weapons.def(weapon).name)) {
      const auto& name = roles::display_name(asset->refs);
      if (name && !name->empty()) {
        text += '\x14';
        text += *name;
      }
    }
  }
  game::client_print(server, client, text);
}

std::optional<std::string> weapon_world_model(const Server& server, std::uint16_t weapon, std::uint8_t option) {
  if (!server.content || !server.weapons.contains(weapon)) return std::nullopt;
  const auto asset = server.content->find_weapon(server, server.weapons.def(weapon).name);
  if (!asset) return std::nullopt;
  // The remainder keeps an option beyond the last model slot inside the array by wrapping it
  // round.
  const auto& model = roles::world_models(asset->refs)[option % assets::zone::kWeaponModelSlots];
  if (!model || !model->name || model->name->empty()) return std::nullopt;
  return *model->name;
}

// Lifts the box by up to 2 units, then traces it back down to the point, so it can end slightly
// above the point but not below it. With z 100 and an upward fraction of 0.5 the box rises to 101;
// a downward fraction of 0.25 then rests it at 100.75. A point that starts in solid, or a game
// without a world, returns the point unchanged.
Vec3 settle_position(const Server& server, std::uint16_t entity, const Vec3& point) {
  if (!game::entity_in_use(server, entity) || !server.game || !server.game->has_world()) return point;
  const GameEntity& e = server.level.entities[entity];
  const EntityWorld& world = *server.game;
  if (world.test_position(point, e.mins, e.maxs, kNoEntity, kSettleMask).solid) return point;
  const Vec3 raised_end = {point[0], point[1], point[2] + 2.0f};
  const float up = world.trace_box(point, raised_end, e.mins, e.maxs, kNoEntity, kSettleMask);
  const Vec3 raised = {point[0], point[1], point[2] + 2.0f * up};
  const float down = world.trace_box(raised, point, e.mins, e.maxs, kNoEntity, kSettleMask);
  return {point[0], point[1], raised[2] + (point[2] - raised[2]) * down};
}

void remove_weapon(Server& server, std::uint16_t client, std::uint16_t weapon) {
  if (client >= server.level.clients.size()) return;
  GameClient& record = server.level.clients[client];
  inventory::take_weapon(server.weapons, record.inventory, record.ps, weapon, true);
}

void ItemHooks::drop_items(game::GameContext& ctx, std::uint16_t client, bool suicide) {
  drop_grenades_on_death(ctx, client, suicide);
}

bool ItemHooks::item_has_weapon(const Server& server, std::uint16_t item) const {
  return game::entity_in_use(server, item) && server.level.entities[item].item != nullptr;
}

// The error is dropped on purpose, as the hook returns nothing; a failed call leaves the item as
// it was.
void ItemHooks::set_item_ammo(Server& server, std::uint16_t item, std::int32_t clip, std::int32_t stock,
                              std::uint8_t slot) {
  (void)items::set_item_ammo(server, item, clip, stock, slot);
}

}  // namespace server::items
