// The trigger methods: a scripted use, and the hints, teams, look-at and claims of use triggers.
#include <fmt/format.h>

#include "server/game/context.h"
#include "server/script/args.h"
#include "server/script/entity/entity.h"
#include "server/script/host.h"
#include "server/game/trigger/trigger.h"
#include "server/game/trigger/use.h"

namespace server::script::entity {
namespace {

// Lets scripts fire a trigger on behalf of an entity, set up its hints, team and look-at rule, and
// manage which player has claimed it. The setters resolve self to an entity, check what they need
// of it and then write a field on it. For claiming and releasing, self is the player and the
// trigger is the argument, while the forced release is called on the trigger itself. A claim is
// the player's number kept in the trigger's claimed_by, which is empty when nobody holds it.
// Success returns undefined and failure returns an error text.
gsc::HostResult undefined() { return gsc::Value(); }

std::unexpected<std::string> error(std::string_view text) { return std::unexpected(std::string(text)); }

// Self of the use-trigger methods: a game entity in use.
Param<GameEntity*> self_trigger(Server& server, std::uint16_t self, std::uint8_t kind) {
  const auto n = self_entity(server, self, kind);
  if (!n) return fail(n);
  // Points into the level's entity array, so it is good only as long as that array is not resized.
  return &server.level.entities[*n];
}

// Self of the claim methods: a player slot.
bool is_claimer(const Server& server, std::uint16_t self, std::uint8_t kind) {
  // The kind is tested as well because a self of another kind could carry a number that equals a
  // player's.
  return kind == 0 && game::is_client_number(server, self);
}

// Reads the trigger from argument 0 and lets only use triggers through, so the callers can index
// the level's entities with the result. The builtin's name goes along to the check.
Param<std::uint16_t> claimed_trigger(const Server& server, const BuiltinCall& call, std::string_view builtin) {
  const auto t = param_entity(call, 0);
  if (!t) return fail(t);
  if (auto wrong = trigger::check_use_trigger(server, t->kind, t->number, builtin)) return std::unexpected(*wrong);
  return t->number;
}

}  // namespace

// Works in two steps: it first notifies "trigger" with the user as its argument, so waiting
// scripts react, and then carries out the use itself.
gsc::HostResult useby(ScriptHostContext& host, gsc::Vm& vm, std::uint16_t self, std::uint8_t kind,
                      const BuiltinCall& call) {
  Server& server = host.server;
  const auto n = self_entity(server, self, kind);
  if (!n) return fail(n);
  const auto user = param_entity(call, 0);
  if (!user) return fail(user);
  if (user->kind != 0 || !game::entity_in_use(server, user->number)) return error("not an entity");
  // Taken before the notify, because a slot in use afterwards is no proof that it holds the same
  // entity. If the serial was 7 and is now 8, the slot was given to a new one, and the use is
  // dropped without an error.
  const std::uint32_t serial = server.level.entities[*n].spawn_serial;
  game::GameContext ctx = game_context(host, vm);
  const gsc::Value args[] = {game::entity_value(vm, user->number)};
  game::notify(ctx, *n, "trigger", args);
  // The woken threads may have freed either or given the slot to another entity.
  if (!game::entity_in_use(server, *n) || server.level.entities[*n].spawn_serial != serial) return undefined();
  trigger::use_entity(server, *n, user->number);
  return undefined();
}

gsc::HostResult sethintstring(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                              const BuiltinCall& call) {
  Server& server = host.server;
  const auto e = self_trigger(server, self, kind);
  if (!e) return fail(e);
  if (!trigger::is_use_trigger(**e)) {
    return error("The setHintString command only works on trigger_use or trigger_use_touch entities.\n");
  }
  if (call.args.empty()) return std::unexpected(missing_parameter(0));
  const gsc::Value& first = call.args[0];
  // An empty string as the first argument clears the hint, even if more arguments follow it.
  if (first.kind() == gsc::ValueKind::String && first.text().view().empty()) {
    (*e)->hint_string.reset();
    return undefined();
  }
  std::string text;
  // All arguments are joined in order into one text, so a script can pass a message in pieces.
  for (const gsc::Value& v : call.args) append_value_text(text, v);
  const auto index = trigger::hintstring_index(server, text);
  // The entity is written only once an index was found, so a failure here keeps the old hint.
  if (!index) return std::unexpected(index.error());
  (*e)->hint_string = *index;
  return undefined();
}

// Works on any entity that self resolves to, not just on use triggers; being one only changes
// which names are valid.
gsc::HostResult setcursorhint(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                              const BuiltinCall& call) {
  Server& server = host.server;
  const auto e = self_trigger(server, self, kind);
  if (!e) return fail(e);
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  const bool use_trigger = trigger::is_use_trigger(**e);
  // The flag goes to the parser because HINT_INHERIT is meant for use triggers alone; the list
  // printed on failure follows the same flag.
  const auto value = trigger::parse_cursor_hint(*name, use_trigger);
  if (!value) {
    // Queued before the error is returned, since the error text refers to the list above it.
    queue_print(server, fmt::format("List of valid hint type strings\n{}HINT_NOICON\nHINT_ACTIVATE\nHINT_HEALTH\n"
                                    "HINT_FRIENDLY\n",
                                    use_trigger ? "HINT_INHERIT (for trigger_use or trigger_use_touch entities only)\n"
                                                : ""));
    return std::unexpected(fmt::format("{} is not a valid hint type. See above for list of valid hint types\n", *name));
  }
  (*e)->cursor_hint = static_cast<std::uint32_t>(*value);
  return undefined();
}

gsc::HostResult usetriggerrequirelookat(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                        const BuiltinCall&) {
  const auto e = self_trigger(host.server, self, kind);
  if (!e) return fail(e);
  // Stricter than the hint methods: the classname must be exactly trigger_use, so
  // trigger_use_touch is refused.
  if ((*e)->classname != "trigger_use") {
    return error("The UseTriggerRequireLookAt command only works on trigger_use entities.\n");
  }
  (*e)->trigger.requires_look_at = true;
  return undefined();
}

gsc::HostResult setteamfortrigger(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                  const BuiltinCall& call) {
  const auto e = self_trigger(host.server, self, kind);
  if (!e) return fail(e);
  if (!trigger::is_use_trigger(**e)) {
    return error("setteamfortrigger: trigger entity must be of type trigger_use or trigger_use_touch");
  }
  const auto team = param_string(call, 0);
  if (!team) return fail(team);
  // Names are matched exactly and not lowered, so "Allies" is an error, and the trigger then keeps
  // its former team.
  if (*team == "allies") {
    (*e)->trigger.team = GameClient::kTeamAllies;
  } else if (*team == "axis") {
    (*e)->trigger.team = GameClient::kTeamAxis;
  } else if (*team == "none") {
    (*e)->trigger.team = GameClient::kTeamNone;
  } else {
    return error("setteamfortrigger: invalid team used must be allies, axis or none");
  }
  return undefined();
}

gsc::HostResult clientclaimtrigger(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                   const BuiltinCall& call) {
  Server& server = host.server;
  if (!is_claimer(server, self, kind)) return error("clientclaimtrigger: claimer must be a client.");
  const auto t = claimed_trigger(server, call, "clientclaimtrigger");
  if (!t) return fail(t);
  std::optional<std::uint16_t>& claim = server.level.entities[*t].trigger.claimed_by;
  // The first claim wins. If player 3 holds the trigger, a call by player 5 changes nothing and
  // raises no error; a repeat by player 3 is harmless.
  if (!claim || *claim == self) claim = self;
  return undefined();
}

gsc::HostResult clientreleasetrigger(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                     const BuiltinCall& call) {
  Server& server = host.server;
  if (!is_claimer(server, self, kind)) return error("clientreleasetrigger: releaser must be a client.");
  const auto t = claimed_trigger(server, call, "clientreleasetrigger");
  if (!t) return fail(t);
  std::optional<std::uint16_t>& claim = server.level.entities[*t].trigger.claimed_by;
  // Only the holder can give the claim up here; from another player, or with no claim set, the
  // call does nothing.
  if (claim && *claim == self) claim.reset();
  return undefined();
}

// Clears the claim whoever holds it. Self is the trigger here, so the check on its kind and number
// must pass before self is used as an index.
gsc::HostResult releaseclaimedtrigger(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                      const BuiltinCall&) {
  Server& server = host.server;
  if (auto wrong = trigger::check_use_trigger(server, kind, self, "releaseclaimedtrigger")) {
    return std::unexpected(*wrong);
  }
  server.level.entities[self].trigger.claimed_by.reset();
  return undefined();
}

}  // namespace server::script::entity
