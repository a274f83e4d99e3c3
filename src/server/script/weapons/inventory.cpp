// Weapon and inventory methods of a player, and the item's ammunition method.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "server/game/context.h"
#include "server/game/entity.h"
#include "server/script/host.h"
#include "server/script/weapons/weapons.h"
#include "server/core/server.h"
#include "server/core/ui.h"
#include "sim/weapon/inventory.h"
#include "sim/weapon/table.h"
#include "util/ascii.h"

namespace server::script::weapons {
namespace {

using gsc::HostResult;
namespace inv = sim::weapon::inventory;
using sim::weapon::WeaponTable;

// Lets scripts read and change what a player carries, holds and has bound. The player methods
// first resolve self and kind to a client, then parse their arguments, and return the first
// failure as an error text before they write to the client. Methods with a weapon as argument 0
// share self_and_weapon, often through change_ammo or set_ammo; others use self_and_client or
// change_client. Held weapons, clips, stock and the pending weapon live in the client's inventory,
// while the current weapon, flags, action slots and location selector live in its ps.
// itemweaponsetammo stands apart: it works on an item entity through the game hooks.
constexpr std::uint32_t kWeaponsDisabled = 0x80;
// These codes go into action_slot_kinds. Only kSlotWeapon is stored together with a weapon index
// other than 0.
constexpr std::uint8_t kSlotNone = 0, kSlotWeapon = 1, kSlotAltMode = 2, kSlotNightVision = 3;
constexpr std::uint8_t kNoRadius = 9;  // the selector's radius code without a radius

// Index 0 means no weapon and so is never held. The range is tested before the set is asked, so
// callers may pass an index above 255 and get false.
bool holds(const GameClient& client, std::uint32_t w) { return w >= 1 && w <= 255 && client.inventory.held.has(w); }

// The self's client and argument 0 as a weapon, checked before anything changes.
struct PlayerWeapon {
  // A reference into the level's client array: writes through it change the live player, even when
  // the PlayerWeapon itself is const.
  GameClient& client;
  std::uint16_t weapon;
};

// Gives only the client number; callers index level.clients with it themselves.
Param<std::uint16_t> self_and_client(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind) {
  return self_client(host.server, self, kind);
}

// Self is resolved before the weapon name, so a bad self is reported even when the name is bad as
// well. A success may still carry weapon 0, for "none" or an empty name, and does not mean that
// the player holds the weapon; callers check both where it matters.
std::expected<PlayerWeapon, std::string> self_and_weapon(ScriptHostContext& host, std::uint16_t self,
                                                         std::uint8_t kind, const BuiltinCall& call) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  const auto w = param_weapon(host.server, call);
  if (!w) return fail(w);
  return PlayerWeapon{host.server.level.clients[*n], *w};
}

HostResult string_value(std::string_view text) { return gsc::value::new_string(text); }

// Builds an array of names in table order. The key advances only when a name is added, so a player
// holding weapons 2 and 5 gets keys 0 and 1 without a gap.
HostResult weapon_list(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, bool primaries_only) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  const WeaponTable& table = host.server.weapons;
  const GameClient& client = host.server.level.clients[*n];
  gsc::Value result = gsc::value::new_array();
  gsc::ScriptArray& names = gsc::value::make_unique_array(result);
  std::int32_t key = 0;
  // Table indexes start at 1 and count() is itself a valid index, hence the inclusive bound.
  for (std::uint32_t w = 1; w <= table.count(); ++w) {
    if (!holds(client, w)) continue;
    if (primaries_only && table.def(w).inventory_type != sim::weapon::InventoryType::Primary) continue;
    gsc::value::array_set(names, gsc::ArrayKey::from_int(key++), gsc::value::new_string(table.def(w).name));
  }
  return result;
}

// The stock's share of the start or the most ammunition; 1 when there is nothing to measure against.
HostResult ammo_fraction(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call,
                         bool of_max) {
  const auto p = self_and_weapon(host, self, kind, call);
  if (!p) return fail(p);
  const sim::weapon::WeaponDef& def = host.server.weapons.def(p->weapon);
  const std::int32_t whole = of_max ? def.max_ammo : def.start_ammo;
  // A weapon that is not held answers 1, not 0, so a script cannot read this as proof of
  // ammunition. The test on whole also keeps the division below from a zero or negative divisor.
  if (p->weapon == 0 || !holds(p->client, p->weapon) || whole <= 0) return gsc::Value::make_float(1.0f);
  // Only the stock is measured, not the rounds in the clip. It is found by ammo_index, so weapons
  // with the same index share one figure.
  const std::int32_t stock = p->client.inventory.stock[def.ammo_index];
  if (stock <= 0) return gsc::Value::make_float(0.0f);
  // The result is not capped: a stock of 45 against a start of 90 gives 0.5, and a stock of 180
  // against the same start gives 2.
  return gsc::Value::make_float(static_cast<float>(stock) / static_cast<float>(whole));
}

