// Server administration builtins: kicking a client, the map change a script asks for, the sound-alias
// check and the assigned team of online play.
#include <fmt/format.h>

#include "logging/log.h"
#include "content/registry.h"
#include "server/game/connect.h"
#include "server/script/host.h"
#include "server/script/misc/misc.h"
#include "util/ascii.h"

namespace server::script {

const content::ContentRegistry* content_registry(const Server& server) {
  return server.content ? server.content->content_registry() : nullptr;
}

namespace misc {
namespace {

using gsc::HostResult;
using gsc::Value;

constexpr std::string_view kTarget = "server::script::funcs";

// The game-side disconnect of the client the argument names; nothing for a number no client has.
HostResult disconnect_client(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall& call, bool ban) {
  if (call.args.empty()) return Value();
  const auto number = param_int(call, 0);
  if (!number) return fail(number);
  if (*number < 0 || *number > 0xFFFF || static_cast<std::uint64_t>(*number) >= host.server.level.client_count) {
    return Value();
  }
  if (ban) {
    // The ban list is the operator's file: a script's ban only sends the player away.
    static logging::dedup::DedupSite site;
    logging::info(site, "script-ban", kTarget, "script ban disconnects only", {{"client", *number}});
  }
  game::GameContext ctx = game_context(host, vm);
  client::disconnect(ctx, static_cast<std::uint16_t>(*number));
  return Value();
}

}  // namespace

HostResult kick(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall& call) {
  return disconnect_client(host, vm, call, false);
}

HostResult ban(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall& call) {
  return disconnect_client(host, vm, call, true);
}

HostResult map(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  if (call.args.empty()) return Value();
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  Server& server = host.server;
  const bool listed =
      std::ranges::any_of(server.map_names, [&](const std::string& known) { return util::iequals(known, *name); });
  if (!listed) return Value();
  if (server.level.pending_map_change) return std::unexpected(std::string("map already called"));
  bool persist = false;
  if (call.args.size() >= 2) {
    const auto flag = param_int(call, 1);
    if (!flag) return fail(flag);
    persist = *flag != 0;
  }
  server.keep_data = persist;
  server.level.pending_map_change = std::string(*name);
  return Value();
}

HostResult soundexists(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto alias = param_string(call, 0);
  if (!alias) return fail(alias);
  const content::ContentRegistry* registry = content_registry(host.server);
  const bool found = registry && content::find_id_in(*registry, &content::ZoneIndex::sound_names, *alias);
  return Value::make_int(found ? 1 : 0);
}

HostResult getassignedteam(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto entity = param_entity(call, 0);
  if (!entity) return fail(entity);
  return Value::make_int(0);
}

}  // namespace misc
}  // namespace server::script
