// Player corpses for the scripts: the clone a dying player leaves, its death animation, and the ragdoll
// flag.
#include "server/core/game.h"
#include "server/game/link/corpse.h"
#include "server/script/args.h"
#include "server/script/entity/entity.h"
#include "server/script/host.h"

namespace server::script::entity {

// Script methods that turn a player into a corpse entity, read a corpse's death animation, and set
// or read an entity's ragdoll flag. cloneplayer picks the animation from the player's velocity and
// view yaw and hands it to link::clone_player; getcorpseanim later reads it back from the corpse's
// record. The ragdoll pair works on any entity that passes the self check, corpse or not.
gsc::HostResult cloneplayer(ScriptHostContext& host, gsc::Vm& vm, std::uint16_t self, std::uint8_t kind,
                            const BuiltinCall& call) {
  Server& server = host.server;
  const auto n = self_entity(server, self, kind);
  if (!n) return fail(n);
  // The player check comes before the duration is read, so a non-player gets the player error even
  // when the argument is missing.
  const auto player = player::self_client(server, *n, kind);
  if (!player) return fail(player);
  const auto duration = param_int(call, 0);
  if (!duration) return fail(duration);
  const auto& ps = server.level.clients[*player].ps;
  const std::string_view animation =
      link::death_animation({ps.velocity[0], ps.velocity[1], ps.velocity[2]}, ps.view_angles[1]);
  const auto corpse = link::clone_player(server, *host.state.game.hooks, *player, *duration, animation);
  // Getting no corpse is not a script error: the caller receives a default value and can test it
  // with isdefined.
  if (!corpse) return gsc::Value{};
  return game::entity_value(vm, *corpse);
}

gsc::HostResult getcorpseanim(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                              const BuiltinCall&) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  const auto& corpse = host.server.level.entities[*n].corpse;
  if (!corpse) return std::unexpected(std::string("Only valid on player corpses"));
  // The name is returned as an animation value, not as a string, so the script sees the type it
  // would have for an animation.
  return gsc::Value::make_text(gsc::ValueKind::Animation, gsc::value::make_text(corpse->animation));
}

gsc::HostResult startragdoll(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                             const BuiltinCall& call) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  // The argument is checked and has no effect.
  if (!call.args.empty()) {
    // Returning here keeps the flag unset when the argument has the wrong type.
    if (const auto given = param_int(call, 0); !given) return fail(given);
  }
  host.server.level.entities[*n].ragdoll = 1;
  return gsc::Value{};
}

gsc::HostResult isragdoll(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                          const BuiltinCall&) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  return gsc::Value::make_int(host.server.level.entities[*n].ragdoll);
}

}  // namespace server::script::entity
