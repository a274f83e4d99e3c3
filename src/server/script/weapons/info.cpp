// Weapon information functions: what the level's weapon table says about a weapon by name. An unknown
// name reads the default definition, so these never fail on a name, but for the alt weapon's.
#include "server/script/host.h"
#include "server/script/weapons/weapons.h"
#include "server/core/server.h"
#include "sim/weapon/table.h"

namespace server::script::weapons {
namespace {

using gsc::HostResult;
using sim::weapon::WeaponDef;

// Answers script questions about a weapon by reading its definition in the level's weapon table.
// The plain queries hand a small lambda to read_def, which parses argument 0, turns the name into
// an index and passes that definition on; an argument that is not a string comes back as an error
// before the table is touched. Two functions leave that path: weaponaltweaponname goes through
// param_weapon, which refuses unknown names, and getweaponmodel looks through the loaded weapon
// assets instead of the table.
template <class Read>
HostResult read_def(ScriptHostContext& host, const BuiltinCall& call, Read read) {
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  const sim::weapon::WeaponTable& table = host.server.weapons;
  return read(table.def(sim::weapon::weapon_table::weapon_index(table, *name)));
}

HostResult int_value(std::int32_t v) { return gsc::Value::make_int(v); }

}  // namespace

HostResult weaponfiretime(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return read_def(host, call, [](const WeaponDef& d) -> HostResult {
    // The integer field is scaled by a thousandth, so a fire_time of 100 reaches the script as
    // 0.1.
    return gsc::Value::make_float(static_cast<float>(d.fire_time) * 0.001f);
  });
}

HostResult weapontype(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return read_def(host, call, [](const WeaponDef& d) -> HostResult { return gsc::value::new_string(name_of(d.weapon_type)); });
}

HostResult weaponclass(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return read_def(host, call, [](const WeaponDef& d) -> HostResult { return gsc::value::new_string(name_of(d.weapon_class)); });
}

HostResult weaponinventorytype(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return read_def(host, call,
                  [](const WeaponDef& d) -> HostResult { return gsc::value::new_string(name_of(d.inventory_type)); });
}

HostResult weaponclipsize(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return read_def(host, call, [](const WeaponDef& d) { return int_value(d.clip_size); });
}

HostResult weaponstartammo(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return read_def(host, call, [](const WeaponDef& d) { return int_value(d.start_ammo); });
}

HostResult weaponmaxammo(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return read_def(host, call, [](const WeaponDef& d) { return int_value(d.max_ammo); });
}

HostResult weaponisboltaction(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return read_def(host, call, [](const WeaponDef& d) { return int_value(d.bolt_action ? 1 : 0); });
}

HostResult weaponissemiauto(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  // Only FireType::Single answers 1; a burst weapon answers 0 even though it does not fire
  // continuously.
  return read_def(host, call,
                  [](const WeaponDef& d) { return int_value(d.fire_type == sim::weapon::FireType::Single ? 1 : 0); });
}

HostResult isweaponcliponly(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return read_def(host, call, [](const WeaponDef& d) { return int_value(d.clip_only ? 1 : 0); });
}

HostResult isweapondetonationtimed(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return read_def(host, call, [](const WeaponDef& d) { return int_value(d.detonation_timed ? 1 : 0); });
}

HostResult weaponaltweaponname(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto w = param_weapon(host.server, call);
  if (!w) return fail(w);
  const sim::weapon::WeaponTable& table = host.server.weapons;
  // The names "none" and "" pass param_weapon as index 0, so they read definition 0 here. A weapon
  // without an alternate gives "none", not an empty string.
  return gsc::value::new_string(sim::weapon::weapon_table::weapon_name(table, table.def(*w).alt_weapon));
}

HostResult getweaponmodel(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  // A server without content is treated like a weapon that was not found, so both end at the empty
  // string below.
  const auto weapon = host.server.content ? host.server.content->find_weapon(host.server, *name) : nullptr;
  if (weapon) {
    // The first entry that has both a model and a name wins; empty entries before it are passed
    // over.
    for (const auto& model : weapon->refs.view_models) {
      if (model && model->name) return gsc::value::new_string(*model->name);
    }
  }
  // Having no model is an ordinary answer, not an error, so a script has to compare the result
  // with "".
  return gsc::value::new_string("");
}

}  // namespace server::script::weapons
