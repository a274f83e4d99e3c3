// Player view effects (shell shock, depth of field, view kick) and the scripted player damage that the
// game's damage callback applies.
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "net/server_command.h"
#include "server/game/combat.h"
#include "server/game/entity.h"
#include "server/script/args.h"
#include "server/script/funcs/funcs.h"
#include "server/script/host.h"
#include "server/core/ui.h"
#include "util/saturate.h"

namespace server::script::funcs {
namespace {

// The bit in the player's move_flags that marks a living player as shell shocked.
constexpr std::uint32_t kShellShocked = 0x10000;


// Addressed to the one client. An empty name is the form that stopshellshock sends, with a
// duration of 0.
void send_shellshock(Server& server, std::uint16_t client, std::string_view name, std::int32_t ms) {
  netsv::send_command(server, kToClient, 0, client, net::ui::command::ShellShock{std::string(name), ms});
}

}  // namespace

// Reads and checks everything before it writes, so a refused call leaves the client as it was and
// sends no command.
gsc::HostResult shellshock(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                           const BuiltinCall& call) {
  const auto n = player::self_client(host.server, self, kind);
  if (!n) return fail(n);
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  const auto seconds = param_float(call, 1);
  if (!seconds) return fail(seconds);
  // The limit applies to whole milliseconds, after rounding: 60.0004 seconds becomes 60000 and
  // passes, 60.0006 becomes 60001 and is refused. Saturating keeps a huge duration outside the
  // range instead of letting the conversion overflow.
  const std::int32_t ms = util::saturating_int(std::round(static_cast<double>(*seconds) * 1000.0));
  if (ms < 0 || ms > 60000) {
    // Shows the rounded value turned back into seconds, so 60001 reads as 60.001.
    return std::unexpected(fmt::format("duration {} should be >= 0 and <= 60", static_cast<float>(ms * 0.001)));
  }
  LevelState& level = host.server.level;
  GameClient& client = level.clients[*n];
  // An empty name ends the effect, whatever the duration. Otherwise the sum is made in double and
  // saturated, so a late level time cannot wrap to a negative end.
  const std::int32_t end = name->empty() ? 0 : util::saturating_int(static_cast<double>(level.level_time) + ms);
  client.shellshock_end = end;
  // A dead player gets the end time and the command, but not the flag.
  const bool alive = game::entity_in_use(host.server, *n) && level.entities[*n].health > 0;
  if (end != 0 && alive) {
    client.ps.move_flags |= kShellShocked;
  } else {
    client.ps.move_flags &= ~kShellShocked;
  }
  send_shellshock(host.server, *n, *name, ms);
  return gsc::Value();
}

// Leaves the same end time and flag as shellshock with an empty name, and sends its command even
// when no shock is running.
gsc::HostResult stopshellshock(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                               const BuiltinCall&) {
  const auto n = player::self_client(host.server, self, kind);
  if (!n) return fail(n);
  GameClient& client = host.server.level.clients[*n];
  client.shellshock_end = 0;
  client.ps.move_flags &= ~kShellShocked;
  send_shellshock(host.server, *n, "", 0);
  return gsc::Value();
}

// Takes near start, near end, far start, far end, near blur and far blur, in that order. The work
// is done on a local copy, so a refused call keeps the player's former settings.
gsc::HostResult setdepthoffield(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                const BuiltinCall& call) {
  const auto n = player::self_client(host.server, self, kind);
  if (!n) return fail(n);
  if (call.args.size() != 6) return std::unexpected(std::string("Incorrect number of parameters"));
  std::array<float, 6> v{};
  for (std::size_t i = 0; i < 6; ++i) {
    const auto value = param_float(call, i);
    if (!value) return fail(value);
    v[i] = *value;
  }
  static constexpr std::string_view kNames[] = {"near start", "near end", "far start", "far end"};
  for (std::size_t i = 0; i < 4; ++i) {
    if (v[i] < 0.0f) return std::unexpected(fmt::format("parameter {}: {} must be >= 0", i + 1, kNames[i]));
  }
  // The names refer to the elements of v, so zeroing a range below changes what is stored at the
  // end.
  auto& [ns, ne, fs, fe, nb, fb] = v;
  // A NaN fails both comparisons and is refused here too.
  if (!(nb >= 4.0f && nb <= 10.0f)) return std::unexpected(std::string("parameter 5: near blur should be between 4 and 10"));
  if (fb < 0.0f || fb > nb) return std::unexpected(std::string("parameter 6: far blur should be >= 0 and <= near blur"));
  // An empty near range is switched off before the far check, because that check compares with its
  // end: once near end is 0, a far start of 50 is acceptable.
  if (ns >= ne) ns = ne = 0.0f;
  // A far range that is off skips the overlap check. With near 10 to 100, a far start of 50 is
  // refused while far blur is 2, but with far blur 0 the far range is stored as 0, 0.
  if (fs >= fe || fb == 0.0f) {
    fs = fe = 0.0f;
  } else if (fs < ne) {
    return std::unexpected(std::string(
        "parameter 3: far start must be >= near end, or far depth of field should be disabled with far start >= far "
        "end or far blur == 0"));
  }
  std::ranges::copy(v, host.server.level.clients[*n].ps.depth_of_field);
  return gsc::Value();
}

gsc::HostResult setviewmodeldepthoffield(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                         const BuiltinCall& call) {
  const auto n = player::self_client(host.server, self, kind);
  if (!n) return fail(n);
  const auto start = param_float(call, 0);
  if (!start) return fail(start);
  const auto end = param_float(call, 1);
  if (!end) return fail(end);
  if (*start < 0.0f) return std::unexpected(std::string("parameter 1: start must be >= 0"));
  if (*end < 0.0f) return std::unexpected(std::string("parameter 2: end must be >= 0"));
  float* dof = host.server.level.clients[*n].ps.view_model_depth_of_field;
  // A start at or past the end switches the effect off: 10 and 5 are stored as 0 and 0. Both
  // elements use the same test, so the pair is kept or cleared together.
  dof[0] = *start >= *end ? 0.0f : *start;
  dof[1] = *start >= *end ? 0.0f : *end;
  return gsc::Value();
}

gsc::HostResult viewkick(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                         const BuiltinCall& call) {
  const auto n = player::self_client(host.server, self, kind);
  if (!n) return fail(n);
  const auto damage = param_int(call, 0);
  if (!damage) return fail(damage);
  const auto point = param_vector(call, 1);
  if (!point) return fail(point);
  GameClient& client = host.server.level.clients[*n];
  // Damage counts as a percentage of maximum health, and the 50 rounds it to the nearest whole
  // number. The product needs 64 bits, since a large damage times 100 passes the 32-bit range.
  const std::int64_t product = std::int64_t{*damage} * client.max_health + 50;
  // The division drops the fraction towards zero, so at a maximum health of 100 a damage of -1
  // gives -50 / 100 = 0 and is accepted, while -2 gives -150 / 100 = -1 and is refused.
  const std::int32_t kick = util::saturating_int(static_cast<double>(product / 100));
  if (kick < 0) return std::unexpected(fmt::format("viewkick: damage {} < 0", *damage));
  client.damage_feedback_amount = kick;
  // Holds the offset from the given point to the player, not a place in the world.
  client.damage_origin = {client.ps.origin[0] - point->x, client.ps.origin[1] - point->y, client.ps.origin[2] - point->z};
  return gsc::Value();
}

// Damage, flags, means of death and time offset must be present and of the right type; the other
// arguments fall back to a default. The means of death is read first, so its error wins over the
// others. No damage is applied until all ten are read.
gsc::HostResult finishplayerdamage(ScriptHostContext& host, gsc::Vm& vm, std::uint16_t self, std::uint8_t kind,
                                   const BuiltinCall& call) {
  const auto n = player::self_client(host.server, self, kind);
  if (!n) return fail(n);
  const auto mod_name = param_string(call, 4);
  if (!mod_name) return fail(mod_name);
  const auto mod = combat::parse_means_of_death(*mod_name);
  if (!mod) return std::unexpected(fmt::format("Unknown means of death \"{}\"\n", *mod_name));
  const auto amount = param_int(call, 2);
  if (!amount) return fail(amount);
  combat::DamageArgs args;
  args.damage = *amount;
  args.means_of_death = *mod;
  // An argument that names no live entity makes the world the inflictor, and likewise the
  // attacker.
  args.inflictor = live_entity_number(call, 0).value_or(kWorldEntity);
  args.attacker = live_entity_number(call, 1).value_or(kWorldEntity);
  const auto flags = param_int(call, 3);
  if (!flags) return fail(flags);
  args.flags = *flags;
  const bool weapon_named = call.args.size() > 5 && call.args[5].kind() == gsc::ValueKind::String;
  // A weapon argument that is absent or not a string is looked up as the empty name.
  args.weapon = host.state.game.hooks->weapon_index(weapon_named ? call.args[5].text().view() : std::string_view());
  // An absent argument or one of another type gives no vector, which is kept distinct from (0, 0,
  // 0).
  const auto vector_at = [&](std::size_t i) -> std::optional<Vec3> {
    if (call.args.size() <= i || call.args[i].kind() != gsc::ValueKind::Vector) return std::nullopt;
    const gsc::Vec3 v = call.args[i].as_vector();
    return Vec3{v.x, v.y, v.z};
  };
  args.point = vector_at(6);
  args.direction = vector_at(7);
  const bool location_named = call.args.size() > 8 && call.args[8].kind() == gsc::ValueKind::String;
  // An absent or non-string location is parsed as "none", and a name the parser does not know
  // becomes 0.
  args.hit_location = combat::parse_hit_location(location_named ? call.args[8].text().view() : "none").value_or(0);
  const auto offset = param_int(call, 9);
  if (!offset) return fail(offset);
  args.time_offset = *offset;
  game::GameContext ctx = game_context(host, vm);
  const auto done = combat::finish_player_damage(ctx, *n, args);
  if (!done) return std::unexpected(done.error());
  return gsc::Value();
}

}  // namespace server::script::funcs
