// Script menus for one client, and the two texts every client mirrors as config strings: the map's
// exponential fog and the winner of the round or match.
#include <cmath>

#include <fmt/format.h>

#include "server/script/args.h"
#include "server/script/host.h"
#include "server/script/uicmd/handlers.h"
#include "server/script/uicmd/uicmd.h"
#include "server/core/server.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace server::script::uicmd {
namespace {

using gsc::HostResult;
using gsc::Value;
namespace command = net::ui::command;

// Lets scripts open and close menus on a single client, and publishes fog and winner as config
// strings. The menu handlers pass through open_menu or close, which first resolve the calling
// entity to a client and then send it a command, unless it is a bot. The fog and winner handlers
// check their arguments before they write, so a refused call leaves the earlier string in place.
constexpr std::uint16_t kFogString = 9;
constexpr std::uint16_t kWinnerString = 19;
constexpr float kLn2 = 0.6931472f;

HostResult error(std::string text) { return std::unexpected(std::move(text)); }

// Indexes the client array directly, so the number must already have come through self_client.
bool is_bot(const Server& server, std::uint16_t client) { return static_cast<bool>(server.level.clients[client].bot); }

// The name is read before the connection state, so a missing argument is an error even for a
// client not yet in game. Such a client otherwise gets 0, and nothing is printed or sent.
HostResult open_menu(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call, bool mouse) {
  Server& server = host.server;
  const auto client = player::self_client(server, self, kind);
  if (!client) return fail(client);
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  if (server.level.clients[*client].connection_state != GameClient::kInGame) return Value::make_int(0);
  const auto& menus = server.ui.precache[static_cast<std::size_t>(PrecacheKind::ScriptMenus)];
  // The comparison ignores case. A miss only prints a notice; the menu is still sent under the
  // name the script gave.
  if (std::ranges::none_of(menus, [&](const std::string& menu) { return util::iequals(menu, *name); })) {
    queue_print(server, fmt::format("openmenu: menu '{}' was not precached\n", *name));
  }
  // A bot gets no command, but the script still receives 1, as for a human player.
  if (!is_bot(server, *client)) {
    netsv::send_command(server, kToClient, 0, *client, command::OpenMenu{std::string(*name), mouse});
  }
  return Value::make_int(1);
}

// Shared by both close handlers, which differ only in the command they pass. Unlike open_menu it
// does not look at the connection state, and it returns an empty value rather than 0 or 1.
template <class Command>
HostResult close(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, Command command) {
  const auto client = player::self_client(host.server, self, kind);
  if (!client) return fail(client);
  if (!is_bot(host.server, *client)) netsv::send_command(host.server, kToClient, 0, *client, std::move(command));
  return Value();
}

// One number covers every outcome: 0 for none, -1 for axis, -2 for allies, and entity number plus
// 1 for an entity.
void write_winner(Server& server, std::int64_t number) {
  netsv::set_config_string(server, kWinnerString, fmt::format("\\winner\\{}", number));
}

}  // namespace

HostResult openmenu(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  return open_menu(host, self, kind, call, true);
}

HostResult openmenunomouse(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                           const BuiltinCall& call) {
  return open_menu(host, self, kind, call, false);
}

HostResult closemenu(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  return close(host, self, kind, command::CloseMenu{});
}

HostResult closeingamemenu(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  return close(host, self, kind, command::CloseIngameMenu{});
}

// A NaN or an infinity fails the check of its place, so the fog text only ever holds finite numbers.
HostResult setexpfog(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  if (call.args.size() != 6) {
    return error(
        "Incorrect number of parameters\nUSAGE: setExpFog(<startDist>, <halfwayDist>, <red>, <green>, <blue>, "
        "<transition time>)");
  }
  float v[6] = {};
  for (std::size_t i = 0; i < 6; ++i) {
    const auto f = param_float(call, i);
    if (!f) return fail(f);
    v[i] = *f;
  }
  // The names must stay in the order of the script's arguments, because they bind to the array by
  // position.
  const auto [start, halfway, red, green, blue, transition] = v;
  const auto unit = [](float c) { return c >= 0.0f && c <= 1.0f; };
  // The test is negated on purpose: every comparison with NaN is false, so "start < 0" would let
  // NaN through, while this form rejects it. Positive infinity passes the comparison and needs its
  // own check.
  if (!(start >= 0.0f) || std::isinf(start)) return error("setExpFog: startDist must be greater or equal to 0");
  if (!(halfway > 0.0f) || std::isinf(halfway)) return error("setExpFog: halfwayDist must be greater than 0");
  if (!unit(red) || !unit(green) || !unit(blue)) {
    return error("setExpFog: red/green/blue color components must be in the range [0, 1]");
  }
  if (!(transition >= 0.0f) || std::isinf(transition)) return error("setExpFog: transition time must be >= 0 seconds");
  // Exponential fog falls to one half where distance times density equals ln 2. A halfway distance
  // of 1000 gives 0.0006931472.
  const float density = kLn2 / halfway;
  // Seconds become whole milliseconds, with halves rounded away from zero: 2.5 gives 2500 and
  // 0.0005 gives 1.
  const auto ms = static_cast<float>(std::round(static_cast<double>(transition) * 1000.0));
  netsv::set_config_string(host.server, kFogString,
                           fmt::format("{} {} {} {} {} {}", util::shortest_decimal(start), util::shortest_decimal(density),
                                       util::shortest_decimal(red), util::shortest_decimal(green),
                                       util::shortest_decimal(blue), util::shortest_decimal(ms)));
  return Value();
}

HostResult setwinningteam(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto team = param_string(call, 0);
  if (!team) return fail(team);
  std::int64_t number = 0;
  // Team words must match in case. "none" passes every branch and keeps the 0 set above.
  if (*team == "axis") {
    number = -1;
  } else if (*team == "allies") {
    number = -2;
  } else if (*team != "none") {
    return error(illegal_team_text(*team));
  }
  write_winner(host.server, number);
  return Value();
}

HostResult setwinningplayer(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto entity = param_entity(call, 0);
  if (!entity) return fail(entity);
  // The added 1 keeps entity 0 apart from the 0 that means no winner. Any entity is accepted, not
  // just a client.
  write_winner(host.server, std::int64_t{entity->number} + 1);
  return Value();
}

}  // namespace server::script::uicmd
