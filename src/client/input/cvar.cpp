/*
 * Holds the rules for reading, changing and listing the client's dvars, which live in a table
 * passed to the functions. Entries are made by create, which stores names in lower case. Most
 * changes go through set, which also passes log_filter and developer on to logging; it checks no
 * limits, locks or cheat protection, so callers do that first. set_from_server puts such checks in
 * front of set, and validate brings text into a domain's form. The listing functions return sorted
 * copies.
 */
#include "client/input/cvar.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <type_traits>

#include <fmt/format.h>

#include "logging/channels.h"
#include "logging/log.h"
#include "logging/setup.h"
#include "net/game_state.h"
#include "net/manifest.h"
#include "util/decimal.h"
#include "util/saturate.h"
#include "util/utf8.h"

namespace input::cvar {
namespace {

constexpr std::string_view kTarget = "orvik::input::cvar";

// Settings whose value names a file, a folder or a command to run, or holds a secret: a server choosing
// them could make the client fetch, run or send what it likes.
constexpr std::array<std::string_view, 9> kServerRefusedNames = {
    "fs_game", "cl_allowdownload", "cl_masters", "log_filter", "developer",
    "password", "rconpassword", "com_playerProfile", "ui_playerProfileSelected"};

// The pointer is for short use: erasing the entry would leave it dangling.
ClientDvar* find_mutable(DvarTable& table, std::string_view name) {
  const auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

// The first value also becomes the default, which reset_value falls back on. If the name is
// already there, emplace keeps the old entry and returns that one.
ClientDvar& create(DvarTable& table, std::string_view name, std::string_view value, bool archive) {
  std::string folded = util::to_lower(name);
  ClientDvar dvar{.name = folded,
                  .value = std::string(value),
                  .default_value = std::string(value),
                  .reset = std::nullopt,
                  .domain = std::nullopt,
                  .archived = archive,
                  .created_by_command = false};
  return table.emplace(std::move(folded), std::move(dvar)).first->second;
}

// Gives the row of a cheat-protected dvar in any ASCII case, or null for other names.
const CheatDvar* cheat_row(std::string_view name) {
  for (const CheatDvar& row : kCheatDvars) {
    if (util::iequals(row.name, name)) return &row;
  }
  return nullptr;
}

// The description of a domain's values, as refusals quote it.
std::string describe(const DvarDomain& domain) {
  switch (domain.kind) {
    case DvarKind::Bool: return "0 or 1";
    case DvarKind::Int: return fmt::format("any integer from {} to {}", domain.int_min, domain.int_max);
    case DvarKind::Float:
      return fmt::format("any number from {} to {}", util::shortest_decimal(domain.float_min),
                         util::shortest_decimal(domain.float_max));
  }
  return {};
}

// Whether a built-in default fits a kind, for registering a built-in dvar that has no domain of its own.
bool default_fits(DvarKind kind, std::string_view text) {
  // Stricter than validate, which turns other text into a number: "2" fits an int or a float here,
  // but not a bool.
  text = util::trim_unicode(text);
  switch (kind) {
    case DvarKind::Bool: return text == "0" || text == "1";
    case DvarKind::Int: return util::parse_decimal<std::int32_t>(text).has_value();
    case DvarKind::Float: return util::parse_float(text).has_value();
  }
  return false;
}

// The table is a hash map with no useful order, so lists are sorted before they leave. Listings
// are compared by name and value; other rows bring their own order.
template <class Row>
std::vector<Row> sorted(std::vector<Row> rows) {
  std::ranges::sort(rows, [](const Row& a, const Row& b) {
    if constexpr (std::is_same_v<Row, DvarListing>) {
      return std::tie(a.name, a.value) < std::tie(b.name, b.value);
    } else {
      return a < b;
    }
  });
  return rows;
}

}  // namespace

DvarTable new_table() {
  DvarTable table;
  // One more than the built-in rows, for "version" below.
  table.reserve(kBuiltinDvarCount + 1);
  for (const BuiltinDvar& row : kBuiltinDvars) create(table, row.name, row.default_value, row.archived);
  set(table, "version", net::manifest::build_tag(), false);
  return table;
}

const ClientDvar* find(const DvarTable& table, std::string_view name) {
  const auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

// The view points into the table and is good only until that dvar is changed or removed.
std::optional<std::string_view> get(const DvarTable& table, std::string_view name) {
  const ClientDvar* dvar = find(table, name);
  if (dvar == nullptr) return std::nullopt;
  return std::string_view(dvar->value);
}

// Returns a copy. A missing dvar reads the same as one set to an empty text, apart from the debug
// line.
std::string text_or_empty(const DvarTable& table, std::string_view name) {
  if (const ClientDvar* dvar = find(table, name)) return dvar->value;
  static logging::dedup::DedupSite site;
  logging::debug(site, name, "orvik::shell", "dvar not set, read as empty", {{"dvar", name}});
  return {};
}

// A missing dvar and a blank one both give default_value without a log line.
float get_number(const DvarTable& table, std::string_view name, float default_value) {
  const ClientDvar* dvar = find(table, name);
  if (dvar == nullptr) return default_value;
  const std::string_view text = util::trim_unicode(dvar->value);
  if (text.empty()) return default_value;
  if (const auto number = util::parse_float(text)) return *number;
  static logging::dedup::DedupSite site;
  logging::warn(site, name, kTarget, "dvar is not a number, read as 0", {{"cvar", name}});
  return default_value;
}

// Creates the dvar if it is missing, with value as its default too. A known dvar keeps its default
// and its domain.
void set(DvarTable& table, std::string_view name, std::string_view value, bool archive) {
  if (ClientDvar* dvar = find_mutable(table, name)) {
    dvar->value = value;
    // The flag only ever turns on here: a later set with archive false does not take a dvar out of
    // the saved configuration.
    dvar->archived = dvar->archived || archive;
  } else {
    create(table, name, value, archive);
  }
  // Runs after the value is stored, so a filter that does not parse still shows in the table and
  // only gives a warning.
  if (util::iequals(name, "log_filter")) {
    if (auto applied = logging::set_log_filter(value); !applied) {
      const std::string message = fmt::format("log_filter does not parse: {}", applied.error());
      logging::warn(kTarget, message, {{"filter", value}});
    }
  } else if (util::iequals(name, "developer")) {
    // Anything but a plain decimal, an overflowing one included, is level 0.
    const auto level = util::parse_decimal<std::int64_t>(util::trim_unicode(value));
    logging::set_developer(level.value_or(0));
  }
}

// Makes value the reset value as well, which reset_value prefers over the default. It writes the
// entry directly, so the logging steps of set do not run.
void set_with_reset(DvarTable& table, std::string_view name, std::string_view value) {
  ClientDvar* dvar = find_mutable(table, name);
  if (!dvar) dvar = &create(table, name, value, false);
  dvar->value = value;
  dvar->reset = std::string(value);
}

void set_from_command(DvarTable& table, std::string_view name, std::string_view value, bool archive) {
  // Asked before set, which would create the entry and hide that it was missing. The mark keeps
  // the dvar out of defaults_to_write and lets register_dvar adopt it.
  const bool existed = find(table, name) != nullptr;
  set(table, name, value, archive);
  if (!existed) find_mutable(table, name)->created_by_command = true;
}

// Returns false, with a warning and the table unchanged, when the server may not set the dvar.
// Cheat-protected dvars count as protected only while cheats are off.
bool set_from_server(DvarTable& table, std::string_view name, std::string_view value, IsReadOnlyDvar is_read_only) {
  const net::ui::LocalSetting setting{
      .read_only = is_read_only(name) || locked_value(name).has_value(),
      .write_protected = is_cheats_switch(name),
      .cheat_protected = is_cheat_protected(name) && !cheats_enabled(table),
      .names_file_folder_or_command = std::ranges::any_of(
          kServerRefusedNames, [&](std::string_view refused) { return util::iequals(refused, name); }),
  };
  const ClientDvar* dvar = find(table, name);
  // An archived dvar would carry the server's value into the player's configuration.
  if (!net::ui::server_may_set(setting) || (dvar != nullptr && dvar->archived)) {
    static logging::dedup::DedupSite site;
    logging::warn(site, name, kTarget, "the server may not set this dvar", {{"cvar", name}});
    return false;
  }
  set(table, name, value, false);
  return true;
}

std::optional<DvarInfo> info(const DvarTable& table, std::string_view name) {
  const ClientDvar* dvar = find(table, name);
  if (dvar == nullptr) return std::nullopt;
  return DvarInfo{dvar->domain, dvar->archived, dvar->created_by_command};
}

// Returns the text in its normal form, or a refusal holding that form and a description of what is
// allowed. Text that is no number counts as 0 and is then checked like any other: with limits 1 to
// 10, "abc" is refused as "0".
std::expected<std::string, DvarRefusal> validate(const DvarDomain& domain, std::string_view text) {
  text = util::trim_unicode(text);
  switch (domain.kind) {
    case DvarKind::Bool: {
      // Any number that is not 0 as an integer gives "1", so "2" does; "yes" does not parse and
      // gives "0".
      const auto number = util::parse_double(text);
      return std::string(number && util::saturating_int(*number) != 0 ? "1" : "0");
    }
    case DvarKind::Int: {
      const std::int32_t number = util::saturating_int(util::parse_double(text).value_or(0.0));
      std::string normal = std::to_string(number);
      if (number < domain.int_min || number > domain.int_max) {
        return std::unexpected(DvarRefusal{std::move(normal), describe(domain)});
      }
      return normal;
    }
    case DvarKind::Float: {
      const float number = util::parse_float(text).value_or(0.0f);
      std::string normal = util::shortest_decimal(number);
      // Written as a negated test so that a NaN, for which both comparisons are false, is refused.
      // Both limits are themselves allowed.
      if (!(number >= domain.float_min && number <= domain.float_max)) {
        return std::unexpected(DvarRefusal{std::move(normal), describe(domain)});
      }
      return normal;
    }
  }
  return std::string(text);
}

// Gives a dvar a domain, depending on how it came to exist: a missing one is created, one made by
// a command is adopted, and a built-in one is only checked. A refusal carries the stored name.
std::expected<void, RegisterRefusal> register_dvar(DvarTable& table, std::string_view name, const DvarDomain& domain,
                                                   std::string_view default_value) {
  ClientDvar* dvar = find_mutable(table, name);
  if (dvar == nullptr) {
    ClientDvar& created = create(table, name, default_value, false);
    created.domain = domain;
    created.created_by_command = true;
    return {};
  }
  // Must come before the created_by_command test, since a registered dvar has both and would
  // otherwise have its limits replaced.
  if (dvar->domain) {
    // The first registration's limits stand; a later one may only agree on the kind.
    if (dvar->domain->kind == domain.kind) return {};
    return std::unexpected(RegisterRefusal{dvar->name});
  }
  // The value set earlier is kept if it fits. With limits 0 to 10 and default "5", an earlier "7"
  // stays, while "42" is replaced by "5".
  if (dvar->created_by_command) {
    auto normal = validate(domain, dvar->value);
    dvar->value = normal ? std::move(*normal) : std::string(default_value);
    dvar->default_value = default_value;
    dvar->domain = domain;
    return {};
  }
  // The client's own dvars keep their text and stay without a domain; the kind only has to fit.
  if (default_fits(domain.kind, dvar->default_value)) return {};
  return std::unexpected(RegisterRefusal{dvar->name});
}

// An explicit reset value wins, then the default in the cheat table, then the dvar's own default.
// The cheat table goes before the last because a dvar's own default may just be the first value it
// was given. None means the dvar does not exist.
std::optional<std::string> reset_value(const DvarTable& table, std::string_view name) {
  const ClientDvar* dvar = find(table, name);
  if (dvar == nullptr) return std::nullopt;
  if (dvar->reset) return *dvar->reset;
  if (const CheatDvar* row = cheat_row(name)) return std::string(row->default_value);
  return dvar->default_value;
}

void apply_cheats(DvarTable& table, bool enabled) {
  set(table, "sv_cheats", enabled ? "1" : "0", false);
  // Switching cheats on leaves the values alone. Switching them off puts each cheat-protected dvar
  // back, so no value set under cheats stays in force.
  if (enabled) return;
  for (const CheatDvar& row : kCheatDvars) {
    if (ClientDvar* dvar = find_mutable(table, row.name)) {
      dvar->value = dvar->reset ? *dvar->reset : std::string(row.default_value);
    } else {
      set(table, row.name, row.default_value, false);
    }
  }
}

bool is_cheats_switch(std::string_view name) { return util::iequals(name, "sv_cheats"); }

bool cheats_enabled(const DvarTable& table) {
  const auto value = get(table, "sv_cheats");
  // A missing switch means off. Any text but "0" counts as on, so "2" does too.
  return value && util::trim_unicode(*value) != "0";
}

bool is_cheat_protected(std::string_view name) { return cheat_row(name) != nullptr; }

std::optional<LockedDvar> locked_value(std::string_view name) {
  for (const LockedDvarRow& row : kLockedDvars) {
    if (util::iequals(row.name, name)) return LockedDvar{row.value, row.reason};
  }
  return std::nullopt;
}

// Only these two names have limits here; none means there is nothing to check.
std::optional<FloatLimits> float_limits(std::string_view name) {
  if (util::iequals(name, "cg_fov")) return FloatLimits{65.0f, 80.0f};
  if (util::iequals(name, "winvoice_mic_reclevel")) return FloatLimits{0.0f, 65535.0f};
  return std::nullopt;
}

// The prefix is compared as it stands with names stored in lower case, so a prefix with a capital
// letter finds nothing.
std::vector<NamedValue> list_prefixed(const DvarTable& table, std::string_view prefix) {
  std::vector<NamedValue> rows;
  for (const auto& [name, dvar] : table) {
    if (name.starts_with(prefix)) rows.emplace_back(name, dvar.value);
  }
  return sorted(std::move(rows));
}

bool glob_match(std::string_view pattern, std::string_view name) {
  return logging::wildcard_match(pattern, name, logging::WildcardCase::Exact);
}

bool name_filter(std::optional<std::string_view> pattern, const ClientDvar& dvar) {
  // Stored names are in lower case and glob_match is exact, so lowering the pattern is what makes
  // the filter ignore case. No pattern accepts any dvar.
  return !pattern || glob_match(util::to_lower(*pattern), dvar.name);
}

std::vector<DvarListing> list_matching(const DvarTable& table, std::optional<std::string_view> pattern) {
  std::vector<DvarListing> rows;
  for (const auto& [name, dvar] : table) {
    if (name_filter(pattern, dvar)) rows.push_back({name, dvar.value, dvar.archived});
  }
  return sorted(std::move(rows));
}

std::vector<NamedValue> archived(const DvarTable& table) {
  std::vector<NamedValue> rows;
  for (const auto& [name, dvar] : table) {
    if (dvar.archived) rows.emplace_back(name, dvar.value);
  }
  return sorted(std::move(rows));
}

std::vector<NamedValue> defaults_to_write(const DvarTable& table, IsReadOnlyDvar is_read_only) {
  std::vector<NamedValue> rows;
  for (const auto& [name, dvar] : table) {
    // Dvars made by a command have no built-in default worth writing, and read-only and
    // cheat-protected ones are left out as well.
    if (dvar.created_by_command || is_read_only(name) || is_cheat_protected(name)) continue;
    if (auto reset = reset_value(table, name)) rows.emplace_back(name, std::move(*reset));
  }
  return sorted(std::move(rows));
}

// Names other than these two give an empty list.
std::vector<std::string> choices(std::string_view name, const ShellTables& shell) {
  std::vector<std::string> texts;
  if (util::iequals(name, "r_displayrefresh")) {
    for (const std::uint32_t rate : shell.refresh_rates()) texts.push_back(fmt::format("{} Hz", rate));
  } else if (util::iequals(name, "r_mode")) {
    texts = mode_texts(shell.display_modes());
  }
  return texts;
}

std::vector<std::string> mode_texts(std::span<const DisplayMode> modes) {
  std::vector<std::string> texts;
  texts.reserve(modes.size());
  for (const DisplayMode& mode : modes) texts.push_back(fmt::format("{}x{}", mode.width, mode.height));
  return texts;
}

// Returns map row numbers, not names, in the order of the shell's table. A map that lists no game
// types is included whichever one is chosen.
std::vector<std::size_t> maps_for_gametype(const DvarTable& table, const ShellTables& shell) {
  std::vector<std::size_t> rows;
  if (shell.game_type_count() == 0) {
    // Without game types only the maps listed under none are listed.
    for (std::size_t row = 0; row < shell.map_count(); ++row) {
      if (shell.map_game_types(row).empty()) rows.push_back(row);
    }
    return rows;
  }
  const std::string wanted = text_or_empty(table, "ui_netGametypeName");
  // Takes the row named by the dvar, else "war", else row 0. With rows dm and war and the dvar set
  // to "sab", the second loop picks war. Finding a row ends its loop and skips the next.
  std::optional<std::size_t> chosen;
  for (std::size_t row = 0; row < shell.game_type_count() && !chosen; ++row) {
    if (shell.game_type_name(row) == wanted) chosen = row;
  }
  for (std::size_t row = 0; row < shell.game_type_count() && !chosen; ++row) {
    if (shell.game_type_name(row) == "war") chosen = row;
  }
  // Row 0 exists here, because an empty game type table has already returned above.
  const std::string_view game_type = shell.game_type_name(chosen.value_or(0));
  for (std::size_t row = 0; row < shell.map_count(); ++row) {
    const auto types = shell.map_game_types(row);
    if (types.empty() || std::ranges::find(types, game_type) != types.end()) rows.push_back(row);
  }
  return rows;
}

}  // namespace input::cvar