// Resolves the player and weapon, then runs change on the whole client, which is why the weapon
// switching methods use it too. Whatever change does, the script gets an empty value, so a lambda
// that declines to act does so silently.
template <class Change>
HostResult change_ammo(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call,
                       Change change) {
  const auto p = self_and_weapon(host, self, kind, call);
  if (!p) return fail(p);
  change(host.server.weapons, p->client, p->weapon);
  return gsc::Value();
}

// Like change_ammo, but reads a count from argument 1 first and hands over only the inventory. The
// count is passed on as given, so any limit on it is up to change.
template <class Change>
HostResult set_ammo(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call,
                    Change change) {
  const auto p = self_and_weapon(host, self, kind, call);
  if (!p) return fail(p);
  const auto count = param_int(call, 1);
  if (!count) return fail(count);
  change(host.server.weapons, p->client.inventory, p->weapon, *count);
  return gsc::Value();
}

// For methods that need no argument: once self is resolved, change cannot report a failure to the
// script.
template <class Change>
HostResult change_client(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, Change change) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  change(host.server.level.clients[*n]);
  return gsc::Value();
}

// The minimap's height once a script has set one; the location selector scales its radius by it.
std::optional<float> minimap_height(const Server&) { return std::nullopt; }

}  // namespace

Param<std::uint16_t> self_client(const Server& server, std::uint16_t self, std::uint8_t kind) {
  return player::self_client(server, self, kind);
}

Param<std::uint16_t> param_weapon(const Server& server, const BuiltinCall& call) {
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  const std::uint16_t w = sim::weapon::weapon_table::weapon_index(server.weapons, *name);
  // The lookup gives 0 both for "none" and for a name it does not know, so the name itself decides
  // which it was. "None" and "" pass as weapon 0, while "bazooka_mp" in a table without it goes on
  // to the error.
  if (w != 0 || name->empty() || util::iequals(*name, "none")) return w;
  return std::unexpected(fmt::format("unknown weapon '{}'", *name));
}

HostResult hasweapon(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  const auto p = self_and_weapon(host, self, kind, call);
  if (!p) return fail(p);
  return gsc::Value::make_int(holds(p->client, p->weapon) ? 1 : 0);
}

HostResult giveweapon(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  const auto p = self_and_weapon(host, self, kind, call);
  if (!p) return fail(p);
  std::int32_t option = 0;
  if (call.args.size() > 1) {
    const auto given = param_int(call, 1);
    if (!given) return fail(given);
    // Clamped before the cast to a byte, so 300 becomes 255 and -5 becomes 0; the cast alone would
    // turn 300 into 44.
    option = std::clamp(*given, 0, 255);
  }
  inv::give_weapon(host.server.weapons, p->client.inventory, p->client.ps, p->weapon, static_cast<std::uint8_t>(option));
  return gsc::Value();
}

HostResult takeweapon(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  return change_ammo(host, self, kind, call, [](const WeaponTable& table, GameClient& c, std::uint16_t w) {
    inv::take_weapon(table, c.inventory, c.ps, w, true);
  });
}

HostResult takeallweapons(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const WeaponTable& table = host.server.weapons;
  return change_client(host, self, kind, [&](GameClient& c) { inv::take_all_weapons(table, c.inventory, c.ps); });
}

HostResult getcurrentweapon(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const auto n = self_and_client(host, self, kind);
  if (!n) return fail(n);
  // Only the low 16 bits of the field serve as the weapon index.
  const auto w = static_cast<std::uint16_t>(host.server.level.clients[*n].ps.weapon & 0xFFFF);
  return string_value(sim::weapon::weapon_table::weapon_name(host.server.weapons, w));
}

HostResult getcurrentoffhand(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const auto n = self_and_client(host, self, kind);
  if (!n) return fail(n);
  return string_value(
      sim::weapon::weapon_table::weapon_name(host.server.weapons, host.server.level.clients[*n].ps.offhand_weapon));
}

