// The level's builtins: sounds, server administration, level flow, teams, votes, the minimap and player
// names, dvars, the game log and event counters, precaching and string tables, and entity spawning and
// lookup. The registry names the handlers; the shared operations below are also used by neighbouring
// families.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gsc/value.h"
#include "server/core/game.h"
#include "server/core/precache.h"
#include "server/script/args.h"
#include "server/script/funcs/funcs.h"
#include "server/script/registry.h"
#include "server/core/ui.h"

namespace content {
struct ContentRegistry;
}

namespace server::script {

// "parameter <index + 1>: <message>".
std::string param_error(std::size_t index, std::string_view message);

struct Radii {
  float outer = 0.0f;
  float inner = 0.0f;
};
// Arguments 1 and 2: the outer radius rounded, halves away from zero, and the inner one as given; "Radius is
// negative", "Inner radius is outside the outer radius".
Param<Radii> radius_params(const BuiltinCall& call);
// The two explosion builtins' body (four arguments).
gsc::HostResult physics_explosion(ScriptHostContext& host, const BuiltinCall& call, bool cylinder);
// The vision builtins' body: channel 0 the naked eye, 1 night vision; the transition is 1000 ms unless given.
gsc::HostResult vision_set(ScriptHostContext& host, const BuiltinCall& call, std::uint8_t channel);

// "playLoopedFx called with repeat < 0.001 seconds (effect = <name>)", the name of the id in the effects
// table or "not successfully loaded".
std::string looped_fx_repeat_error(const precache::NameList& table, std::int32_t id);
bool has_double_quote(std::string_view text);

// The shared body of the four attractor builtins: the slot number taken.
Param<std::int32_t> create_attractor(Server& server, const BuiltinCall& call, bool attracts, bool bound);

// The loaded content, or none (a server without zones finds nothing).
const content::ContentRegistry* content_registry(const Server& server);

// A team argument (argument 0): 1 for "axis", 2 for "allies", byte for byte; else "team '<name>' is not
// allies or axis".
Param<std::uint8_t> team_param(const BuiltinCall& call);
// The same, with "none" as team 0; else "team '<name>' is not none, allies or axis".
Param<std::uint8_t> team_param_or_none(const BuiltinCall& call);
// Stores argument 0, a vector, as "x y z" under the name (only "mapcenter" is kept).
Param<gsc::Value> set_named_vector(Server& server, const BuiltinCall& call, std::string_view name);

// The numbers of the entities whose text for the key (argument 1: targetname, classname or target, any
// case) equals the value (argument 0), in ascending order; the worldspawn entity is never found.
Param<std::vector<std::uint16_t>> find_entities_by_key(const Server& server, const BuiltinCall& call);
// `key` is already folded to lower case.
bool entity_key_matches(const GameEntity& entity, std::string_view key, std::string_view value);

// The material and script-menu precaches' common body.
gsc::HostResult precache_named_asset(Server& server, const BuiltinCall& call, PrecacheKind table);
gsc::HostResult table_lookup(const Server& server, const BuiltinCall& call, bool localized);

// A game-log line from script text: control characters dropped but a final line feed, cut below 1,024
// bytes between arguments.
inline constexpr std::size_t kLogPrintLimit = 1024;

namespace misc {

using script::FunctionHandlerType;
using script::MethodHandlerType;

// Sounds.
FunctionHandlerType musicplay;
FunctionHandlerType musicstop;
FunctionHandlerType soundfade;
FunctionHandlerType ambientplay;
FunctionHandlerType ambientstop;
MethodHandlerType playsound;
MethodHandlerType playsoundasmaster;
MethodHandlerType playsoundtoteam;
MethodHandlerType playsoundtoplayer;
MethodHandlerType playloopsound;
MethodHandlerType stoploopsound;
MethodHandlerType playlocalsound;
MethodHandlerType stoplocalsound;
MethodHandlerType setreverb;
MethodHandlerType deactivatereverb;
MethodHandlerType setchannelvolumes;
MethodHandlerType deactivatechannelvolumes;

// Server administration.
FunctionHandlerType kick;
FunctionHandlerType ban;
FunctionHandlerType map;
FunctionHandlerType soundexists;
FunctionHandlerType getassignedteam;

// Level flow, teams, votes, the minimap and names.
FunctionHandlerType setgameendtime;
FunctionHandlerType setvotestring;
FunctionHandlerType setvotetime;
FunctionHandlerType setvoteyescount;
FunctionHandlerType setvotenocount;
FunctionHandlerType exitlevel;
FunctionHandlerType map_restart;
FunctionHandlerType mapexists;
FunctionHandlerType isvalidgametype;
FunctionHandlerType setteamscore;
FunctionHandlerType getteamscore;
FunctionHandlerType setteamradar;
FunctionHandlerType getteamradar;
FunctionHandlerType setminimap;
FunctionHandlerType setmapcenter;
FunctionHandlerType setclientnamemode;
FunctionHandlerType updateclientnames;

// Dvars, the snapshot archive, the game log and event counters.
FunctionHandlerType getdvar;
FunctionHandlerType setdvar;
FunctionHandlerType makedvarserverinfo;
FunctionHandlerType setarchive;
FunctionHandlerType logprint;
FunctionHandlerType logstring;
// The method form: the same line, the self unused.
MethodHandlerType logstring_method;

// Precaching and string tables.
FunctionHandlerType precachemodel;
FunctionHandlerType precacheshader;
FunctionHandlerType precacheicon;
FunctionHandlerType precachemenu;
FunctionHandlerType precachestring;
FunctionHandlerType precacheitem;
FunctionHandlerType precacheturret;
FunctionHandlerType precacheshellshock;
FunctionHandlerType tablelookup;
FunctionHandlerType tablelookupistring;

// Entity spawning and lookup.
FunctionHandlerType spawn;
FunctionHandlerType getent;
FunctionHandlerType getentarray;
FunctionHandlerType spawnplane;
FunctionHandlerType spawnturret;
FunctionHandlerType spawnhelicopter;
FunctionHandlerType addtestclient;

// The physics events and the vision files.
FunctionHandlerType physicsjolt;
FunctionHandlerType physicsjitter;
FunctionHandlerType physicsexplosionsphere;
FunctionHandlerType physicsexplosioncylinder;
FunctionHandlerType visionsetnaked;
FunctionHandlerType visionsetnight;

// The length and notes of the loaded animations.
FunctionHandlerType getanimlength;
FunctionHandlerType animhasnotetrack;
FunctionHandlerType getnotetracktimes;

// Effects, the screen shake and the grenade explosion event.
FunctionHandlerType loadfx;
FunctionHandlerType playfx;
FunctionHandlerType playfxontag;
FunctionHandlerType spawnfx;
FunctionHandlerType playloopedfx;
FunctionHandlerType triggerfx;
FunctionHandlerType earthquake;
FunctionHandlerType grenadeexplosioneffect;

// Missile attractors and repulsors, and the missile and grenade methods.
FunctionHandlerType missile_createattractorent;
FunctionHandlerType missile_createattractororigin;
FunctionHandlerType missile_createrepulsorent;
FunctionHandlerType missile_createrepulsororigin;
FunctionHandlerType missile_deleteattractor;
MethodHandlerType missile_settarget;
MethodHandlerType detonate;
MethodHandlerType dropitem;
MethodHandlerType enablegrenadetouchdamage;
MethodHandlerType disablegrenadetouchdamage;
MethodHandlerType setstablemissile;

}  // namespace misc
}  // namespace server::script
