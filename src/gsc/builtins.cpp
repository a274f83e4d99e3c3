/*
 * Builds the registry that numbers the script language's builtin functions and methods, and
 * answers look-ups in it by name and by id. A name's id is its index in the name list, and a map
 * leads back from name to id. Functions and methods are numbered separately, so the same number
 * can stand for one of each. Developer-only status is kept as sets of ids, which is why a name has
 * to be registered before it can be marked.
 */
#include "gsc/builtins.h"

#include <array>
#include <span>

#include "util/ascii.h"
#include "util/check.h"

namespace gsc::builtins {
namespace {

// The game's builtin vocabulary. Positions are ids, so these tables are append-only: reordering or
// removing a name renumbers every call compiled after it. The function table names "weaponfiretime"
// twice; the repeat adds no id, so every function after it has its table position minus one.

// Functions (205 entries, 204 ids).
constexpr std::string_view kFunctions[] = {
    "createprintchannel", "setprintchannel", "print", "println", "iprintln", "iprintlnbold", "print3d", "line",
    "logstring", "getent", "getentarray", "spawn", "spawnplane", "spawnturret", "precacheturret", "spawnstruct",
    "spawnhelicopter", "assert", "assertex", "assertmsg", "isdefined", "isstring", "isalive", "getdvar",
    "getdvarint", "getdvarfloat", "setdvar", "gettime", "getentbynum", "getweaponmodel", "getanimlength",
    "animhasnotetrack", "getnotetracktimes", "getbrushmodelcenter", "objective_add", "objective_delete",
    "objective_state", "objective_icon", "objective_position", "objective_onentity", "objective_current",
    "missile_createattractorent", "missile_createattractororigin", "missile_createrepulsorent",
    "missile_createrepulsororigin", "missile_deleteattractor", "bullettrace", "bullettracepassed",
    "sighttracepassed", "physicstrace", "playerphysicstrace", "getmovedelta", "getangledelta", "getnorthyaw",
    "randomint", "randomfloat", "randomintrange", "randomfloatrange", "sin", "cos", "tan", "asin", "acos",
    "atan", "int", "abs", "min", "max", "floor", "ceil", "sqrt", "vectorfromlinetopoint",
    "pointonsegmentnearesttopoint", "distance", "distance2d", "distancesquared", "length", "lengthsquared",
    "closer", "vectordot", "vectornormalize", "vectortoangles", "vectorlerp", "anglestoup", "anglestoright",
    "anglestoforward", "combineangles", "issubstr", "getsubstr", "tolower", "strtok", "musicplay", "musicstop",
    "soundfade", "ambientplay", "ambientstop", "precachemodel", "precacheshellshock", "precacheitem",
    "precacheshader", "precachestring", "precacherumble", "loadfx", "playfx", "playfxontag", "playloopedfx",
    "spawnfx", "triggerfx", "physicsexplosionsphere", "physicsexplosioncylinder", "physicsjolt",
    "physicsjitter", "setexpfog", "grenadeexplosioneffect", "radiusdamage", "setplayerignoreradiusdamage",
    "getnumparts", "getpartname", "earthquake", "newhudelem", "newclienthudelem", "newteamhudelem",
    "resettimeout", "weaponfiretime", "isweaponcliponly", "isweapondetonationtimed", "weaponfiretime",
    "weaponclipsize", "weaponissemiauto", "weaponisboltaction", "weapontype", "weaponclass",
    "weaponinventorytype", "weaponstartammo", "weaponmaxammo", "weaponaltweaponname", "isplayer",
    "isplayernumber", "setwinningplayer", "setwinningteam", "announcement", "clientannouncement",
    "getteamscore", "setteamscore", "setclientnamemode", "updateclientnames", "getteamplayersalive",
    "objective_team", "logprint", "worldentnumber", "obituary", "positionwouldtelefrag", "getstarttime",
    "precachemenu", "precachestatusicon", "precacheheadicon", "precachelocationselector", "map_restart",
    "exitlevel", "addtestclient", "makedvarserverinfo", "setarchive", "allclientsprint", "clientprint",
    "mapexists", "isvalidgametype", "matchend", "setplayerteamrank", "sendranks", "endparty", "setteamradar",
    "getteamradar", "getassignedteam", "setvotestring", "setvotetime", "setvoteyescount", "setvotenocount",
    "openfile", "closefile", "fprintln", "fprintfields", "freadln", "fgetarg", "kick", "ban", "map",
    "playrumbleonposition", "playrumblelooponposition", "stopallrumbles", "soundexists", "issplitscreen",
    "setminimap", "setmapcenter", "setgameendtime", "getarraykeys", "searchforonlinegames", "quitlobby",
    "quitparty", "startparty", "startprivatematch", "visionsetnaked", "visionsetnight", "tablelookup",
    "tablelookupistring", "endlobby",
};

// Developer-only functions: callable only as statements outside /# #/, and dropped unless developer.
constexpr std::string_view kDeveloperFunctions[] = {
    "createprintchannel", "setprintchannel", "print", "println", "print3d", "line", "assert", "assertex",
    "assertmsg", "getentbynum", "openfile", "closefile", "fprintln", "fprintfields", "freadln", "fgetarg",
};

// Methods of players.
constexpr std::string_view kPlayerMethods[] = {
    "giveweapon", "takeweapon", "takeallweapons", "getcurrentweapon", "getcurrentoffhand", "hasweapon",
    "switchtoweapon", "switchtooffhand", "givestartammo", "givemaxammo", "getfractionstartammo",
    "getfractionmaxammo", "setorigin", "getvelocity", "setplayerangles", "getplayerangles", "usebuttonpressed",
    "attackbuttonpressed", "adsbuttonpressed", "meleebuttonpressed", "fragbuttonpressed",
    "secondaryoffhandbuttonpressed", "playerads", "isonground", "pingplayer", "setviewmodel", "getviewmodel",
    "setoffhandsecondaryclass", "getoffhandsecondaryclass", "beginlocationselection", "endlocationselection",
    "buttonpressed", "sayall", "sayteam", "showscoreboard", "setspawnweapon", "dropitem", "finishplayerdamage",
    "suicide", "openmenu", "openmenunomouse", "closemenu", "closeingamemenu", "freezecontrols",
    "disableweapons", "enableweapons", "setreverb", "deactivatereverb", "setchannelvolumes",
    "deactivatechannelvolumes", "setweaponammoclip", "setweaponammostock", "getweaponammoclip",
    "getweaponammostock", "anyammoforweaponmodes", "iprintln", "iprintlnbold", "spawn", "setentertime",
    "cloneplayer", "setclientdvar", "setclientdvars", "playlocalsound", "stoplocalsound", "istalking",
    "allowspectateteam", "getguid", "getxuid", "allowads", "allowjump", "allowsprint", "setspreadoverride",
    "resetspreadoverride", "setactionslot", "getweaponslist", "getweaponslistprimaries", "setperk", "hasperk",
    "clearperks", "unsetperk", "updatescores", "updatedmscores", "setrank",
};

// Methods of moving script entities.
constexpr std::string_view kMoverMethods[] = {
    "moveto", "movex", "movey", "movez", "movegravity", "rotateto", "rotatepitch", "rotateyaw", "rotateroll",
    "devaddpitch", "devaddyaw", "devaddroll", "vibrate", "rotatevelocity", "solid", "notsolid", "setcandamage",
    "physicslaunch",
};

// Methods of HUD elements.
constexpr std::string_view kHudMethods[] = {
    "settext", "clearalltextafterhudelem", "setshader", "settargetent", "cleartargetent", "settimer",
    "settimerup", "settenthstimer", "settenthstimerup", "setclock", "setclockup", "setvalue", "setwaypoint",
    "fadeovertime", "scaleovertime", "moveovertime", "reset", "destroy", "setpulsefx", "setplayernamestring",
    "setmapnamestring", "setgametypestring",
};

// Methods of helicopters.
constexpr std::string_view kHelicopterMethods[] = {
    "freehelicopter", "setspeed", "getspeed", "getspeedmph", "resumespeed", "setyawspeed", "setmaxpitchroll",
    "setturningability", "setairresistance", "sethoverparams", "setneargoalnotifydist", "setvehgoalpos",
    "setgoalyaw", "cleargoalyaw", "settargetyaw", "cleartargetyaw", "setlookatent", "clearlookatent",
    "setvehweapon", "fireweapon", "setturrettargetvec", "setturrettargetent", "clearturrettarget",
    "setvehicleteam", "setdamagestage",
};

// Methods of entities in general.
constexpr std::string_view kEntityMethods[] = {
    "attach", "detach", "detachall", "getattachsize", "getattachmodelname", "getattachtagname",
    "getattachignorecollision", "getammocount", "getclanid", "getclanname", "hidepart", "showpart",
    "showallparts", "linkto", "unlink", "enablelinkto", "getorigin", "geteye", "useby", "setstablemissile",
    "istouching", "playsound", "playsoundasmaster", "playsoundtoteam", "playsoundtoplayer", "playloopsound",
    "stoploopsound", "playrumbleonentity", "playrumblelooponentity", "stoprumble", "delete", "setmodel",
    "getnormalhealth", "setnormalhealth", "show", "hide", "laseron", "laseroff", "showtoplayer", "setcontents",
    "getstance", "setcursorhint", "sethintstring", "usetriggerrequirelookat", "shellshock", "gettagorigin",
    "gettagangles", "stopshellshock", "setdepthoffield", "setviewmodeldepthoffield", "viewkick",
    "localtoworldcoords", "setrightarc", "setleftarc", "settoparc", "setbottomarc", "radiusdamage", "detonate",
    "damageconetrace", "sightconetrace", "getentitynumber", "enablegrenadetouchdamage",
    "disablegrenadetouchdamage", "enableaimassist", "disableaimassist", "placespawnpoint", "setteamfortrigger",
    "clientclaimtrigger", "clientreleasetrigger", "releaseclaimedtrigger", "getstat", "setstat",
    "sendleaderboards", "setmovespeedscale", "logstring", "missile_settarget", "isonladder", "ismantling",
    "startragdoll", "isragdoll", "getcorpseanim", "itemweaponsetammo",
};

// Developer-only methods.
constexpr std::string_view kDeveloperMethods[] = {
    "devaddpitch", "devaddyaw", "devaddroll",
};

// In class order 0 to 4; a method's class is the table that first registered it.
constexpr std::array<std::span<const std::string_view>, 5> kMethodTables = {
    kPlayerMethods, kMoverMethods, kHudMethods, kHelicopterMethods, kEntityMethods,
};

}  // namespace

// Gives a name the next free id, or finds the one it already has. The list and the map must belong
// together: for each id handed out, names[id] is the lower-case text that ids maps back to it.
// Passing the function list with the method map would break that link. The added flag tells the
// caller whether the list grew, which matters to anyone keeping a second list in step with it.
Registration register_name(std::vector<std::string>& names, BuiltinIdMap& ids, std::string_view name) {
  std::string folded = util::to_lower(name);
  // A repeat leaves both containers untouched. The second "weaponfiretime" comes back with the id
  // of the first and added false, so the name after it takes the next number without a gap.
  if (const auto found = ids.find(folded); found != ids.end()) return {found->second, false};
  // The limit is tested before the narrowing cast below: a size of 65536 would wrap to 0 in 16
  // bits and give the new name the id of the first one.
  ORVIK_CHECK(names.size() < kMaxBuiltins, "more than 65535 builtins");
  // The size is read before the push, so it is the index the name is about to take: 0 for the
  // first name, 1 for the second.
  const auto id = static_cast<std::uint16_t>(names.size());
  // The list takes a copy and the map then takes the string itself. In the other order the list
  // would receive a moved-from string.
  names.push_back(folded);
  ids.emplace(std::move(folded), id);
  return {id, true};
}

// Registers the tables from front to back, so table order alone decides the ids:
// "createprintchannel" becomes function 0 and "setprintchannel" function 1, while "giveweapon"
// becomes method 0. Each marking pass runs after the names it refers to are registered.
BuiltinNames standard_names() {
  BuiltinNames registry;
  // The result can be dropped here because functions have no list besides the names and the map
  // that must grow with them.
  for (const auto name : kFunctions) register_name(registry.function_names, registry.function_ids, name);
  // Marking looks up ids that exist already and adds no names. "print3d", for example, is seventh
  // in the function table, so this puts id 6 into the developer set. Run before the loop above, it
  // would find nothing and mark nothing.
  for (const auto name : kDeveloperFunctions) mark_developer_function(registry, name);
  // The table's index is stored as the method's class, so the order of kMethodTables fixes both
  // the class numbers and the ranges of method ids. Moving a table would change both.
  for (std::size_t cls = 0; cls < kMethodTables.size(); ++cls) {
    for (const auto name : kMethodTables[cls]) {
      // The class is appended only when a name was added, which keeps method_class[id] in step
      // with method_names[id]. A name that turned up again in a later table would keep its first
      // class. Appending for it as well would shift the class of every method registered
      // afterwards by one place.
      if (register_name(registry.method_names, registry.method_ids, name).added) {
        registry.method_class.push_back(static_cast<std::uint8_t>(cls));
      }
    }
  }
  // These names are in the mover table too, which is where they got their ids, so this has to
  // follow the method loop.
  for (const auto name : kDeveloperMethods) mark_developer_method(registry, name);
  return registry;
}

namespace {
// Finds the id for a name exactly as given. There is no folding here, so callers pass lower case,
// the form register_name stores. The optional keeps an unknown name apart from id 0, which is a
// valid id.
std::optional<std::uint16_t> lookup(const BuiltinIdMap& ids, std::string_view name) {
  const auto found = ids.find(name);
  if (found == ids.end()) return std::nullopt;
  return found->second;
}
}  // namespace

// Expects a lower-case name, as the syntax tree holds them. The id is valid among functions only:
// "iprintln" is function 4, and is registered a second time as a player method with a method id of
// its own.
std::optional<std::uint16_t> function_id(const BuiltinNames& registry, std::string_view name) {
  return lookup(registry.function_ids, name);
}

// Searches the methods of all five classes at once, since they share one numbering. The class of
// the result is found in method_class at the same index.
std::optional<std::uint16_t> method_id(const BuiltinNames& registry, std::string_view name) {
  return lookup(registry.method_ids, name);
}

// Folds the name first, unlike function_id, so mixed case is accepted. A name that was never
// registered is ignored without any report, and marking one twice changes nothing because the ids
// form a set.
void mark_developer_function(BuiltinNames& registry, std::string_view name) {
  // The condition tests whether the optional holds a value, not the id itself, so
  // "createprintchannel" with id 0 is marked like the others.
  if (const auto id = lookup(registry.function_ids, util::to_lower(name))) registry.developer_functions.insert(*id);
}

// Works like mark_developer_function, but on the method numbering. A name that is both a function
// and a method, such as "iprintln", has to be marked in each separately.
void mark_developer_method(BuiltinNames& registry, std::string_view name) {
  if (const auto id = lookup(registry.method_ids, util::to_lower(name))) registry.developer_methods.insert(*id);
}

// Takes an id from function_id. A method id would be looked up in the wrong set and could match an
// unrelated function. An id that was never handed out gives false.
bool is_developer_function(const BuiltinNames& registry, std::uint16_t id) {
  return registry.developer_functions.contains(id);
}

// Takes an id from method_id. With the standard names it is true for three methods: "devaddpitch",
// "devaddyaw" and "devaddroll".
bool is_developer_method(const BuiltinNames& registry, std::uint16_t id) {
  return registry.developer_methods.contains(id);
}

}  // namespace gsc::builtins
