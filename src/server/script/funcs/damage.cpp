// Damage builtins: radius damage, the players-ignore flag, the sight and damage reach tests, and the
// take-damage flag.
#include <fmt/format.h>

#include "server/game/combat.h"
#include "server/game/entity.h"
#include "server/script/args.h"
#include "server/script/funcs/funcs.h"
#include "server/script/host.h"

namespace server::script::funcs {
namespace {


// Shared body of the function and method forms. Origin, range, most and least damage are required,
// and the first unreadable one ends the call before any damage is done. Attacker, means of death
// and weapon may follow. `self` is empty in the function form.
gsc::HostResult radius_damage(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall& call,
                              std::optional<std::uint16_t> self) {
  const auto origin = param_vector(call, 0);
  if (!origin) return fail(origin);
  const auto range = param_float(call, 1);
  if (!range) return fail(range);
  const auto most = param_float(call, 2);
  if (!most) return fail(most);
  const auto least = param_float(call, 3);
  if (!least) return fail(least);
  combat::RadiusArgs args;
  args.origin = {origin->x, origin->y, origin->z};
  args.radius = *range;
  args.max_damage = *most;
  args.min_damage = *least;
  // The blast needs an attacker, so a missing argument, or one that yields no live entity, falls
  // back to the world rather than failing the call.
  args.attacker = call.args.size() >= 5 ? live_entity_number(call, 4).value_or(kWorldEntity) : kWorldEntity;
  args.means_of_death = combat::kModExplosive;
  // Without a string here the blast stays explosive. A known name gives its own number and an
  // unknown one gives 0. Case counts, so "mod_head_shot" is unknown.
  if (call.args.size() >= 6 && call.args[5].kind() == gsc::ValueKind::String) {
    args.means_of_death = combat::parse_means_of_death(call.args[5].text().view()).value_or(0);
  }
  if (call.args.size() >= 7 && call.args[6].kind() == gsc::ValueKind::String) {
    args.weapon = host.state.game.hooks->weapon_index(call.args[6].text().view());
  }
  // In the method form the calling entity is both the source of the blast and the one it leaves
  // out.
  args.inflictor = self;
  args.ignore = self;
  args.players_excluded = host.server.level.players_ignore_radius_damage != 0;
  game::GameContext ctx = game_context(host, vm);
  combat::radius_damage(ctx, args);
  return gsc::Value();
}

// Returns the share of the target that the point reaches, from 0 to 1, with `mask` choosing what
// the traces collide with. The point is read first, so when both are bad its error is the one
// reported.
gsc::HostResult cone_trace(ScriptHostContext& host, std::uint16_t self, const BuiltinCall& call, std::uint32_t mask) {
  const auto point = param_vector(call, 0);
  if (!point) return fail(point);
  const std::uint16_t pass = call.args.size() >= 2 ? live_entity_number(call, 1).value_or(kNoEntity) : kNoEntity;
  if (!game::entity_in_use(host.server, self)) return std::unexpected(std::string("not an entity"));
  return gsc::Value::make_float(
      combat::can_damage(host.server, self, {point->x, point->y, point->z}, std::nullopt, pass, mask));
}

}  // namespace

gsc::HostResult radiusdamage(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall& call) {
  return radius_damage(host, vm, call, std::nullopt);
}

gsc::HostResult radiusdamage_method(ScriptHostContext& host, gsc::Vm& vm, std::uint16_t self, std::uint8_t,
                                    const BuiltinCall& call) {
  return radius_damage(host, vm, call, self);
}

gsc::HostResult setplayerignoreradiusdamage(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto flag = param_int(call, 0);
  if (!flag) return fail(flag);
  // Stored as 0 or 1 for the whole level and read afresh by radius_damage at each blast, so it
  // holds until a script sets it again.
  host.server.level.players_ignore_radius_damage = *flag != 0 ? 1 : 0;
  return gsc::Value();
}

gsc::HostResult sightconetrace(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t,
                               const BuiltinCall& call) {
  return cone_trace(host, self, call, combat::kSightMask);
}

gsc::HostResult damageconetrace(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t,
                                const BuiltinCall& call) {
  return cone_trace(host, self, call, combat::kDamageMask);
}

// While the flag is 0, combat::damage leaves the entity's health alone.
gsc::HostResult setcandamage(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t,
                             const BuiltinCall& call) {
  const auto flag = param_int(call, 0);
  if (!flag) return fail(flag);
  if (!game::entity_in_use(host.server, self)) return std::unexpected(std::string("not an entity"));
  host.server.level.entities[self].takes_damage = *flag != 0 ? 1 : 0;
  return gsc::Value();
}

}  // namespace server::script::funcs
