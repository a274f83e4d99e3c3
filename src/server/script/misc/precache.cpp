// Precache and string-table builtins: the level and gametype scripts announce the models, materials,
// menus, strings, weapons and shell shocks they use, each checked against the loaded zones and registered
// in the precache tables the clients mirror; and two lookups read cells of the zones' string tables.
#include <fmt/format.h>

#include "logging/log.h"
#include "content/registry.h"
#include "server/core/ui.h"
#include "server/core/precache.h"
#include "server/script/host.h"
#include "server/script/misc/misc.h"
#include "util/ascii.h"

namespace server::script {
namespace {

using gsc::HostResult;
using gsc::Value;
using gsc::ValueKind;

constexpr std::string_view kTarget = "server::script::funcs";
constexpr std::string_view kDefaultShock = "shock/default.shock";

// The table's number for the name, or the table-full text (logged once per site).
HostResult register_name(Server& server, PrecacheKind table, std::string_view name) {
  const auto index = netsv::precache(server, table, name);
  if (index) return Value();
  // One site serves every table that registers through here, so the log is thinned out across them
  // together. The script still gets the error on each failed call.
  static logging::dedup::DedupSite site;
  logging::warn(site, "precache-full", kTarget, "precache table is full; name not registered",
                {{"table", precache_table(table).name}, {"name", name}});
  return std::unexpected(index.error());
}

// Shared text for the builtins that work only while level.precache_open is nonzero. The closing
// newline is part of the message, and the tests compare it.
HostResult closed_after_wait(std::string_view builtin, std::string_view scripts) {
  return std::unexpected(
      fmt::format("{} must be called before any wait statements in the {} script\n", builtin, scripts));
}

bool has_raw_file(const content::ContentRegistry* registry, std::string_view name) {
  // With no registry loaded every file counts as missing, so callers needn't test the pointer
  // themselves.
  return registry && content::find_in(*registry, &content::ZoneIndex::raw_files, name) != nullptr;
}

// Common path of the item and turret builtins; the flag changes nothing but the error text. The
// weapon is looked up before the list is touched, so an unknown name never takes an entry. The
// list keeps the first spelling: "m16_mp" and then "M16_MP" leave just "m16_mp".
HostResult precache_weapon(Server& server, const BuiltinCall& call, bool turret) {
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  const content::ContentRegistry* registry = content_registry(server);
  if (!registry || !content::find_weapon(*registry, *name)) {
    return std::unexpected(turret ? fmt::format("bad weaponinfo '{}' specified for turret", *name)
                                  : fmt::format("unknown item '{}'", *name));
  }
  precache::find_or_add(server.level.precached_items, *name);  // one entry per name, whatever its case
  return Value();
}

}  // namespace

// The zone check only decides whether a warning is logged; success or failure comes from the
// registration at the end. Only materials and script menus have a lookup here, so a name for
// another table would be reported as missing each time until a branch is added for it.
HostResult precache_named_asset(Server& server, const BuiltinCall& call, PrecacheKind table) {
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  // An empty name skips the zone check, and with it the warning, but still goes on to the
  // registration.
  if (!name->empty()) {
    const content::ContentRegistry* registry = content_registry(server);
    // Stays false when no registry is loaded, so the name is then reported as missing.
    bool found = false;
    if (registry && table == PrecacheKind::Materials) found = content::find_precache_name(*registry, *name);
    if (registry && table == PrecacheKind::ScriptMenus) {
      found = content::find_id_in(*registry, &content::ZoneIndex::menu_names, *name);
    }
    if (!found) {
      // Registered all the same: clients learn the name even when they cannot draw it. Counted by name, so
      // that every missing asset is told and only a name precached again and again is thinned out.
      static logging::dedup::DedupSite site;
      logging::warn(site, *name, kTarget, "precached asset is not in the loaded zones",
                    {{"builtin", call.name}, {"name", *name}});
    }
  }
  return register_name(server, table, *name);
}

// Arguments are the table, the column to search, the wanted value and the column to return. Rows
// are walked from the top and the first match wins. No match is not an error but gives an empty
// text; an unknown table or a column out of range is an error.
HostResult table_lookup(const Server& server, const BuiltinCall& call, bool localized) {
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  const auto search_column = param_int(call, 1);
  if (!search_column) return fail(search_column);
  // Read ahead of the wanted value, so a call that stops after two or three arguments is told that
  // parameter 4 does not exist.
  const auto return_column = param_int(call, 3);
  if (!return_column) return fail(return_column);
  if (call.args.size() < 3) return std::unexpected(missing_parameter(2));
  // Declared outside the branch because the wanted text is only a view into it and is used further
  // down.
  std::string int_text;
  std::string_view wanted;
  // A whole number is searched by its decimal text: 5 finds a cell "5" but not "05". A float is
  // not converted and fails as no string.
  if (call.args[2].kind() == ValueKind::Int) {
    int_text = fmt::format("{}", call.args[2].as_int());
    wanted = int_text;
  } else {
    const auto value = param_string(call, 2);
    if (!value) return fail(value);
    wanted = *value;
  }

  const content::ContentRegistry* registry = content_registry(server);
  const auto table = registry ? content::find_string_table(*registry, *name) : nullptr;
  if (!table) return std::unexpected(fmt::format("Could not find stringtable '{}'", *name));
  const std::int64_t columns = table->column_count;
  // Columns count from 0, so a table of three takes 0 to 2 and refuses 3.
  const auto in_range = [&](std::int32_t column) { return column >= 0 && column < columns; };
  if (!in_range(*search_column) || !in_range(*return_column)) {
    return std::unexpected(
        fmt::format("column {} out of range for '{}'", std::max(*search_column, *return_column), *name));
  }

  // Folded once: the walk compares every row's cell against it.
  const std::string folded = util::to_lower(wanted);
  // The size test comes first because the loop indexes the folded text by the cell's positions.
  // Cells are folded letter by letter without a copy; only A to Z change, so "Private" matches
  // "private" while other bytes must be equal.
  const auto matches = [&](std::string_view cell) {
    if (cell.size() != folded.size()) return false;
    for (std::size_t i = 0; i < cell.size(); ++i) {
      const char c = cell[i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c) != folded[i]) return false;
    }
    return true;
  };
  std::string_view found;
  // A damaged table may hold fewer cells than its counts claim: positions past them are no cells.
  for (std::int64_t row = 0; row < table->row_count; ++row) {
    const auto cell = assets::zone::string_table_cell(*table, row, *search_column);
    // A cell that isn't there matches nothing, not even an empty wanted text; the walk goes on to
    // the next row.
    if (!cell || !matches(*cell)) continue;
    // The walk ends at the first match even if its return cell is absent: the result is then
    // empty, and a later row with the same key is not tried.
    found = assets::zone::string_table_cell(*table, row, *return_column).value_or(std::string_view());
    break;
  }
  // Both kinds carry the same text; only the type the script sees differs.
  if (localized) return Value::make_text(ValueKind::LocalizedString, gsc::value::make_text(found));
  return gsc::value::new_string(found);
}

