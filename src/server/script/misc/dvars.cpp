// Dvar, archive and logging builtins: scripts read and set the server's cvars, mark one for the server
// info, switch the snapshot archive, write game-log lines and count match events.
#include <fmt/format.h>

#include "gsc/float_format.h"
#include "server/core/cvar.h"
#include "server/core/gamelog.h"
#include "server/script/host.h"
#include "server/script/misc/misc.h"
#include "server/core/server.h"
#include "server/core/words.h"
#include "util/variable_name.h"

namespace server::script::misc {
namespace {

using gsc::HostResult;
using gsc::Value;
using gsc::ValueKind;

// Scripts never set, create or publish a password, and see only whether one is set; a nameless cvar is
// refused the same way.
bool is_refused_name(std::string_view name) { return name.empty() || is_password_key(name); }

Param<std::string> dvar_value_text(const BuiltinCall& call) {
  const Value& v = call.args[1];
  switch (v.kind()) {
    case ValueKind::Int: return fmt::format("{}", v.as_int());
    case ValueKind::Float: return gsc::format_float(v.as_float());
    case ValueKind::String:
    case ValueKind::LocalizedString: return std::string(v.text().view());
    case ValueKind::Vector: return value_to_text(v);
    default: return std::unexpected(fmt::format("type {} is not a string", value_type_name(v)));
  }
}

// What logprint writes of its arguments: whole arguments while the line stays below the limit.
std::string log_line(const BuiltinCall& call) {
  std::string line;
  std::string text;
  for (const Value& v : call.args) {
    text.clear();
    append_value_text(text, v);
    if (line.size() + text.size() >= kLogPrintLimit) break;
    line += text;
  }
  // Script text (menu answers, player names) must not forge lines of the log: only a final line feed stays.
  const bool ends_line = line.ends_with('\n');
  std::string clean = sanitize_name(line);
  if (ends_line) clean += '\n';
  return clean;
}

}  // namespace

HostResult getdvar(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  const std::string_view value = cvar::get_string(host.server.cvars, *name);
  if (is_password_key(*name)) return gsc::value::new_string(value.empty() ? "" : "*");
  return gsc::value::new_string(value);
}

HostResult setdvar(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  if (call.args.size() < 2) return std::unexpected(missing_parameter(1));
  const auto text = dvar_value_text(call);
  if (!text) return fail(text);
  if (!util::is_variable_name(*name)) return std::unexpected(fmt::format("Dvar {} has an invalid dvar name", *name));
  if (is_refused_name(*name)) return Value();
  netsv::script_set_cvar(host.server, *name, *text);
  return Value();
}

HostResult makedvarserverinfo(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  if (is_refused_name(*name)) return Value();
  CvarStore& cvars = host.server.cvars;
  if (!cvar::exists(cvars, *name)) {
    const std::string text = call.args.size() >= 2 ? value_to_text(call.args[1]) : std::string();
    (void)cvar::set_checked(cvars, *name, text, false);
  }
  cvar::add_flags(cvars, *name, CvarFlags::script_info);
  return Value();
}

HostResult setarchive(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto on = param_int(call, 0);
  if (!on) return fail(on);
  host.server.level.archive_flag = *on != 0 ? 1 : 0;
  return Value();
}

HostResult logprint(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  gamelog::print(host.server.game_log, host.server.level.level_time, log_line(call));
  return Value();
}

HostResult logstring(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  if (call.args.empty()) return std::unexpected(missing_parameter(0));
  const std::string text = value_to_text(call.args[0]);
  MatchCounters& counters = host.server.level.counters;
  if (text.starts_with("bomb planted")) {
    ++counters.plants;
  } else if (text.starts_with("bomb defused")) {
    ++counters.defuses;
  } else if (text.starts_with("hardpoint: ")) {
    ++counters.hardpoints;
    if (text.find("airstrike_mp") != std::string::npos) {
      ++counters.airstrikes;
    } else if (text.find("helicopter_mp") != std::string::npos) {
      ++counters.helicopters;
    }
  }
  return Value();
}

HostResult logstring_method(ScriptHostContext& host, gsc::Vm& vm, std::uint16_t, std::uint8_t, const BuiltinCall& call) {
  return logstring(host, vm, call);
}

}  // namespace server::script::misc
