// Level flow, team, vote, minimap and client-name builtins: the gametype scripts end or restart the level,
// publish the end time, the vote and the minimap, keep the team scores and radar, and decide when renamed
// players take their new names. Most only set a field or a config string that the frame acts on.
#include <cmath>

#include <fmt/format.h>

#include "server/game/gametype.h"
#include "server/core/ui.h"
#include "server/script/host.h"
#include "server/script/misc/level_hooks.h"
#include "server/script/misc/misc.h"
#include "server/game/vote/vote.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace server::script {
namespace {

using gsc::HostResult;
using gsc::Value;

constexpr std::uint16_t kGameEndTime = 11;
constexpr std::uint16_t kVoteNoCount = vote::kVoteNo;
constexpr std::uint16_t kMinimap = 823;
// Pi divided by 180; the north yaw is kept in degrees while std::cos and std::sin take radians.
constexpr float kRadiansPerDegree = 0.017453292f;

constexpr std::string_view kBadMinimapCorners =
    "lower-right X and Y coordinates must be both south and east of upper-left X and Y coordinates in terms of "
    "the northyaw";

// The match is exact, so "Axis" is not a team. The result is used directly as an index into the
// level's score and radar arrays, so a name that is not accepted must come back as nullopt and not
// as some default number. "none" is 0.
std::optional<std::uint8_t> team_number(std::string_view name, bool none_allowed) {
  if (name == "axis") return GameClient::kTeamAxis;
  if (name == "allies") return GameClient::kTeamAllies;
  if (none_allowed && name == "none") return 0;
  return std::nullopt;
}

// The team is always the first argument. An argument that is not a string fails with its own type
// error; an unknown name gets a text listing the names this caller accepts.
Param<std::uint8_t> read_team(const BuiltinCall& call, bool none_allowed) {
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  if (const auto team = team_number(*name, none_allowed)) return *team;
  return std::unexpected(none_allowed ? fmt::format("team '{}' is not none, allies or axis", *name)
                                      : fmt::format("team '{}' is not allies or axis", *name));
}

// Sets the request, then the persistence from the optional argument: a bad argument fails after the
// request stands, leaving the persistence as it was.
HostResult request_level_change(Server& server, const BuiltinCall& call, std::uint8_t& request) {
  request = 1;
  // A call without an argument clears the persistence instead of keeping it, so exitlevel(1)
  // followed by exitlevel() ends with it off. Both level requests share this one flag, and the
  // last call that succeeds decides it.
  if (call.args.empty()) {
    server.keep_data = false;
    return Value();
  }
  const auto persist = param_int(call, 0);
  if (!persist) return fail(persist);
  server.keep_data = *persist != 0;
  return Value();
}

// The optional int of a vote builtin handed on; nothing without an argument.
template <class Apply>
HostResult vote_count(const BuiltinCall& call, Apply apply) {
  // A missing argument counts as success and changes nothing, while one of the wrong type is an
  // error. In both cases apply is not called, so the setters only ever see a real int.
  if (call.args.empty()) return Value();
  const auto value = param_int(call, 0);
  if (!value) return fail(value);
  apply(*value);
  return Value();
}

}  // namespace

// For values that exist only for the two sides: it never gives 0, so "none" is refused with an
// error.
Param<std::uint8_t> team_param(const BuiltinCall& call) { return read_team(call, false); }
// Also takes "none" as 0, for the radar, which has an entry for it.
Param<std::uint8_t> team_param_or_none(const BuiltinCall& call) { return read_team(call, true); }

// The vector is read before the name is looked at, so a bad argument fails for every name. A name
// other than "mapcenter" succeeds and stores nothing. The numbers are written in their shortest
// form: (1024, -0.5, 3) becomes "1024 -0.5 3".
Param<gsc::Value> set_named_vector(Server& server, const BuiltinCall& call, std::string_view name) {
  const auto v = param_vector(call, 0);
  if (!v) return fail(v);
  std::string text = fmt::format("{} {} {}", util::shortest_decimal(v->x), util::shortest_decimal(v->y),
                                 util::shortest_decimal(v->z));
  // Kept beside the config strings, not in them: a key made from a name could alias a real index.
  if (name == "mapcenter") server.level.map_center = std::move(text);
  return Value();
}

