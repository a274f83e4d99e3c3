// What the script host's UI family offers the rest of the host: the script HUD elements (the list in
// `UiState::hud_elems`, one script object of kind 1 numbered 2048 + slot per element), the print texts
// built from script arguments, the rule for client dvar values, and the compass objective entry point
// that the console word devobjective shares with objective_add. The builtin handlers themselves are in
// handlers.h; everything here runs on the server's thread inside builtin calls.
//
//   const auto object = script::hud_alloc(server, vm, 0, 0, 0);        // newhudelem
//   const auto text = script::print_pieces(server, call.args, false);  // iprintln's text
//   script::set_objective(server, 3, "active", Vec3{1, 2, 3}, "compass_flag");
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "gsc/host.h"
#include "gsc/value.h"
#include "server/core/game.h"
#include "server/core/ui.h"

namespace gsc {
struct Vm;
}

namespace server {
struct Server;
}

namespace server::script {

class ScriptHostContext;

inline constexpr std::uint16_t kHudObjectBase = 2048;
inline constexpr std::uint8_t kHudObjectKind = 1;
inline constexpr std::size_t kMaxPrintBytes = 400;

// HUD state flags.
inline constexpr std::uint8_t kHudForeground = 1;
inline constexpr std::uint8_t kHudHideWhenDead = 2;
inline constexpr std::uint8_t kHudHideWhenInMenu = 4;

// What a new element (and `reset`) shows: text kind, white, no target entity, only the archived flag.
net::HudElemState hud_defaults(std::uint16_t slot);

// Takes the first free slot (or appends one, up to kHudElemLimit) and gives its script object;
// "out of hudelems" when all are in use.
std::expected<gsc::Value, std::string> hud_alloc(Server& server, gsc::Vm& vm, std::uint16_t scope,
                                                 std::uint16_t owner_client, std::uint8_t team);
// The element a HUD method's self names; "not a hud element" for anything else or a freed slot.
std::expected<HudElem*, std::string> hud_lookup(Server& server, std::uint16_t self, std::uint8_t kind);
// Frees the slot: no longer in use, "death" raised on its object, the object released. Nothing holds on
// to the list across the notify, whose threads may grow it.
void hud_free(ScriptHostContext& host, gsc::Vm& vm, std::uint16_t slot);

// The host's field access for kind 1: none (not handled) for a name that is no HUD field or an element
// not in use. A label write registers its text even then.
bool is_hud_field(std::string_view name);
std::optional<gsc::Value> hud_get_field(const Server& server, std::uint16_t entity, std::string_view name);
gsc::HostStore hud_set_field(Server& server, std::uint16_t entity, std::string_view name, const gsc::Value& value);

// The text a HUD element shows for a script value: "&" and the reference of a localized string, else
// the value's text; registered as a localized string (cut to 400 bytes between characters).
std::expected<std::uint16_t, std::string> register_hud_text(Server& server, const gsc::Value& value);

// Print texts: a localized argument is a reference the client translates, a player a plain piece of its
// name and "^7", a live entity of any other kind "Entity is not a player", anything else its value
// text. Encoded as the client reads it (0x15 before each plain piece, 0x14 between a localized piece and
// what came before), cut to 400 bytes between characters.
std::expected<std::string, std::string> print_pieces(const Server& server, std::span<const gsc::Value> args,
                                                     bool skip_first);

// A client dvar's value as sent: double quotes become apostrophes, at most 400 bytes, no control
// characters.
std::string dvar_value_text(std::string_view text);
// Not empty, and only ASCII letters, digits and "_".
bool is_dvar_name(std::string_view name);

// Compass objectives. Indexes outside 0 to 15 (negatives too) are refused; a position is cut toward zero.
inline constexpr std::size_t kObjectiveSlots = 16;
static_assert(std::tuple_size_v<decltype(LevelState::objectives)> == kObjectiveSlots);
std::optional<std::string> set_objective(Server& server, std::int64_t index, std::string_view state,
                                         std::optional<Vec3> position, std::optional<std::string_view> icon);
std::expected<std::uint8_t, std::string> objective_state_by_name(std::string_view name);
std::optional<std::string> set_objective_icon(Server& server, std::size_t index, std::string_view icon);

// A team named by one of the exact words "axis" (1) and "allies" (2), or the third word a builtin takes
// beside them: "spectator" (3) or "none" (0).
std::optional<std::uint8_t> team_by_word(std::string_view word, std::string_view third);
// "Illegal team string '<team>'. Must be allies, axis, or none."
std::string illegal_team_text(std::string_view team);

// Where sayall and sayteam hand a player's chat: the game rules' chat routine (game::say), which applies
// the chat rules, logs and sends. Tests put a fake here.
using SayRoutine = void (*)(Server& server, std::uint16_t client, std::string_view text, bool team_only);
extern SayRoutine say_routine;

}  // namespace server::script
