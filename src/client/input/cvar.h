// The client's console variables ("dvars"): one table of named text values that every part of the client
// reads and writes, from mouse sensitivity to renderer tweaks. Values are stored as text; readers parse
// numbers when they read (get_number). Names ignore ASCII case everywhere, and the names the table hands
// out (lists, configuration lines) are the folded, lower-case ones. A dvar is never removed, and once
// archived (written into the profile configuration) it stays archived.
//
//   input::DvarTable dvars = input::cvar::new_table();          // the built-in rows and `version`
//   input::cvar::set(dvars, "cg_fov", "70", /*archive=*/true);
//   const float fov = input::cvar::get_number(dvars, "CG_FOV", 0.0f);  // 70
//
// Plain `set` validates nothing. The console checks its writes with validate, locked_value, float_limits
// and is_cheats_switch before it calls set_from_command; a server's settings go only through
// set_from_server, which refuses what a server may not change. This table is the client's own: the
// dedicated server keeps its cvars in server::CvarStore, which has flags, latching and other number forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/ascii.h"

namespace input {

enum class DvarKind : std::uint8_t { Bool, Int, Float };

// The kind and inclusive limits a dvar_bool, dvar_int or dvar_float registration gives; integer limits for
// Int, float limits for Float, none for Bool.
struct DvarDomain {
  DvarKind kind = DvarKind::Bool;
  std::int32_t int_min = 0;
  std::int32_t int_max = 0;
  float float_min = 0.0f;
  float float_max = 0.0f;

  static constexpr DvarDomain boolean() { return {DvarKind::Bool}; }
  static constexpr DvarDomain integer(std::int32_t min, std::int32_t max) { return {DvarKind::Int, min, max}; }
  static constexpr DvarDomain floating(float min, float max) { return {DvarKind::Float, 0, 0, min, max}; }
  bool operator==(const DvarDomain&) const = default;
};

struct ClientDvar {
  std::string name;           // case-folded, the map key
  std::string value;
  std::string default_value;  // the value at creation; only register changes it afterwards
  std::optional<std::string> reset;  // overrides the default for resets (the renderer's light tweaks)
  std::optional<DvarDomain> domain;
  bool archived = false;            // written into the profile configuration
  bool created_by_command = false;  // made at run time by a console or configuration command
};

// Keyed by the folded name; lookups hash and compare ignoring ASCII case, so a name is never copied to be
// looked up.
using DvarTable = std::unordered_map<std::string, ClientDvar, util::IHash, util::IEqual>;

struct DvarInfo {
  std::optional<DvarDomain> domain;
  bool archived = false;
  bool created_by_command = false;
  bool operator==(const DvarInfo&) const = default;
};

// A text a domain refuses: its normalised value and the domain's description ("any integer from 1 to 10").
struct DvarRefusal {
  std::string value;
  std::string description;
  bool operator==(const DvarRefusal&) const = default;
};

// A registration that does not fit the dvar as it stands; carries the folded name for the console.
struct RegisterRefusal {
  std::string name;
  bool operator==(const RegisterRefusal&) const = default;
};

struct LockedDvar {
  std::string_view value;   // the only value this build accepts
  std::string_view reason;  // why, as the console quotes it
};

struct FloatLimits {
  float min = 0.0f;
  float max = 0.0f;
  bool operator==(const FloatLimits&) const = default;
};

struct DvarListing {
  std::string name;
  std::string value;
  bool archived = false;
  bool operator==(const DvarListing&) const = default;
};

using NamedValue = std::pair<std::string, std::string>;

// Rows of the constant tables.
struct BuiltinDvar {
  std::string_view name;
  std::string_view default_value;
  bool archived = false;
};
struct CheatDvar {
  std::string_view name;
  std::string_view default_value;  // what switching cheats off restores
};
struct LockedDvarRow {
  std::string_view name;
  std::string_view value;
  std::string_view reason;
};

// The rows a new table is filled with besides `version` (137), the cheat-protected dvars in the order
// switching cheats off resets them (59), and the dvars whose value is fixed in this build (5).
extern const std::span<const BuiltinDvar> kBuiltinDvars;
extern const std::span<const CheatDvar> kCheatDvars;
extern const std::span<const LockedDvarRow> kLockedDvars;
inline constexpr std::size_t kBuiltinDvarCount = 137;

// What the layers above the table know of dvars: the app's read-only names (`version`, `cl_paused` …),
// which the console, the menus, the defaults file and the server may not write.
using IsReadOnlyDvar = bool (*)(std::string_view name);

// The shell's display modes and refresh rates, which the option menus offer as a dvar's choices, and its
// game-type and map tables, which the map menu filters. The shell implements it.
struct DisplayMode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
class ShellTables {
 public:
  virtual ~ShellTables() = default;
  virtual std::span<const DisplayMode> display_modes() const = 0;
  virtual std::span<const std::uint32_t> refresh_rates() const = 0;
  virtual std::size_t game_type_count() const = 0;
  virtual std::string_view game_type_name(std::size_t row) const = 0;
  virtual std::size_t map_count() const = 0;
  // The game types a map row is listed under; none means all of them.
  virtual std::span<const std::string> map_game_types(std::size_t row) const = 0;
};

}  // namespace input

