// Player methods for state, movement and control, and the functions that count or test players.
#include <cmath>

#include <fmt/format.h>

#include "server/core/client.h"
#include "server/game/combat.h"
#include "server/game/context.h"
#include "server/game/entity.h"
#include "server/script/host.h"
#include "server/script/player/player.h"
#include "server/core/server.h"
#include "util/saturate.h"

namespace server::script::player {
namespace {

using gsc::HostResult;

// A ground_entity of 1023 means nothing is underfoot. Any other number, the world's included,
// makes isonground true.
constexpr std::uint16_t kNoGround = 1023;
constexpr std::uint32_t kMantling = 0x4;
constexpr std::uint32_t kOnLadder = 0x8;
// This bit and kNoJump are denials: allowsprint and allowjump clear them for true and set them for
// false.
constexpr std::uint32_t kNoSprint = 0x40000;
constexpr std::uint32_t kNoJump = 0x80000;
// setorigin flips this bit rather than setting it, so what counts is that it changed, not which
// value it has.
constexpr std::uint32_t kTeleportBit = 0x2;
constexpr std::uint32_t kGodModes = 0x1 | 0x2;  // god mode, demigod
constexpr std::uint8_t kModSuicide = 12;
constexpr std::int32_t kPingMs = 3000;

HostResult int_value(std::int32_t v) { return gsc::Value::make_int(v); }
HostResult flag_value(bool v) { return gsc::Value::make_int(v ? 1 : 0); }
HostResult vector_value(const float (&v)[3]) { return gsc::Value::make_vector(v[0], v[1], v[2]); }

// The index is not checked here, so n must come from a self_client call that succeeded.
GameClient& client_of(ScriptHostContext& host, std::uint16_t n) { return host.server.level.clients[n]; }

// Reads the self's player state through one accessor: the method's value, or the self check's error.
template <class Read>
HostResult read_player(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, Read read) {
  // The self check comes before the client array is indexed, so `read` runs only for a player's
  // slot and needs no check of its own.
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  return read(client_of(host, *n));
}

// One held button out of `bits` is enough; the mask is not required to match as a whole.
HostResult button_test(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, std::uint32_t bits) {
  return read_player(host, self, kind, [bits](const GameClient& c) { return flag_value((c.buttons & bits) != 0); });
}

// A flag argument: anything but undefined, a zero int or a zero float is true (NaN too).
Param<bool> param_flag(const BuiltinCall& call) {
  // A missing argument is an error, while an undefined that is passed explicitly counts as false.
  if (call.args.empty()) return std::unexpected(missing_parameter(0));
  const gsc::Value& v = call.args[0];
  switch (v.kind()) {
    case gsc::ValueKind::Undefined: return false;
    case gsc::ValueKind::Int: return v.as_int() != 0;
    case gsc::ValueKind::Float: return v.as_float() != 0.0f;
    // The content of other kinds is not looked at, so an empty string and the vector (0, 0, 0)
    // both count as true.
    default: return true;
  }
}

// Shared path of the on/off methods: the self is checked, then the argument is read, and only then
// does `store` write. A call that fails at either check therefore leaves the client as it was.
template <class Store>
HostResult store_flag(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call,
                      Store store) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  const auto flag = param_flag(call);
  if (!flag) return fail(flag);
  store(client_of(host, *n), *flag);
  return gsc::Value();
}

bool is_finite(const gsc::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A vector argument that may reach traces and snapshots.
Param<Vec3> param_finite_vector(const BuiltinCall& call, std::size_t index) {
  // A value of the wrong kind fails here with the reader's own text; the finite check below sees
  // only real vectors.
  const auto v = param_vector(call, index);
  if (!v) return fail(v);
  // Scripts count parameters from one, so index 0 is reported as "parameter 1". One NaN or
  // infinite component is enough to refuse the whole vector.
  if (!is_finite(*v)) return std::unexpected(fmt::format("parameter {}: value must be finite", index + 1));
  return Vec3{v->x, v->y, v->z};
}

// Gate for suicide: with any other move type the player counts as already out of play and the call
// does nothing.
bool is_living_type(std::uint8_t type) { return type == 0 || type == 1 || type == 6; }

}  // namespace

HostResult isonground(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  return read_player(host, self, kind, [](const GameClient& c) { return flag_value(c.ps.ground_entity != kNoGround); });
}

HostResult ismantling(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  return read_player(host, self, kind, [](const GameClient& c) { return flag_value((c.ps.move_flags & kMantling) != 0); });
}

HostResult isonladder(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  return read_player(host, self, kind, [](const GameClient& c) { return flag_value((c.ps.move_flags & kOnLadder) != 0); });
}

HostResult getstance(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  return read_player(host, self, kind, [](const GameClient& c) -> HostResult {
    // The stance comes from the height the view is heading for, not from view_height, which geteye
    // uses. Two heights, 22 and 40, both mean crouch, and a value that is not listed reads as
    // "stand".
    const std::int32_t h = c.ps.view_height_target;
    return gsc::value::new_string(h == 11 ? "prone" : h == 22 || h == 40 ? "crouch" : "stand");
  });
}

HostResult getvelocity(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  return read_player(host, self, kind, [](const GameClient& c) { return vector_value(c.ps.velocity); });
}

HostResult getplayerangles(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                           const BuiltinCall&) {
  return read_player(host, self, kind, [](const GameClient& c) { return vector_value(c.ps.view_angles); });
}

HostResult geteye(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  return read_player(host, self, kind, [](const GameClient& c) -> HostResult {
    // Only the vertical axis is raised: an origin of (1, 2, 3) with a view height of 40 gives (1,
    // 2, 43).
    return gsc::Value::make_vector(c.ps.origin[0], c.ps.origin[1], c.ps.origin[2] + c.ps.view_height);
  });
}

HostResult getspeed(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  return read_player(host, self, kind, [](const GameClient& c) -> HostResult {
    // Vertical speed is left out, so a velocity of (3, 4, 100) gives 5 and a straight fall gives
    // 0.
    const float x = c.ps.velocity[0];
    const float y = c.ps.velocity[1];
    return gsc::Value::make_float(std::sqrt(x * x + y * y));
  });
}

HostResult attackbuttonpressed(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                               const BuiltinCall&) {
  return button_test(host, self, kind, 0x1);
}
HostResult meleebuttonpressed(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                              const BuiltinCall&) {
  return button_test(host, self, kind, 0x4);
}
HostResult usebuttonpressed(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                            const BuiltinCall&) {
  // Two separate bits count as use, and either one alone makes the result 1.
  return button_test(host, self, kind, 0x8 | 0x20);
}
HostResult adsbuttonpressed(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                            const BuiltinCall&) {
  return button_test(host, self, kind, 0x800);
}
HostResult fragbuttonpressed(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                             const BuiltinCall&) {
  return button_test(host, self, kind, 0x4000);
}
HostResult secondaryoffhandbuttonpressed(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                         const BuiltinCall&) {
  return button_test(host, self, kind, 0x8000);
}

// Moves the player without touching velocity or angles. The position is held twice, in the player
// state and in the entity, and both copies must be written together. The argument is fully checked
// before the first write, so a refused call moves nothing.
HostResult setorigin(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  const auto v = param_finite_vector(call, 0);
  if (!v) return fail(v);
  LevelState& level = host.server.level;
  GameClient& client = level.clients[*n];
  for (int axis = 0; axis < 3; ++axis) client.ps.origin[axis] = (*v)[axis];
  // Flipping makes every call a visible change, where setting the bit would show only the first
  // time. Two calls bring back the starting value, so the bit must be flipped exactly once per
  // call, as must the entity's toggle below.
  client.ps.player_flags ^= kTeleportBit;
  GameEntity& entity = level.entities[*n];
  entity.origin = *v;
  entity.teleport_toggle = !entity.teleport_toggle;
  // Linking has to follow the write to entity.origin, or the entity would be linked at its old
  // place. Without a game object there is nothing to link into and the move still succeeds.
  if (host.server.game) game::link_entity(level, *host.server.game, *n);
  return gsc::Value();
}

HostResult setplayerangles(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                           const BuiltinCall& call) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  const auto a = param_finite_vector(call, 0);
  if (!a) return fail(a);
  LevelState& level = host.server.level;
  GameClient& client = level.clients[*n];
  // Command angles count 65536 units to a full turn, and delta_angles is the offset in degrees
  // between them and the wanted view. Subtracting the nearest whole turn keeps that offset in -180
  // up to, but not including, 180. With command 0 and a wanted yaw of 270, t is 0.75, floor(1.25)
  // is 1, and the delta is 360 * -0.25 = -90.
  for (int axis = 0; axis < 3; ++axis) {
    // Keeps the view at `a` once the next command arrives with the same angles as the latest one.
    const auto command = static_cast<float>(static_cast<std::int32_t>(client.command.angles[axis]));
    const float t = (command * -0.0054931640625f + (*a)[axis]) * 0.0027777778f;
    client.ps.delta_angles[axis] = 360.0f * (t - std::floor(t + 0.5f));
    // The view angles are stored as given, without wrapping: a yaw of 270 stays 270 although its
    // delta is -90.
    client.ps.view_angles[axis] = (*a)[axis];
  }
  client.view_angles = *a;
  // The entity takes the yaw alone, so looking up or down does not tilt the body.
  level.entities[*n].angles = {0.0f, (*a)[1], 0.0f};
  return gsc::Value();
}

