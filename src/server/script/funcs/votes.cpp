// The vote display builtins of script-run votes.
#include "gsc/vm.h"
#include "server/script/args.h"
#include "server/script/funcs/funcs.h"
#include "server/script/host.h"
#include "server/vote/vote.h"

namespace server::script::funcs {

using gsc::HostResult;
using gsc::Value;

// As in the two below, an argument of the wrong type returns its error before the vote is touched.
HostResult setvotestring(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto text = param_string(call, 0);
  if (!text) return fail(text);
  vote::set_string(host.server, *text);
  return Value();
}

// Takes milliseconds and passes them on without a range check of its own.
HostResult setvotetime(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto ms = param_int(call, 0);
  if (!ms) return fail(ms);
  vote::set_time(host.server, *ms);
  return Value();
}

// Sets the count to the given number; it does not add to it.
HostResult setvoteyescount(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto count = param_int(call, 0);
  if (!count) return fail(count);
  vote::set_yes_count(host.server, *count);
  return Value();
}

}  // namespace server::script::funcs