namespace input::cvar {

// The built-in rows, then `version` (not archived) set to the build tag.
DvarTable new_table();

const ClientDvar* find(const DvarTable& table, std::string_view name);
std::optional<std::string_view> get(const DvarTable& table, std::string_view name);
// The value, or an empty text (with a deduplicated debug event) for a missing dvar.
std::string text_or_empty(const DvarTable& table, std::string_view name);
// The trimmed value read as a float: the default for a missing dvar or an empty value, and for text that is
// no number, which also logs "dvar is not a number, read as 0" once per name and call site.
float get_number(const DvarTable& table, std::string_view name, float default_value);

// Sets the value and the reset text together, creating a fresh dvar (that value its default) when missing;
// an existing dvar keeps its default, domain and flags. The renderer's light tweaks write through it, so
// that putting dvars back to their stock values brings back what the map set.
void set_with_reset(DvarTable& table, std::string_view name, std::string_view value);
// Creates the dvar or replaces its value; `archive` can only switch archiving on. `log_filter` and
// `developer` also hand their new value to logging.
void set(DvarTable& table, std::string_view name, std::string_view value, bool archive);
// `set`, marking a dvar it creates as created by a command (the console's set, seta, sets and setu).
void set_from_command(DvarTable& table, std::string_view name, std::string_view value, bool archive);
// The one way a server's setting (a SetDvar event, a game-state entry) reaches the table. It sets the value,
// archiving nothing, only when the server may set that dvar: not read only (the app's names or a locked
// row), not the cheat switch, not cheat protected while cheats are off, naming no file, folder or command,
// and not archived (a server must not change what the player's configuration keeps). Otherwise it logs
// "the server may not set this dvar" once per name. True when it set the value.
bool set_from_server(DvarTable& table, std::string_view name, std::string_view value, IsReadOnlyDvar is_read_only);

std::optional<DvarInfo> info(const DvarTable& table, std::string_view name);
std::expected<std::string, DvarRefusal> validate(const DvarDomain& domain, std::string_view text);
// `register` is a keyword; this is the dvar_bool, dvar_int and dvar_float registration.
std::expected<void, RegisterRefusal> register_dvar(DvarTable& table, std::string_view name, const DvarDomain& domain,
                                                   std::string_view default_value);
// The reset text, else the cheat row's default, else the default; none for a missing dvar.
std::optional<std::string> reset_value(const DvarTable& table, std::string_view name);
// On: `sv_cheats` 1. Off: `sv_cheats` 0 and every cheat-protected dvar back to its reset text or row default
// (created, not archived, when missing).
void apply_cheats(DvarTable& table, bool enabled);
bool is_cheats_switch(std::string_view name);
// Whether cheats are on as far as the table knows: `sv_cheats` holds something other than "0".
bool cheats_enabled(const DvarTable& table);
bool is_cheat_protected(std::string_view name);
std::optional<LockedDvar> locked_value(std::string_view name);
std::optional<FloatLimits> float_limits(std::string_view name);

// The dvar listings' name filter: the whole name, `?` any one byte, `*` any run, every other byte equal
// (case-sensitive; an empty pattern matches only an empty name).
bool glob_match(std::string_view pattern, std::string_view name);
// No pattern lists every dvar; otherwise the pattern, folded to lower case, must glob_match the stored
// (lower-case) name.
bool name_filter(std::optional<std::string_view> pattern, const ClientDvar& dvar);

// Lists, sorted by name bytes. The prefix is compared with the stored lower-case names as it is given; the
// pattern (none lists everything) is folded and must match the whole name, `?` one byte, `*` any run.
std::vector<NamedValue> list_prefixed(const DvarTable& table, std::string_view prefix);
std::vector<DvarListing> list_matching(const DvarTable& table, std::optional<std::string_view> pattern);
// The `seta` lines of the profile configuration.
std::vector<NamedValue> archived(const DvarTable& table);
// The dvars of the defaults file with their reset values: not created by a command, not read only, not
// cheat protected.
std::vector<NamedValue> defaults_to_write(const DvarTable& table, IsReadOnlyDvar is_read_only);
// What the option menus offer: "{rate} Hz" per refresh rate for `r_displayrefresh`, "{w}x{h}" per display
// mode for `r_mode`, nothing for any other name.
std::vector<std::string> choices(std::string_view name, const ShellTables& shell);
// "{w}x{h}" per display mode, in order: the values `r_mode` offers.
std::vector<std::string> mode_texts(std::span<const DisplayMode> modes);
// Rows of the shell's map table the map menu lists for the game type `ui_netGametypeName` names (else
// "war", else the first): those without game types or with that one.
std::vector<std::size_t> maps_for_gametype(const DvarTable& table, const ShellTables& shell);

}  // namespace input::cvar