HostResult freezecontrols(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                          const BuiltinCall& call) {
  return store_flag(host, self, kind, call, [](GameClient& c, bool on) { c.controls_frozen = on; });
}

HostResult allowads(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  return store_flag(host, self, kind, call, [](GameClient& c, bool on) { c.ads_allowed = on; });
}

HostResult allowjump(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  return store_flag(host, self, kind, call, [](GameClient& c, bool on) {
    // The stored bit has the opposite sense of the argument: true clears kNoJump, false sets it.
    // The other movement bits are kept.
    c.ps.move_flags = on ? c.ps.move_flags & ~kNoJump : c.ps.move_flags | kNoJump;
  });
}

HostResult allowsprint(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                       const BuiltinCall& call) {
  return store_flag(host, self, kind, call, [](GameClient& c, bool on) {
    c.ps.move_flags = on ? c.ps.move_flags & ~kNoSprint : c.ps.move_flags | kNoSprint;
  });
}

HostResult setmovespeedscale(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                             const BuiltinCall& call) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  const auto scale = param_float(call, 0);
  if (!scale) return fail(scale);
  // Refused before either copy is written, so the former scale stays in force.
  if (!std::isfinite(*scale)) return std::unexpected(std::string("parameter 1: value must be finite"));
  GameClient& client = client_of(host, *n);
  // The scale is kept in the client and in its player state; both must change together.
  client.move_speed_scale = *scale;
  client.ps.move_speed_scale = *scale;
  return gsc::Value();
}

