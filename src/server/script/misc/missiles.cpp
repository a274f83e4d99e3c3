// The missile attractors and repulsors, and the missile and grenade methods: guidance targets, detonation,
// item drops, grenade touches of damage triggers and stable missiles.
#include <fmt/format.h>

#include "server/game/items/items.h"
#include "server/game/missile/missile.h"
#include "server/script/args.h"
#include "server/script/host.h"
#include "server/script/misc/misc.h"

namespace server::script {
namespace {

using gsc::HostResult;
using gsc::Value;

// Script handlers that keep the level's attractor table and change missile, grenade and item state
// on entities. The four create builtins differ in two booleans and share one body, which takes the
// lowest free slot and returns its number as the handle for a later delete. The methods first
// resolve self to an entity number, then check their arguments and the entity's class or record,
// and write last, so a failed call leaves the state as it was. Results go back as script values,
// errors as text.
std::unexpected<std::string> error(std::string text) { return std::unexpected(std::move(text)); }
Vec3 to_vec3(const gsc::Vec3& v) { return {v.x, v.y, v.z}; }

// Slot tags: 0 is a slot at a fixed origin, 1 one bound to an entity, 2 a free one. The search for
// a slot looks at the tag alone, so this value decides whether a slot can be taken.
constexpr std::uint16_t kFreeSlot = 2;

}  // namespace

// Callers pass the zero-based argument index and scripts see it counted from one: index 2 gives
// "parameter 3: ...".
std::string param_error(std::size_t index, std::string_view message) {
  return fmt::format("parameter {}: {}", index + 1, message);
}

// Builds the slot in a local and copies it into the table as the last step, so bad arguments or a
// full table leave the level unchanged. Argument 0 is an entity or a vector depending on `bound`;
// 1 and 2 are the strength and the distance.
Param<std::int32_t> create_attractor(Server& server, const BuiltinCall& call, bool attracts, bool bound) {
  LevelState& level = server.level;
  AttractorSlot slot{.tag = static_cast<std::uint16_t>(bound ? 1 : 0), .attracts = attracts};
  if (bound) {
    const auto entity = param_entity(call, 0);
    if (!entity) return fail(entity);
    // The size test must come first, because the last test indexes the entity array with this
    // number.
    if (entity->number >= level.entities.size() || entity->number == kNoEntity || !level.entities[entity->number].in_use()) {
      return error("not an entity");
    }
    slot.entity = entity->number;
  } else {
    const auto origin = param_vector(call, 0);
    if (!origin) return fail(origin);
    slot.origin = to_vec3(*origin);
  }
  const auto strength = param_float(call, 1);
  if (!strength) return fail(strength);
  const auto max_dist = param_float(call, 2);
  if (!max_dist) return fail(max_dist);
  // Written as a negated "greater than" so that NaN is refused along with zero and negatives. The
  // strength has no such limit: -5 is accepted.
  if (!(*max_dist > 0.0f)) return error(param_error(2, "maxDist must be greater than zero"));
  slot.strength = *strength;
  slot.max_dist = *max_dist;
  // The lowest free slot wins: with 0 to 31 taken and 5 then deleted, the next create returns 5.
  // The whole slot is overwritten, so nothing of its former use remains.
  for (std::size_t n = 0; n < level.attractors.size(); ++n) {
    if (level.attractors[n].tag != kFreeSlot) continue;
    level.attractors[n] = slot;
    // Marks the entity as having an attractor or repulsor bound to it; slots at an origin have no
    // entity to mark.
    if (bound) level.entities[slot.entity].flags |= missile::kAttractorFlag;
    return static_cast<std::int32_t>(n);
  }
  return error("Ran out of attractor/repulsors.  Max allowed: 32");
}

namespace misc {
namespace {

HostResult create(ScriptHostContext& host, const BuiltinCall& call, bool attracts, bool bound) {
  const auto slot = create_attractor(host.server, call, attracts, bound);
  if (!slot) return fail(slot);
  return Value::make_int(*slot);
}

// Shared by the enable and disable methods. The class is checked before the flag changes, and the
// other flag bits are kept either way.
HostResult set_grenade_touch(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, bool on) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  GameEntity& e = host.server.level.entities[*n];
  // Tests compare this text byte for byte, so its wording must stay as it is.
  if (e.classname != "trigger_damage") return error("Currently on supported on damage triggers");
  e.flags = on ? e.flags | missile::kGrenadeTouchFlag : e.flags & ~missile::kGrenadeTouchFlag;
  return Value();
}

}  // namespace

HostResult missile_createattractorent(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return create(host, call, true, true);
}
HostResult missile_createattractororigin(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return create(host, call, true, false);
}
HostResult missile_createrepulsorent(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return create(host, call, false, true);
}
HostResult missile_createrepulsororigin(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return create(host, call, false, false);
}

// Freeing changes the tag alone; the other fields stay until the slot is taken again. Deleting a
// slot that is already free succeeds.
HostResult missile_deleteattractor(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto slot = param_int(call, 0);
  if (!slot) return fail(slot);
  auto& table = host.server.level.attractors;
  // The sign is tested before the cast to an unsigned index. With 32 slots, 0 to 31 pass, while -1
  // and 32 are errors.
  if (*slot < 0 || static_cast<std::size_t>(*slot) >= table.size()) {
    return error(param_error(0, "Invalid attractor or repulsor"));
  }
  table[static_cast<std::size_t>(*slot)].tag = kFreeSlot;
  return Value();
}

// Sets or clears a rocket's guidance target. The arguments are read before the class check, so a
// bad argument on an entity that is no rocket reports the argument error.
HostResult missile_settarget(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                             const BuiltinCall& call) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  const auto target = param_entity_opt(call, 0);
  if (!target) return fail(target);
  // Stays zero when no second argument is given, so a call with a target alone also resets an
  // earlier offset.
  Vec3 offset{};
  if (call.args.size() >= 2) {
    const auto given = param_vector(call, 1);
    if (!given) return fail(given);
    offset = to_vec3(*given);
  }
  GameEntity& e = host.server.level.entities[*n];
  if (e.classname != "rocket") return error(fmt::format("Entity {} is not a rocket\n", *n));
  // A rocket without a missile record is not an error: the call succeeds and stores nothing.
  if (e.missile) {
    // An undefined target becomes an empty optional, which removes the guidance target.
    e.missile->guidance_target = target->is_none() ? std::nullopt : std::optional<std::uint16_t>(target->number);
    e.missile->guidance_offset = offset;
  }
  return Value();
}

