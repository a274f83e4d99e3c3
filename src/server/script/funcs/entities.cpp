// Basic entity methods: origin, contents, visibility, solidity, delete and the entity number.
#include <fmt/format.h>

#include "content/registry.h"
#include "server/game/entity.h"
#include "server/game/missile/missile.h"
#include "server/script/args.h"
#include "server/script/funcs/funcs.h"
#include "server/script/host.h"
#include "server/script/misc/misc.h"

namespace server::script {

// The check the entity methods make first. They index level.entities with the number returned
// here, so it must come before any access. A kind other than 0 is refused, as is a slot not in
// use.
Param<std::uint16_t> self_entity(const Server& server, std::uint16_t self, std::uint8_t kind) {
  if (kind != 0 || !game::entity_in_use(server, self)) return std::unexpected(std::string("not an entity"));
  return self;
}

// Stricter than self_entity: the slot must also hold a player and be a client number. The in-use
// test comes first so that the entity is read only after it passes. A wrong kind and a non-player
// give different messages.
Param<std::uint16_t> player::self_client(const Server& server, std::uint16_t self, std::uint8_t kind) {
  if (kind != 0) return std::unexpected(std::string("not an entity"));
  if (game::entity_in_use(server, self) && server.level.entities[self].kind == EntityKind::Player &&
      game::is_client_number(server, self)) {
    return self;
  }
  return std::unexpected(fmt::format("entity {} is not a player", self));
}

namespace funcs {
namespace {

// The world keeps its own linked record of an entity, so a change of contents takes effect there
// only after linking again. Without a game attached the field is still stored and linking is
// skipped.
void relink(Server& server, std::uint16_t number) {
  if (server.game) game::link_entity(server.level, *server.game, number);
}

// The class name decides the contents: 1 for a brush model or light, 0x2080 for a script model,
// and 0 for both when not solid. Other classes leave before the assignment, so their contents and
// link stay as they were.
gsc::HostResult set_solid(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, bool solid) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  GameEntity& entity = host.server.level.entities[*n];
  const std::string_view name = entity.classname;
  std::uint32_t contents = 0;
  if (name == "script_brushmodel" || name == "light") {
    contents = solid ? 1u : 0u;
  } else if (name == "script_model") {
    contents = solid ? 0x2080u : 0u;
  } else if (name == "script_origin") {
    // Only a console message: the call succeeds and the script carries on, whereas an unlisted
    // class is a script error.
    queue_print(host.server,
                fmt::format("cannot use the solid/notsolid commands on a script_origin entity( number {} )\n", *n));
    return gsc::Value();
  } else {
    return std::unexpected(
        fmt::format("entity {} is not a script_brushmodel, script_model, script_origin, or light", *n));
  }
  entity.contents = contents;
  relink(host.server, *n);
  return gsc::Value();
}

}  // namespace

gsc::HostResult getorigin(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  const Vec3& o = host.server.level.entities[*n].origin;
  return gsc::Value::make_vector(o[0], o[1], o[2]);
}

gsc::HostResult setcontents(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                            const BuiltinCall& call) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  const auto contents = param_int(call, 0);
  if (!contents) return fail(contents);
  // The bits are taken as they are, so -1 sets all 32 of them.
  host.server.level.entities[*n].contents = static_cast<std::uint32_t>(*contents);
  relink(host.server, *n);
  return gsc::Value();
}

gsc::HostResult showtoplayer(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                             const BuiltinCall& call) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  const auto player = param_entity(call, 0);
  if (!player) return fail(player);
  const Server& server = host.server;
  // The cheap tests come first and guard the later ones: the number is used as an index only once
  // the entity is known to be in use.
  if (player->kind != 0 || !game::entity_in_use(server, player->number) ||
      server.level.entities[player->number].kind != EntityKind::Player || player->number >= server.level.client_count) {
    return std::unexpected(std::string("showToClient error: param must be a client entity"));
  }
  // One bit for each player, added to those already set: players 0 and 1 together give 3. The 1 is
  // widened before the shift because a plain int has no bits for players 32 to 63.
  host.server.level.entities[*n].show_to_mask |= std::uint64_t{1} << (player->number % 64);
  return gsc::Value();
}

gsc::HostResult show(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  host.server.level.entities[*n].hidden = false;
  host.server.level.entities[*n].show_to_mask = 0;
  return gsc::Value();
}

// Also forgets the players named earlier, so showtoplayer has to follow hide. Calls made before it
// are lost.
gsc::HostResult hide(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  host.server.level.entities[*n].hidden = true;
  host.server.level.entities[*n].show_to_mask = 0;
  return gsc::Value();
}

// A model no zone holds is still stored and registered: the entity keeps its name for a later load, and the
// console says what is missing.
gsc::HostResult setmodel(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                         const BuiltinCall& call) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  const content::ContentRegistry* registry = content_registry(host.server);
  // Having no registry at all counts as not found, and only adds the message.
  if (!registry || !content::find_in(*registry, &content::ZoneIndex::models, *name)) {
    queue_print(host.server, fmt::format("setmodel: model '{}' not found\n", *name));
  }
  // Registering gives the name a config string, whether or not the model was found.
  game::register_model(host.server, *name);
  host.server.level.entities[*n].model = std::string(*name);
  return gsc::Value();
}

gsc::HostResult solid(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  return set_solid(host, self, kind, true);
}

gsc::HostResult notsolid(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  return set_solid(host, self, kind, false);
}

// Players are refused, since their slots are given up through disconnect. For the rest, the game
// entity is freed first and then its script object, after which values that scripts still hold for
// it read as undefined.
gsc::HostResult delete_(ScriptHostContext& host, gsc::Vm& vm, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  if (host.server.level.entities[*n].kind == EntityKind::Player) {
    return std::unexpected(std::string("Cannot delete a client entity"));
  }
  if (host.server.game) game::free_entity(host.server.level, *host.server.game, *n);
  gsc::vm::free_entity_object(vm, *n);
  return gsc::Value();
}

// Answers from the call itself and reads no entity, so it has no error case.
gsc::HostResult getentitynumber(ScriptHostContext&, gsc::Vm&, std::uint16_t self, std::uint8_t, const BuiltinCall&) {
  return gsc::Value::make_int(self);
}

}  // namespace funcs
}  // namespace server::script