namespace misc {

// A missing model is printed to the console and registered anyway, so the call fails only on a bad
// argument or a full table. It does not look at level.precache_open.
HostResult precachemodel(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  const content::ContentRegistry* registry = content_registry(host.server);
  if (!registry || !content::find_in(*registry, &content::ZoneIndex::models, *name)) {
    queue_print(host.server, fmt::format("precachemodel: model '{}' not found\n", *name));
  }
  return register_name(host.server, PrecacheKind::Models, *name);
}

// The window is tested before the argument, so a late call gets the wait message whatever it
// passes. An empty name is refused here, since the shared path would let it through.
HostResult precacheshader(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  if (host.server.level.precache_open == 0) return closed_after_wait("precacheShader", "gametype or level");
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  if (name->empty()) return std::unexpected(std::string("Shader name string is empty"));
  return precache_named_asset(host.server, call, PrecacheKind::Materials);
}

// Serves more than one script name: the shared path logs call.name to tell them apart. Unlike the
// shader builtin it takes an empty name and works after a wait.
HostResult precacheicon(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return precache_named_asset(host.server, call, PrecacheKind::Materials);
}

HostResult precachemenu(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return precache_named_asset(host.server, call, PrecacheKind::ScriptMenus);
}

// Plain and localized strings share one table. A localized one is stored with a leading "&", so
// localized MP_SCORE becomes "&MP_SCORE" and the plain text "MP_SCORE" gets an entry of its own.
HostResult precachestring(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  if (call.args.empty()) return std::unexpected(missing_parameter(0));
  const Value& v = call.args[0];
  std::string text;
  if (v.kind() == ValueKind::String) {
    text = v.text().view();
  } else if (v.kind() == ValueKind::LocalizedString) {
    text = "&" + std::string(v.text().view());
  } else {
    return std::unexpected(fmt::format("type {} is not a localized string", value_type_name(v)));
  }
  return register_name(host.server, PrecacheKind::LocalizedStrings, text);
}

HostResult precacheitem(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return precache_weapon(host.server, call, false);
}

HostResult precacheturret(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  if (host.server.level.precache_open == 0) return closed_after_wait("precacheTurret", "level");
  return precache_weapon(host.server, call, true);
}

// Registers nothing; it only checks that a shock file can be found. The named file is tried first
// and then the default, and the script sees an error only when both are missing.
HostResult precacheshellshock(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  if (host.server.level.precache_open == 0) return closed_after_wait("precacheShellShock", "gametype or level");
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  // A content lookup, never a path: the name cannot reach a file outside the loaded zones.
  const std::string file = "shock/" + std::string(*name) + ".shock";
  const content::ContentRegistry* registry = content_registry(host.server);
  if (has_raw_file(registry, file)) return Value();
  static logging::dedup::DedupSite missing_site;
  logging::error(missing_site, "shock-missing", kTarget, "couldn't open the shell shock file; the default shock stands in",
                 {{"file", file}});
  // With the default present the call still succeeds; the missing file is told in the log alone.
  if (has_raw_file(registry, kDefaultShock)) return Value();
  static logging::dedup::DedupSite default_site;
  logging::error(default_site, "shock-default-missing", kTarget,
                 "couldn't open 'shock/default.shock'. This is a default shock file that you should have.");
  return std::unexpected(fmt::format("couldn't find shell shock '{}' -- see console", *name));
}

HostResult tablelookup(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return table_lookup(host.server, call, false);
}

// Same search as tablelookup, with the found cell handed back as a localized string.
HostResult tablelookupistring(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return table_lookup(host.server, call, true);
}

}  // namespace misc
}  // namespace server::script