HostResult switchtoweapon(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                          const BuiltinCall& call) {
  return change_ammo(host, self, kind, call, [](const WeaponTable&, GameClient& c, std::uint16_t w) {
    // This only files a request: ps.weapon stays as it is, unlike in setspawnweapon. A weapon the
    // player does not hold is ignored without an error.
    if (holds(c, w)) c.inventory.pending_weapon = w;
  });
}

HostResult switchtooffhand(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                           const BuiltinCall& call) {
  return change_ammo(host, self, kind, call, [](const WeaponTable&, GameClient& c, std::uint16_t w) {
    if (holds(c, w)) c.ps.offhand_weapon = w;
  });
}

HostResult setspawnweapon(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                          const BuiltinCall& call) {
  return change_ammo(host, self, kind, call, [](const WeaponTable&, GameClient& c, std::uint16_t w) {
    if (!holds(c, w)) return;
    // The current weapon changes at once here, with no pending switch. The state is reset and
    // pending_weapon set to the same index, so that neither an old weapon state nor an earlier
    // switch request outlives the change.
    c.ps.weapon = w;
    c.ps.weapon_state = 0;
    c.inventory.pending_weapon = w;
  });
}

HostResult getweaponslist(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  return weapon_list(host, self, kind, false);
}

HostResult getweaponslistprimaries(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                   const BuiltinCall&) {
  return weapon_list(host, self, kind, true);
}

HostResult getammocount(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  const auto p = self_and_weapon(host, self, kind, call);
  if (!p) return fail(p);
  const sim::weapon::WeaponDef& def = host.server.weapons.def(p->weapon);
  // Clip and stock are added in 64 bits, since two large 32-bit counts could overflow, and the sum
  // is clamped back to the int range. With 30 in the clip and 90 in stock the script gets 120. The
  // weapon need not be held.
  const std::int64_t count = std::int64_t{p->client.inventory.clip[def.clip_index]} + p->client.inventory.stock[def.ammo_index];
  return gsc::Value::make_int(static_cast<std::int32_t>(std::clamp<std::int64_t>(count, INT32_MIN, INT32_MAX)));
}

HostResult getweaponammoclip(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                             const BuiltinCall& call) {
  const auto p = self_and_weapon(host, self, kind, call);
  if (!p) return fail(p);
  // No weapon answers 0 here instead of whatever the clip of definition 0 contains.
  if (p->weapon == 0) return gsc::Value::make_int(0);
  return gsc::Value::make_int(p->client.inventory.clip[host.server.weapons.def(p->weapon).clip_index]);
}

HostResult getweaponammostock(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                              const BuiltinCall& call) {
  const auto p = self_and_weapon(host, self, kind, call);
  if (!p) return fail(p);
  if (p->weapon == 0) return gsc::Value::make_int(0);
  const sim::weapon::WeaponDef& def = host.server.weapons.def(p->weapon);
  // A clip-only weapon reports its clip as its stock. A script that adds this to getweaponammoclip
  // would therefore count such a weapon's rounds twice; getammocount reads the two counters
  // directly.
  return gsc::Value::make_int(def.clip_only ? p->client.inventory.clip[def.clip_index]
                                            : p->client.inventory.stock[def.ammo_index]);
}

HostResult setweaponammoclip(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                             const BuiltinCall& call) {
  return set_ammo(host, self, kind, call, inv::set_clip_ammo);
}

HostResult setweaponammostock(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                              const BuiltinCall& call) {
  return set_ammo(host, self, kind, call, inv::set_stock_ammo);
}

HostResult givestartammo(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                         const BuiltinCall& call) {
  return change_ammo(host, self, kind, call, [](const WeaponTable& table, GameClient& c, std::uint16_t w) {
    inv::refill_ammo(table, c.inventory, c.ps, w);
  });
}

HostResult givemaxammo(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  return change_ammo(host, self, kind, call, [](const WeaponTable& table, GameClient& c, std::uint16_t w) {
    inv::give_max_ammo(table, c.inventory, c.ps, w);
  });
}

HostResult getfractionstartammo(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                const BuiltinCall& call) {
  return ammo_fraction(host, self, kind, call, false);
}

HostResult getfractionmaxammo(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                              const BuiltinCall& call) {
  return ammo_fraction(host, self, kind, call, true);
}

HostResult anyammoforweaponmodes(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                 const BuiltinCall& call) {
  const auto p = self_and_weapon(host, self, kind, call);
  if (!p) return fail(p);
  return gsc::Value::make_int(inv::has_any_ammo(host.server.weapons, p->client.inventory, p->weapon) ? 1 : 0);
}

