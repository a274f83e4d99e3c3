// Arrays: the keys of a script array.
#include "gsc/value.h"
#include "server/script/args.h"
#include "server/script/funcs/funcs.h"

namespace server::script::funcs {

// Newest entry first, as the game lists them: scripts that walk the keys see that order.
gsc::HostResult getarraykeys(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto source = param_array(call, 0);
  if (!source) return fail(source);
  gsc::Value result = gsc::value::new_array();
  gsc::ScriptArray& keys = gsc::value::make_unique_array(result);
  std::int32_t next = 0;
  const gsc::ScriptArray& array = **source;
  for (std::size_t p = array.size(); p-- > 0;) {
    const gsc::ArrayKey entry = array.key_at(p);
    gsc::Value key = entry.is_int() ? gsc::Value::make_int(entry.int_key()) : gsc::value::new_string(entry.text().view());
    gsc::value::array_set(keys, gsc::ArrayKey::from_int(next++), std::move(key));
  }
  return result;
}

}  // namespace server::script::funcs