// Grants or withdraws one spectating permission and leaves the others alone. Both arguments are
// read and the team word is matched before anything changes. The match is exact, so "Allies" is an
// error.
HostResult allowspectateteam(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                             const BuiltinCall& call) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  const auto team = param_string(call, 0);
  if (!team) return fail(team);
  const auto allow = param_int(call, 1);
  if (!allow) return fail(allow);
  std::uint8_t bit = 0;
  if (*team == "allies") {
    bit = GameClient::kWatchAllies;
  } else if (*team == "axis") {
    bit = GameClient::kWatchAxis;
  } else if (*team == "none") {
    bit = GameClient::kWatchNone;
  } else if (*team == "freelook") {
    bit = GameClient::kFreeLook;
  } else {
    return std::unexpected(fmt::format("Unknown team '{}'. Must be allies, axis, none or freelook.", *team));
  }
  std::uint8_t& permissions = client_of(host, *n).spectate_permissions;
  // The bit operations work in int, hence the cast back to eight bits. Withdrawing axis while
  // freelook is also granted leaves freelook set.
  permissions = static_cast<std::uint8_t>(*allow != 0 ? permissions | bit : permissions & ~bit);
  return gsc::Value();
}

HostResult spawn(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  const auto origin = param_finite_vector(call, 0);
  if (!origin) return fail(origin);
  // Both vectors are checked before the spawn begins, so a bad angle cannot leave a player half
  // spawned.
  const auto angles = param_finite_vector(call, 1);
  if (!angles) return fail(angles);
  client::spawn(host.server, *n, *origin, *angles);
  return gsc::Value();
}