HostResult setoffhandsecondaryclass(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                    const BuiltinCall& call) {
  const auto n = self_and_client(host, self, kind);
  if (!n) return fail(n);
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  // The comparison is exact, so "Flash" is refused, whereas setactionslot lowers the case of its
  // option first.
  if (*name != "flash" && *name != "smoke") {
    return std::unexpected(fmt::format("Unknown offhand secondary class '{}', must be 'smoke' or 'flash'", *name));
  }
  // Flash is stored as 1 and smoke as 0. getoffhandsecondaryclass tests for 1 alone, so any other
  // stored value reads back as "smoke".
  host.server.level.clients[*n].ps.offhand_secondary = *name == "flash" ? 1 : 0;
  return gsc::Value();
}

HostResult getoffhandsecondaryclass(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                    const BuiltinCall&) {
  const auto n = self_and_client(host, self, kind);
  if (!n) return fail(n);
  return string_value(host.server.level.clients[*n].ps.offhand_secondary == 1 ? "flash" : "smoke");
}

HostResult disableweapons(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  // Sets one bit and keeps no count: after two calls to disableweapons, a single enableweapons
  // turns the weapons on again.
  return change_client(host, self, kind, [](GameClient& c) { c.ps.weapon_flags |= kWeaponsDisabled; });
}

HostResult enableweapons(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  // The inverted mask clears only this bit and keeps the other weapon flags.
  return change_client(host, self, kind, [](GameClient& c) { c.ps.weapon_flags &= ~kWeaponsDisabled; });
}

HostResult playerads(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const auto n = self_and_client(host, self, kind);
  if (!n) return fail(n);
  return gsc::Value::make_float(host.server.level.clients[*n].ps.ads_fraction);
}

HostResult setactionslot(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                         const BuiltinCall& call) {
  const auto n = self_and_client(host, self, kind);
  if (!n) return fail(n);
  const auto slot = param_int(call, 0);
  if (!slot) return fail(slot);
  // Scripts number the slots 1 to 4. The check has to come before the writes below, which subtract
  // 1 to index the arrays.
  if (*slot < 1 || *slot > 4) return std::unexpected(fmt::format("Invalid slot ({}) given, expecting 1 - 4\n", *slot));
  const auto word = param_string(call, 1);
  if (!word) return fail(word);
  const std::string option = util::to_lower(*word);
  // Both values start out as an empty slot, so an empty option string clears the slot. "altmode"
  // and "nightvision" leave weapon at 0, which also overwrites a weapon bound there earlier.
  std::uint8_t slot_kind = kSlotNone;
  std::uint16_t weapon = 0;
  if (option == "weapon") {
    const auto name = param_string(call, 2);
    if (!name) return fail(name);
    // Any name that resolves to index 0 is an error here, with no exception for an empty name as
    // in param_weapon. Whether the player holds the weapon is not asked, so a slot can be bound
    // before the weapon is given.
    weapon = sim::weapon::weapon_table::weapon_index(host.server.weapons, *name);
    if (weapon == 0) return std::unexpected(fmt::format("Unknown weapon name \"{}\".\n", *name));
    slot_kind = kSlotWeapon;
  } else if (option == "altmode") {
    slot_kind = kSlotAltMode;
  } else if (option == "nightvision") {
    slot_kind = kSlotNightVision;
  } else if (!option.empty()) {
    return std::unexpected(std::string("Invalid option: expected \"weapon\", \"altweapon\", or \"nightvision\".\n"));
  }
  sim::state::PlayerState& ps = host.server.level.clients[*n].ps;
  // Kind and weapon are written together, after every check, so a refused call leaves the slot's
  // old binding whole.
  ps.action_slot_kinds[*slot - 1] = slot_kind;
  ps.action_slot_weapons[*slot - 1] = weapon;
  return gsc::Value();
}

