// The console commands that read and write client dvars, and the checks a console or menu write passes
// before it reaches the table: read-only names, the cheat switch, cheat protection, values fixed in this
// build, fixed float limits, the dvar's own domain, and passwords that could not travel to a server.
// Every answer and refusal is a console line.
//
//   input::set_from_console(state, "cg_fov", "90", false);   // refused: the two domain lines
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/input/cvar.h"
#include "client/input/state.h"

namespace input {

// The line a stored console write hands the console-line capture: `set` (`seta` when archived), the name
// and the value in double quotes, its double quotes made single and its control characters dropped; a
// secret dvar's value is "*".
std::string console_capture_line(std::string_view name, std::string_view value, bool archive);

// The tested write of `set`, `seta`, `sets`, `setu`, `reset` and dvar-name commands; true when stored.
bool set_from_console(InputState& state, std::string_view name, std::string_view value, bool archive);

// A command word that names an existing dvar: shows it, or sets it to the arguments; false for no dvar.
bool dvar_command(InputState& state, std::string_view word, std::span<const std::string> args);

// A menu's dvar write: a choice index becomes the choice's text; only the read-only, write-protected,
// locked and password checks apply.
void menu_set_dvar(InputState& state, const ShellTables& shell, std::string_view name, std::string_view value);

// `dvar_bool`, `dvar_int`, `dvar_float`: refused when the dvar exists with another kind.
void register_console_dvar(InputState& state, std::string_view name, const DvarDomain& domain,
                           std::string_view default_value, std::string_view kind_label);

// `dvarlist` and `dvardump`: the dvars whose folded name matches the pattern (`?`, `*`), or all.
void list_dvars(InputState& state, std::optional<std::string_view> pattern);
void dump_dvars(InputState& state, std::optional<std::string_view> pattern);

// The dvar commands by their word (folded for matching): `set`, `seta`, `sets`, `setu`, `reset`, `toggle`,
// `togglep`, `dvar_bool`, `dvar_int`, `dvar_float`, `dvarlist`, `dvardump`. False for any other word.
bool run_dvar_command(InputState& state, std::string_view word, std::span<const std::string> args);

}  // namespace input

namespace configure {

// `toggle`: the value after the first of `values` but the last that the dvar holds, else the first; with
// one value that value; with none, 0 and 1 flip. Written through the console's tested write; true when set.
bool toggle_dvar(input::InputState& state, std::string_view name, std::span<const std::string> values);

}  // namespace configure