namespace misc {

// Unlike the vote builtins this has no early return for an empty call, so the time is required.
HostResult setgameendtime(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto time = param_int(call, 0);
  if (!time) return fail(time);
  netsv::set_config_string(host.server, kGameEndTime, fmt::format("{}", *time));
  return Value();
}

HostResult setvotestring(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  if (call.args.empty()) return Value();
  const auto text = param_string(call, 0);
  if (!text) return fail(text);
  vote::set_string(host.server, *text);
  return Value();
}

HostResult setvotetime(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return vote_count(call, [&](std::int32_t time) { vote::set_time(host.server, time); });
}

HostResult setvoteyescount(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return vote_count(call, [&](std::int32_t count) { vote::set_yes_count(host.server, count); });
}

// Writes its config string itself, whereas the other three vote values go through the setters of
// the vote code.
HostResult setvotenocount(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return vote_count(call, [&](std::int32_t count) {
    netsv::set_config_string(host.server, kVoteNoCount, fmt::format("{}", count));
  });
}

// Raises a request and returns; the script goes on running, and the level changes when the frame
// ends.
HostResult exitlevel(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return request_level_change(host.server, call, host.server.level.rotate_map);
}

HostResult map_restart(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return request_level_change(host.server, call, host.server.level.fast_restart);
}

// Compares whole names without regard to case against the server's list of maps: "MP_RUINS" finds
// "mp_ruins", but "mp_ruin" does not. The answer is 1 or 0, and an unknown map is not an error.
HostResult mapexists(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  const auto& maps = host.server.map_names;
  const bool found = std::ranges::any_of(maps, [&](const std::string& known) { return util::iequals(known, *name); });
  return Value::make_int(found ? 1 : 0);
}

HostResult isvalidgametype(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  const content::ContentRegistry* registry = content_registry(host.server);
  // Without a content registry no gametype can be confirmed, so the answer is 0 and not an error.
  return Value::make_int(registry && game::is_valid_gametype(*registry, *name) ? 1 : 0);
}

HostResult setteamscore(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  // The score is read before the team, so a call with both wrong reports the score. Nothing is
  // stored until both are good.
  const auto score = param_int(call, 1);
  if (!score) return fail(score);
  const auto team = team_param(call);
  if (!team) return fail(team);
  host.server.level.team_scores[*team] = *score;
  return Value();
}

HostResult getteamscore(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto team = team_param(call);
  if (!team) return fail(team);
  return Value::make_int(host.server.level.team_scores[*team]);
}

HostResult setteamradar(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto on = param_int(call, 1);
  if (!on) return fail(on);
  const auto team = team_param_or_none(call);
  if (!team) return fail(team);
  // Any value other than 0 is stored as 1, so setting 5 reads back as 1. Setting the entry for
  // "none" does not touch the entries of the two teams.
  host.server.level.team_radar[*team] = *on != 0 ? 1 : 0;
  return Value();
}

HostResult getteamradar(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto team = team_param_or_none(call);
  if (!team) return fail(team);
  return Value::make_int(host.server.level.team_radar[*team]);
}

// Every check comes before the first write, so a refused call leaves both the stored area and the
// published string as they were. Those two must change together, since they describe the same map.
HostResult setminimap(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  if (call.args.size() != 5) return std::unexpected(std::string("Expecting 5 arguments"));
  const auto material = param_string(call, 0);
  if (!material) return fail(material);
  // In order: upper-left x and y, then lower-right x and y.
  float corner[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const auto value = param_float(call, i + 1);
    if (!value) return fail(value);
    corner[i] = *value;
  }
  // The material is put in quotes, followed by the corners exactly as given, before any rotation.
  std::string text = fmt::format("\"{}\"", *material);
  for (const float value : corner) fmt::format_to(std::back_inserter(text), " {}", util::shortest_decimal(value));

  const float yaw = host.server.level.north_yaw * kRadiansPerDegree;
  const float c = std::cos(yaw);
  const float s = std::sin(yaw);
  // The diagonal from the upper-left to the lower-right corner, still in world axes.
  const float dx = corner[2] - corner[0];
  const float dy = corner[3] - corner[1];
  // Projects the diagonal onto the map's own axes: north is (c, s), east is (s, -c). The width is
  // its length to the east and the height its length to the south. With yaw 90, c is about 0 and s
  // is 1, so corners (0, 1000) and (1000, 0) give dx 1000, dy -1000, and both sizes about 1000.
  // Swapped corners make them negative.
  const float width = dx * s - dy * c;
  const float height = -dx * c - dy * s;
  // A NaN size is refused as well: the location selector divides by it.
  if (!(width >= 0.0f) || !(height >= 0.0f)) return std::unexpected(std::string(kBadMinimapCorners));
  // Keeps the sine and cosine and the upper-left corner with the sizes, so that a later use need
  // not read the yaw again; changing the north yaw afterwards does not alter this area.
  host.server.level.minimap_area = MinimapArea{true, width, height, c, s, corner[0], corner[1]};
  netsv::set_config_string(host.server, kMinimap, text);
  return Value();
}

HostResult setmapcenter(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return set_named_vector(host.server, call, "mapcenter");
}

// The mode names must match exactly, case included. Going back to automatic only clears the flag:
// pending names are not applied here.
HostResult setclientnamemode(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto mode = param_string(call, 0);
  if (!mode) return fail(mode);
  if (*mode == "manual_change") {
    host.server.manual_name_mode = true;
  } else if (*mode == "auto_change") {
    host.server.manual_name_mode = false;
  } else {
    return std::unexpected(std::string("Unknown mode"));
  }
  return Value();
}

HostResult updateclientnames(ScriptHostContext& host, gsc::Vm&, const BuiltinCall&) {
  if (!host.server.manual_name_mode) return std::unexpected(std::string("Only works in [manual_change] mode"));
  // Clients who are not yet in the game are passed over and keep their pending name for a later
  // update.
  for (GameClient& client : host.server.level.clients) {
    // An empty pending name was never given (no rename since the connect): it must not blank the name.
    if (client.connection_state == GameClient::kInGame && !client.pending_name.empty() &&
        client.pending_name != client.name) {
      // The pending name is copied, not cleared, so the comparison above is what makes a second
      // update leave the client alone.
      client.name = client.pending_name;
    }
  }
  return Value();
}

}  // namespace misc
}  // namespace server::script