HostResult suicide(ScriptHostContext& host, gsc::Vm& vm, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  LevelState& level = host.server.level;
  // A second suicide is a quiet success, not an error, and runs no second death.
  if (!is_living_type(level.clients[*n].ps.move_type)) return gsc::Value();
  GameEntity& entity = level.entities[*n];
  // Both god mode bits are removed, not just bypassed, and nothing here puts them back after the
  // death.
  entity.flags &= ~kGodModes;
  entity.health = 0;
  // Death runs script threads (the "death" notify): nothing of the client or entity arrays is held past it.
  combat::DamageArgs args;
  // The player is named as both inflictor and attacker, so the death is credited to the victim.
  args.inflictor = *n;
  args.attacker = *n;
  args.damage = 100000;
  args.means_of_death = kModSuicide;
  game::GameContext ctx = game_context(host, vm);
  combat::player_die(ctx, *n, args, args.damage);
  return gsc::Value();
}

HostResult getguid(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  // The number depends on the slot alone: slot 3 gives 1000003, and whoever takes that slot next
  // gets the same number.
  return int_value(*n + 1000000);
}

// The self is not checked, so this answers "0" even for a HUD element or an entity that is no
// player; getclanname does likewise with an empty string.
HostResult getclanid(ScriptHostContext&, gsc::Vm&, std::uint16_t, std::uint8_t, const BuiltinCall&) {
  return gsc::value::new_string("0");
}

HostResult getclanname(ScriptHostContext&, gsc::Vm&, std::uint16_t, std::uint8_t, const BuiltinCall&) {
  return gsc::value::new_string("");
}

HostResult pingplayer(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const auto n = self_client(host.server, self, kind);
  if (!n) return fail(n);
  // The sum is made in 64 bits because level_time plus 3000 can pass the int range; the result is
  // then clamped to it. At time 1000 the ping ends at 4000.
  const std::int64_t until = std::int64_t{host.server.level.level_time} + kPingMs;
  client_of(host, *n).compass_ping_expiry = util::saturating_int(static_cast<double>(until));
  return gsc::Value();
}

HostResult istalking(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const std::int32_t now = host.server.level.level_time;
  // The end time itself no longer counts: with talking_until at 1001 the answer is 1 at time 1000
  // and 0 at 1001.
  return read_player(host, self, kind, [now](const GameClient& c) { return flag_value(now < c.talking_until); });
}

HostResult getteamplayersalive(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto word = param_string(call, 0);
  if (!word) return fail(word);
  // A word's position is its team number, compared with c.team below, so the order must not
  // change: "axis" is 1 and "allies" is 2.
  static constexpr std::string_view kTeams[] = {"none", "axis", "allies", "spectator"};
  std::optional<std::uint8_t> team;
  for (std::uint8_t i = 0; i < std::size(kTeams); ++i) {
    if (kTeams[i] == *word) team = i;
  }
  if (!team) return std::unexpected(std::string("getteamplayersalive: bad team"));
  const LevelState& level = host.server.level;
  std::int32_t alive = 0;
  // The loop stops at the client count or at the end of the array, whichever comes first.
  for (std::uint16_t n = 0; n < level.client_count && n < level.clients.size(); ++n) {
    const GameClient& c = level.clients[n];
    if (c.connection_state != GameClient::kInGame || c.team != *team || c.session_state != GameClient::kPlaying) continue;
    // The entity must be in use before its health means anything, since a freed slot may still
    // hold an old value.
    if (game::entity_in_use(host.server, n) && level.entities[n].health > 0) ++alive;
  }
  return int_value(alive);
}

HostResult positionwouldtelefrag(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto p = param_vector(call, 0);
  if (!p) return fail(p);
  // Without a world there is nothing to trace against, so the position counts as free.
  if (!host.server.game || !host.server.game->has_world()) return int_value(0);
  const Vec3 at{p->x, p->y, p->z};
  // A box swept nowhere is tested in place: any fraction short of 1 means it starts in a body.
  const float fraction = host.server.game->trace_box(at, at, client::kPlayerMins, client::kPlayerMaxs, kNoEntity,
                                                     client::kBodyContents);
  return flag_value(fraction < 1.0f);
}

}  // namespace server::script::player