HostResult beginlocationselection(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                  const BuiltinCall& call) {
  const auto n = self_and_client(host, self, kind);
  if (!n) return fail(n);
  const auto material = param_string(call, 0);
  if (!material) return fail(material);
  std::uint8_t code = kNoRadius;
  if (call.args.size() > 1) {
    const auto radius = param_float(call, 1);
    if (!radius) return fail(radius);
    // Written as a negated comparison so that NaN is refused along with zero and negative radii; a
    // plain test for <= 0 would let NaN through.
    if (!(*radius > 0.0f)) return std::unexpected(std::string("Radius of location selector must be greater than zero\n"));
    // A known height is raised to at least 1 so that the division stays well defined.
    // minimap_height gives no value, so the scale is 1000.
    const float scale = minimap_height(host.server).transform([](float h) { return std::max(1.0f, h); }).value_or(1000.0f);
    // The radius is packed into a byte as a share of the scale in steps of 1/63. At a scale of
    // 1000, a radius of 500 gives 31.5 and is stored as 32, 5 rounds down to 0, and 1000 or more
    // is capped at 63.
    code = static_cast<std::uint8_t>(std::clamp(std::round(std::min(1.0f, *radius / scale) * 63.0f), 0.0f, 255.0f));
  }
  // The precache comes last: a refused radius registers nothing.
  const auto index = netsv::precache(host.server, PrecacheKind::Materials, *material);
  if (!index) return std::unexpected(index.error());
  sim::state::PlayerState& ps = host.server.level.clients[*n].ps;
  ps.location_selection = *index;
  ps.location_selection_aux = code;
  return gsc::Value();
}

HostResult endlocationselection(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                const BuiltinCall&) {
  return change_client(host, self, kind, [](GameClient& c) {
    // Both fields go back to 0. beginlocationselection writes both again, so no radius carries
    // over from one selection to the next.
    c.ps.location_selection = 0;
    c.ps.location_selection_aux = 0;
  });
}

HostResult setspreadoverride(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                             const BuiltinCall&) {
  const auto n = self_and_client(host, self, kind);
  if (!n) return fail(n);
  return gsc::Value();
}

HostResult getviewmodel(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const auto n = self_and_client(host, self, kind);
  if (!n) return fail(n);
  const std::uint16_t index = host.server.level.clients[*n].ps.view_model;
  // The client stores the model index relative to kModelBase, so the base is added to find the
  // config string. setviewmodel stores the index from precache without it.
  return string_value(netsv::config_string(host.server, static_cast<std::uint16_t>(net::ui::kModelBase + index)));
}

HostResult setviewmodel(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                        const BuiltinCall& call) {
  const auto n = self_and_client(host, self, kind);
  if (!n) return fail(n);
  const auto model = param_string(call, 0);
  if (!model) return fail(model);
  // Runs only once self and the argument have passed, so a refused call registers no model. If
  // precache itself fails, the player keeps the old view model.
  const auto index = netsv::precache(host.server, PrecacheKind::Models, *model);
  if (!index) return std::unexpected(index.error());
  host.server.level.clients[*n].ps.view_model = *index;
  return gsc::Value();
}

HostResult itemweaponsetammo(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                             const BuiltinCall& call) {
  // Here self is an entity number and not a client, so self_client is not used; kind 0 is the one
  // that stands for an entity.
  if (kind != 0) return std::unexpected(std::string("not an entity"));
  // The in-use test comes first and short-circuits, so the entity's kind is read only for an
  // entity in use.
  if (!game::entity_in_use(host.server, self) || host.server.level.entities[self].kind != EntityKind::Item) {
    return std::unexpected(std::string("Entity is not an item."));
  }
  game::GameHooks& hooks = *host.state.game.hooks;
  if (!hooks.item_has_weapon(host.server, self)) return std::unexpected(std::string("Item entity is not a weapon."));
  const auto clip = param_int(call, 0);
  if (!clip) return fail(clip);
  const auto stock = param_int(call, 1);
  if (!stock) return fail(stock);
  // Both counts are parsed before either sign is checked, so a stock of the wrong type is reported
  // ahead of a negative clip.
  if (*clip < 0) return std::unexpected(std::string("parameter 1: Ammo count must not be negative"));
  if (*stock < 0) return std::unexpected(std::string("parameter 2: Ammo count must not be negative"));
  // The third argument is optional, and leaving it out means slot 0.
  std::int32_t slot = 0;
  if (call.args.size() >= 3) {
    const auto given = param_int(call, 2);
    if (!given) return fail(given);
    slot = *given;
  }
  // Checked as a full int before the cast to a byte below; otherwise 256 would be cut to 0 and
  // pass for the first slot.
  if (slot != 0 && slot != 1) return std::unexpected(std::string("parameter 3: weapon slot must be 0 or 1"));
  hooks.set_item_ammo(host.server, self, *clip, *stock, static_cast<std::uint8_t>(slot));
  return gsc::Value();
}

}  // namespace server::script::weapons
