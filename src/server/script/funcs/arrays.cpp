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
  const gsc::ArrayEntries& entries = (*source)->entries;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    gsc::Value key = entry->key.is_int() ? gsc::Value::make_int(entry->key.int_key())
                                         : gsc::value::new_string(entry->key.text().view());
    gsc::value::array_set(keys, gsc::ArrayKey::from_int(next++), std::move(key));
  }
  return result;
}

}  // namespace server::script::funcs
