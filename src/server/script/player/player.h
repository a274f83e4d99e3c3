// The player builtins: the fields of a player that live in its client record, the methods of state,
// movement and control, scores, stats, perks and obituaries, and the functions that count or test
// players. The host offers every field access on a player entity here first; the registry names the
// handlers. Every method starts with `player::self_client` (args.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "gsc/value.h"
#include "server/script/args.h"
#include "server/script/registry.h"

namespace server {
struct Server;
}

namespace server::script::player {

// The host's precondition for the player fields: a game entity in use, of the player kind, below the
// client count.
bool is_player_entity(const Server& server, std::uint16_t number);

// Whether the name is a player field, readable or not; a write of any other name is NotAPlayerField.
bool is_field(std::string_view name);
// None for a name that is not a readable player field: the read goes on to the entity fields.
std::optional<gsc::Value> get_field(const Server& server, std::uint16_t number, std::string_view field);

enum class FieldStore : std::uint8_t { Handled, NotAPlayerField };
// A refused write changes nothing. `origin` and `angles` are written here and then by the entity field
// write as well (NotAPlayerField).
Param<FieldStore> set_field(Server& server, std::uint16_t number, std::string_view field, const gsc::Value& value);

// An int as it is, a float truncated toward zero and saturated (NaN 0); else "type <name> is not an int".
Param<std::int32_t> value_as_int(const gsc::Value& value);
// A string's text; else "type <name> is not a string" (a localized string too).
Param<std::string_view> param_string(const gsc::Value& value);

// State, movement and control.
MethodHandlerType isonground;
MethodHandlerType ismantling;
MethodHandlerType isonladder;
MethodHandlerType getstance;
MethodHandlerType getvelocity;
MethodHandlerType getplayerangles;
MethodHandlerType geteye;
MethodHandlerType getspeed;
MethodHandlerType attackbuttonpressed;
MethodHandlerType meleebuttonpressed;
MethodHandlerType usebuttonpressed;
MethodHandlerType adsbuttonpressed;
MethodHandlerType fragbuttonpressed;
MethodHandlerType secondaryoffhandbuttonpressed;
MethodHandlerType setorigin;
MethodHandlerType setplayerangles;
MethodHandlerType freezecontrols;
MethodHandlerType allowads;
MethodHandlerType allowjump;
MethodHandlerType allowsprint;
MethodHandlerType setmovespeedscale;
MethodHandlerType allowspectateteam;
MethodHandlerType spawn;
MethodHandlerType suicide;
MethodHandlerType getguid;
MethodHandlerType getclanid;
MethodHandlerType getclanname;
MethodHandlerType pingplayer;
MethodHandlerType istalking;
FunctionHandlerType getteamplayersalive;
FunctionHandlerType positionwouldtelefrag;

// Scores, stats, perks and obituaries.
MethodHandlerType setrank;
MethodHandlerType setstat;
MethodHandlerType getstat;
MethodHandlerType setperk;
MethodHandlerType unsetperk;
MethodHandlerType hasperk;
MethodHandlerType clearperks;
MethodHandlerType updatescores;
MethodHandlerType updatedmscores;
MethodHandlerType showscoreboard;
FunctionHandlerType obituary;

}  // namespace server::script::player