// Explodes a grenade, optionally changing who is credited. No argument keeps the present owner,
// undefined credits the world, and a player entity credits that player.
HostResult detonate(ScriptHostContext& host, gsc::Vm& vm, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  Server& server = host.server;
  const auto n = self_entity(server, self, kind);
  if (!n) return fail(n);
  GameEntity& e = server.level.entities[*n];
  // Rockets have a missile record too, so the weapon type has to be checked as well as the record.
  if (!e.missile || e.missile->weapon_def.weapon_type != sim::weapon::WeaponType::Grenade) {
    return error("entity is not a grenade");
  }
  if (!call.args.empty()) {
    const auto by = param_entity_opt(call, 0);
    if (!by) return fail(by);
    std::uint16_t owner = kWorldEntity;
    if (!by->is_none()) {
      // The bounds test guards the array lookups after it. The entity must be in use, be of the
      // player kind and have a client's number.
      const bool player = by->number < server.level.entities.size() && server.level.entities[by->number].in_use() &&
                          server.level.entities[by->number].kind == EntityKind::Player &&
                          game::is_client_number(server, by->number);
      if (!player) return error(param_error(0, "Entity is not a player"));
      owner = by->number;
    }
    // Must be set before the detonation below, which credits the explosion to the record's owner.
    e.missile->owner = owner;
  }
  game::GameContext ctx = game_context(host, vm);
  // The grenade's entity may be freed in this call, so `e` must not be used after it.
  missile::detonate(ctx, *n);
  return Value();
}

// Drops a weapon the player holds and returns the new item's entity. An unknown weapon, or one the
// player doesn't hold, gives undefined and no error.
HostResult dropitem(ScriptHostContext& host, gsc::Vm& vm, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  Server& server = host.server;
  const auto entity = self_entity(server, self, kind);
  if (!entity) return fail(entity);
  // A second check on self: an entity that exists but is no player passes the first one and fails
  // here with its own message.
  const auto client = player::self_client(server, self, kind);
  if (!client) return fail(client);
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  const std::uint16_t weapon = sim::weapon::weapon_table::weapon_index(server.weapons, *name);
  // Index 0 means no weapon: "none" and names the table doesn't have both end here.
  if (weapon == 0) return Value();
  const auto& models = server.level.clients[*client].weapon_models;
  // A weapon index past the end of the player's model list falls back to model 0.
  const std::uint8_t model = weapon < models.size() ? models[weapon] : 0;
  game::GameContext ctx = game_context(host, vm);
  const items::Drop drop = items::drop_weapon(ctx, *client, weapon, model);
  // The item is checked again after the drop, so a script never receives an entity that is no
  // longer in use.
  if (!drop.dropped || !game::entity_in_use(server, drop.entity)) return Value();
  return game::entity_value(vm, drop.entity);
}

HostResult enablegrenadetouchdamage(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                    const BuiltinCall&) {
  return set_grenade_touch(host, self, kind, true);
}
HostResult disablegrenadetouchdamage(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                     const BuiltinCall&) {
  return set_grenade_touch(host, self, kind, false);
}

// Any non-zero integer sets the flag and zero clears it; 7 works like 1. A float is refused, and
// the entity's class isn't checked.
HostResult setstablemissile(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                            const BuiltinCall& call) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  const auto flag = param_int(call, 0);
  if (!flag) return fail(flag);
  std::uint32_t& flags = host.server.level.entities[*n].flags;
  flags = *flag != 0 ? flags | missile::kStableMissileFlag : flags & ~missile::kStableMissileFlag;
  return Value();
}

}  // namespace misc
}  // namespace server::script
