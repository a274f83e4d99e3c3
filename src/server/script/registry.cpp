/*
 * Maps the builtin names a script program uses to engine handlers, in two stages. The tables are
 * built at compile time: small helper functions make the rows, the rows are grouped into slices,
 * and two outer arrays fix the order in which the slices are searched. At run time,
 * resolve_builtins takes a program's function and method name lists and passes each through
 * bind_names to one shared template, which scans the slices and writes one result per name. The
 * tables are constant and no other state is kept, so resolving one program has no effect on
 * resolving another. Binding only records handler pointers; no handler is called here.
 */
#include "server/script/registry.h"

#include <array>

#include "server/script/entity/entity.h"
#include "server/script/funcs/funcs.h"
#include "server/script/player/player.h"
#include "server/script/weapons/weapons.h"
#include "server/script/uicmd/handlers.h"
#include "server/script/misc/misc.h"
#include "server/script/vehicle/vehicle.h"
#include "util/check.h"

namespace server::script {
namespace {

// The two overloads differ only in the handler's type, and that type decides which kind of row
// comes back. A method handler placed in a function slice therefore fails to compile, because the
// overload it selects returns a MethodEntry. The empty third field keeps is_stub() false for these
// rows. The name is a view and not a copy, which works because the tables pass string literals,
// and those live as long as the process.
constexpr FunctionEntry served(std::string_view name, FunctionHandler handler) { return {name, handler, {}}; }
// Method handlers also take the entity number and kind they are called on, so their pointer type
// cannot be mistaken for a function handler's. That is why a name present in both lists, such as
// "logstring", needs two separate routines: misc::logstring for the function and
// misc::logstring_method for the method.
constexpr MethodEntry served(std::string_view name, MethodHandler handler) { return {name, handler, {}}; }
// The only argument is the name, so the compiler cannot deduce Handler from the call. Each use has
// to spell it out, as in stub<FunctionHandler>("quitlobby") or
// stub<MethodHandler>("sendleaderboards").
template <class Handler>
constexpr BuiltinEntry<Handler> stub(std::string_view name) {
  // The null handler together with a non-empty milestone text is what marks a stub: is_served()
  // still answers true for it, although there is nothing to call. With an empty text, the row
  // would read as a name whose handler is not written yet. Code that uses a binding must therefore
  // look at the handler or the stub text before calling through the pointer.
  return {name, nullptr, kConnectMilestone};
}

// General functions.
constexpr FunctionEntry kFunctionSlice0[] = {
    served("isdefined", funcs::isdefined),
    served("isstring", funcs::isstring),
    served("isalive", funcs::isalive),
    served("getanimlength", misc::getanimlength),
    served("animhasnotetrack", misc::animhasnotetrack),
    served("getnotetracktimes", misc::getnotetracktimes),
    served("isplayer", funcs::isplayer),
    served("isplayernumber", funcs::isplayernumber),
    served("int", funcs::to_int),
    served("spawnstruct", funcs::spawnstruct),
    served("getarraykeys", funcs::getarraykeys),
    served("issplitscreen", funcs::zero),
    served("resettimeout", funcs::resettimeout),
    served("logstring", misc::logstring),
    served("logprint", misc::logprint),
    served("iprintln", uicmd::iprintln),
    served("iprintlnbold", uicmd::iprintlnbold),
    served("allclientsprint", uicmd::iprintln),
    served("clientprint", uicmd::clientprint),
    served("announcement", uicmd::announcement),
    served("clientannouncement", uicmd::clientannouncement),
    served("getdvar", misc::getdvar),
    served("getdvarint", funcs::getdvarint),
    served("getdvarfloat", funcs::getdvarfloat),
    served("setdvar", misc::setdvar),
    served("makedvarserverinfo", misc::makedvarserverinfo),
    served("gettime", funcs::gettime),
    served("getstarttime", funcs::zero),
    served("sin", funcs::sin),
    served("cos", funcs::cos),
    served("tan", funcs::tan),
    served("asin", funcs::asin),
    served("acos", funcs::acos),
    served("atan", funcs::atan),
    served("abs", funcs::abs),
    served("min", funcs::min),
    served("max", funcs::max),
    served("floor", funcs::floor),
    served("ceil", funcs::ceil),
    served("sqrt", funcs::sqrt),
    served("randomint", funcs::randomint),
    served("randomintrange", funcs::randomintrange),
    served("randomfloat", funcs::randomfloat),
    served("randomfloatrange", funcs::randomfloatrange),
    served("distance", funcs::distance),
    served("distance2d", funcs::distance2d),
    served("distancesquared", funcs::distancesquared),
    served("length", funcs::length),
    served("lengthsquared", funcs::lengthsquared),
    served("closer", funcs::closer),
    served("vectordot", funcs::vectordot),
    served("vectornormalize", funcs::vectornormalize),
    served("vectortoangles", funcs::vectortoangles),
    served("vectorlerp", funcs::vectorlerp),
    served("anglestoforward", funcs::anglestoforward),
    served("anglestoright", funcs::anglestoright),
    served("anglestoup", funcs::anglestoup),
    served("vectorfromlinetopoint", funcs::vectorfromlinetopoint),
    served("pointonsegmentnearesttopoint", funcs::pointonsegmentnearesttopoint),
    served("issubstr", funcs::issubstr),
    served("getsubstr", funcs::getsubstr),
    served("tolower", funcs::tolower),
    served("strtok", funcs::strtok),
    served("tablelookup", misc::tablelookup),
    served("tablelookupistring", misc::tablelookupistring),
    served("precachemodel", misc::precachemodel),
    served("precacheshader", misc::precacheshader),
    served("precachestring", misc::precachestring),
    served("precacheitem", misc::precacheitem),
    served("precacheshellshock", misc::precacheshellshock),
    served("precacherumble", funcs::nothing),
    served("precachemenu", misc::precachemenu),
    served("precachestatusicon", misc::precacheicon),
    served("precacheheadicon", misc::precacheicon),
    served("precachelocationselector", misc::precacheicon),
    served("precacheturret", misc::precacheturret),
    served("loadfx", misc::loadfx),
    served("getent", misc::getent),
    served("getentarray", misc::getentarray),
    served("spawn", misc::spawn),
    served("worldentnumber", funcs::worldentnumber),
    served("getnorthyaw", funcs::getnorthyaw),
    served("setmapcenter", misc::setmapcenter),
    served("setminimap", misc::setminimap),
    served("newhudelem", uicmd::newhudelem),
    served("newclienthudelem", uicmd::newclienthudelem),
    served("newteamhudelem", uicmd::newteamhudelem),
    served("getteamscore", misc::getteamscore),
    served("setteamscore", misc::setteamscore),
    served("setgameendtime", misc::setgameendtime),
    served("setclientnamemode", misc::setclientnamemode),
    served("updateclientnames", misc::updateclientnames),
    served("setarchive", misc::setarchive),
    served("matchend", funcs::nothing),
    served("setplayerteamrank", funcs::nothing),
    served("sendranks", funcs::nothing),
    served("endparty", funcs::nothing),
    served("endlobby", funcs::nothing),
    served("setteamradar", misc::setteamradar),
    served("getteamradar", misc::getteamradar),
    served("setvotestring", misc::setvotestring),
    served("setvotetime", misc::setvotetime),
    served("setvoteyescount", misc::setvoteyescount),
    served("setvotenocount", misc::setvotenocount),
    served("setwinningplayer", uicmd::setwinningplayer),
    served("setwinningteam", uicmd::setwinningteam),
    served("exitlevel", misc::exitlevel),
    served("map_restart", misc::map_restart),
    served("mapexists", misc::mapexists),
    served("isvalidgametype", misc::isvalidgametype),
    served("addtestclient", misc::addtestclient),
    served("objective_add", uicmd::objective_add),
    served("objective_delete", uicmd::objective_delete),
    served("objective_state", uicmd::objective_state),
    served("objective_icon", uicmd::objective_icon),
    served("objective_position", uicmd::objective_position),
    served("objective_onentity", uicmd::objective_onentity),
    served("objective_team", uicmd::objective_team),
    served("objective_current", uicmd::objective_current),
    served("setexpfog", uicmd::setexpfog),
    served("visionsetnaked", misc::visionsetnaked),
    served("visionsetnight", misc::visionsetnight),
    served("playfx", misc::playfx),
    served("playfxontag", misc::playfxontag),
    served("playloopedfx", misc::playloopedfx),
    served("spawnfx", misc::spawnfx),
    served("triggerfx", misc::triggerfx),
    served("earthquake", misc::earthquake),
    served("physicsexplosionsphere", misc::physicsexplosionsphere),
    served("physicsexplosioncylinder", misc::physicsexplosioncylinder),
    served("physicsjolt", misc::physicsjolt),
    served("physicsjitter", misc::physicsjitter),
    served("grenadeexplosioneffect", misc::grenadeexplosioneffect),
    served("ambientplay", misc::ambientplay),
    served("ambientstop", misc::ambientstop),
    served("musicplay", misc::musicplay),
    served("musicstop", misc::musicstop),
    served("soundfade", misc::soundfade),
    served("playrumbleonposition", funcs::nothing),
    served("playrumblelooponposition", funcs::nothing),
    served("stopallrumbles", funcs::nothing),
    served("bullettrace", funcs::bullettrace),
    served("bullettracepassed", funcs::bullettracepassed),
    served("sighttracepassed", funcs::sighttracepassed),
    served("physicstrace", funcs::physicstrace),
    served("playerphysicstrace", funcs::playerphysicstrace),
    served("spawnhelicopter", misc::spawnhelicopter),
    served("spawnplane", misc::spawnplane),
    served("spawnturret", misc::spawnturret),
};

// Print channels, debug drawing, asserts and file functions.
constexpr FunctionEntry kFunctionSlice1[] = {
    served("createprintchannel", funcs::createprintchannel),
    served("setprintchannel", funcs::setprintchannel),
    served("print", funcs::print),
    served("println", funcs::println),
    served("print3d", funcs::print3d),
    served("line", funcs::line),
    served("assert", funcs::assert_),
    served("assertex", funcs::assertex),
    served("assertmsg", funcs::assertmsg),
    served("openfile", funcs::nothing),
    served("closefile", funcs::nothing),
    served("fprintln", funcs::nothing),
    served("fprintfields", funcs::nothing),
    served("freadln", funcs::nothing),
    served("fgetarg", funcs::nothing),
};

// Entity lookup, brush model centre, angle and animation deltas.
constexpr FunctionEntry kFunctionSlice2[] = {
    served("getentbynum", entity::getentbynum),
    served("getbrushmodelcenter", entity::getbrushmodelcenter),
    served("combineangles", entity::combineangles),
    served("getnumparts", entity::getnumparts),
    served("getpartname", entity::getpartname),
    served("getmovedelta", entity::getmovedelta),
    served("getangledelta", entity::getangledelta),
};

// Kick, ban, map, sound check, team, online stubs.
constexpr FunctionEntry kFunctionSlice3[] = {
    served("kick", misc::kick),
    served("ban", misc::ban),
    served("map", misc::map),
    served("soundexists", misc::soundexists),
    served("getassignedteam", misc::getassignedteam),
    stub<FunctionHandler>("quitlobby"),
    stub<FunctionHandler>("quitparty"),
    stub<FunctionHandler>("startparty"),
    stub<FunctionHandler>("startprivatematch"),
    stub<FunctionHandler>("searchforonlinegames"),
};

// Weapon information.
constexpr FunctionEntry kFunctionSlice4[] = {
    served("weaponfiretime", weapons::weaponfiretime),
    served("weaponclass", weapons::weaponclass),
    served("weapontype", weapons::weapontype),
    served("weaponclipsize", weapons::weaponclipsize),
    served("weaponstartammo", weapons::weaponstartammo),
    served("weaponmaxammo", weapons::weaponmaxammo),
    served("weaponisboltaction", weapons::weaponisboltaction),
    served("weaponissemiauto", weapons::weaponissemiauto),
    served("isweaponcliponly", weapons::isweaponcliponly),
    served("isweapondetonationtimed", weapons::isweapondetonationtimed),
    served("weaponinventorytype", weapons::weaponinventorytype),
    served("weaponaltweaponname", weapons::weaponaltweaponname),
    served("getweaponmodel", weapons::getweaponmodel),
};

// Damage and obituary.
constexpr FunctionEntry kFunctionSlice5[] = {
    served("radiusdamage", funcs::radiusdamage),
    served("positionwouldtelefrag", player::positionwouldtelefrag),
    served("obituary", player::obituary),
    served("setplayerignoreradiusdamage", funcs::setplayerignoreradiusdamage),
    served("getteamplayersalive", player::getteamplayersalive),
};

// Missile attractors and repulsors.
constexpr FunctionEntry kFunctionSlice6[] = {
    served("missile_createattractorent", misc::missile_createattractorent),
    served("missile_createattractororigin", misc::missile_createattractororigin),
    served("missile_createrepulsorent", misc::missile_createrepulsorent),
    served("missile_createrepulsororigin", misc::missile_createrepulsororigin),
    served("missile_deleteattractor", misc::missile_deleteattractor),
};

// Entity, mover, sound and HUD element methods.
constexpr MethodEntry kMethodSlice0[] = {
    served("delete", funcs::delete_),
    served("setmodel", funcs::setmodel),
    served("show", funcs::show),
    served("hide", funcs::hide),
    served("showtoplayer", funcs::showtoplayer),
    served("getorigin", funcs::getorigin),
    served("getentitynumber", funcs::getentitynumber),
    served("solid", funcs::solid),
    served("notsolid", funcs::notsolid),
    served("setcontents", funcs::setcontents),
    served("moveto", entity::moveto),
    served("movex", entity::movex),
    served("movey", entity::movey),
    served("movez", entity::movez),
    served("movegravity", entity::movegravity),
    served("rotateto", entity::rotateto),
    served("rotatepitch", entity::rotatepitch),
    served("rotateyaw", entity::rotateyaw),
    served("rotateroll", entity::rotateroll),
    served("rotatevelocity", entity::rotatevelocity),
    served("vibrate", entity::vibrate),
    served("playsound", misc::playsound),
    served("playloopsound", misc::playloopsound),
    served("stoploopsound", misc::stoploopsound),
    served("playsoundasmaster", misc::playsoundasmaster),
    served("playsoundtoteam", misc::playsoundtoteam),
    served("playsoundtoplayer", misc::playsoundtoplayer),
    served("setreverb", misc::setreverb),
    served("deactivatereverb", misc::deactivatereverb),
    served("setchannelvolumes", misc::setchannelvolumes),
    served("deactivatechannelvolumes", misc::deactivatechannelvolumes),
    served("logstring", misc::logstring_method),
    served("destroy", uicmd::destroy),
    served("settext", uicmd::settext),
    served("clearalltextafterhudelem", uicmd::clearalltextafterhudelem),
    served("setshader", uicmd::setshader),
    served("settargetent", uicmd::settargetent),
    served("cleartargetent", uicmd::cleartargetent),
    served("settimer", uicmd::settimer),
    served("settimerup", uicmd::settimerup),
    served("settenthstimer", uicmd::settenthstimer),
    served("settenthstimerup", uicmd::settenthstimerup),
    served("setclock", uicmd::setclock),
    served("setclockup", uicmd::setclockup),
    served("setvalue", uicmd::setvalue),
    served("setwaypoint", uicmd::setwaypoint),
    served("setplayernamestring", uicmd::setplayernamestring),
    served("setgametypestring", uicmd::setgametypestring),
    served("setmapnamestring", uicmd::setmapnamestring),
    served("fadeovertime", uicmd::fadeovertime),
    served("moveovertime", uicmd::moveovertime),
    served("scaleovertime", uicmd::scaleovertime),
    served("setpulsefx", uicmd::setpulsefx),
    served("reset", uicmd::reset),
};

// Player methods.
constexpr MethodEntry kMethodSlice1[] = {
    served("spawn", player::spawn),
    served("suicide", player::suicide),
    served("finishplayerdamage", funcs::finishplayerdamage),
    served("setorigin", player::setorigin),
    served("getplayerangles", player::getplayerangles),
    served("setplayerangles", player::setplayerangles),
    served("getvelocity", player::getvelocity),
    served("geteye", player::geteye),
    served("getstance", player::getstance),
    served("isonground", player::isonground),
    served("isonladder", player::isonladder),
    served("ismantling", player::ismantling),
    served("getspeed", player::getspeed),
    served("freezecontrols", player::freezecontrols),
    served("allowads", player::allowads),
    served("allowjump", player::allowjump),
    served("allowsprint", player::allowsprint),
    served("allowspectateteam", player::allowspectateteam),
    served("setmovespeedscale", player::setmovespeedscale),
    served("attackbuttonpressed", player::attackbuttonpressed),
    served("adsbuttonpressed", player::adsbuttonpressed),
    served("meleebuttonpressed", player::meleebuttonpressed),
    served("usebuttonpressed", player::usebuttonpressed),
    served("fragbuttonpressed", player::fragbuttonpressed),
    served("secondaryoffhandbuttonpressed", player::secondaryoffhandbuttonpressed),
    served("setclientdvar", uicmd::setclientdvar),
    served("setclientdvars", uicmd::setclientdvars),
    served("openmenu", uicmd::openmenu),
    served("openmenunomouse", uicmd::openmenunomouse),
    served("closemenu", uicmd::closemenu),
    served("closeingamemenu", uicmd::closeingamemenu),
    served("iprintln", uicmd::iprintln_method),
    served("iprintlnbold", uicmd::iprintlnbold_method),
    served("sayall", uicmd::sayall),
    served("sayteam", uicmd::sayteam),
    served("showscoreboard", player::showscoreboard),
    served("updatescores", player::updatescores),
    served("updatedmscores", player::updatedmscores),
    served("setentertime", funcs::nothing_method),
    served("setrank", player::setrank),
    served("getguid", player::getguid),
    served("getxuid", player::getguid),
    served("getclanid", player::getclanid),
    served("getclanname", player::getclanname),
    served("getstat", player::getstat),
    served("setstat", player::setstat),
    served("shellshock", funcs::shellshock),
    served("stopshellshock", funcs::stopshellshock),
    served("viewkick", funcs::viewkick),
    served("setdepthoffield", funcs::setdepthoffield),
    served("setviewmodeldepthoffield", funcs::setviewmodeldepthoffield),
    served("playlocalsound", misc::playlocalsound),
    served("stoplocalsound", misc::stoplocalsound),
    served("pingplayer", player::pingplayer),
    served("istalking", player::istalking),
    served("setperk", player::setperk),
    served("unsetperk", player::unsetperk),
    served("hasperk", player::hasperk),
    served("clearperks", player::clearperks),
};

// Attachments, links, tags, corpses and use triggers.
constexpr MethodEntry kMethodSlice2[] = {
    served("attach", entity::attach),
    served("detach", entity::detach),
    served("detachall", entity::detachall),
    served("getattachsize", entity::getattachsize),
    served("getattachmodelname", entity::getattachmodelname),
    served("getattachtagname", entity::getattachtagname),
    served("getattachignorecollision", entity::getattachignorecollision),
    served("hidepart", entity::hidepart),
    served("showpart", entity::showpart),
    served("showallparts", entity::showallparts),
    served("linkto", entity::linkto),
    served("unlink", entity::unlink),
    served("enablelinkto", entity::enablelinkto),
    served("istouching", entity::istouching),
    served("gettagorigin", entity::gettagorigin),
    served("gettagangles", entity::gettagangles),
    served("localtoworldcoords", entity::localtoworldcoords),
    served("placespawnpoint", entity::placespawnpoint),
    served("physicslaunch", entity::physicslaunch),
    served("startragdoll", entity::startragdoll),
    served("isragdoll", entity::isragdoll),
    served("getcorpseanim", entity::getcorpseanim),
    served("cloneplayer", entity::cloneplayer),
    served("getnormalhealth", entity::getnormalhealth),
    served("setnormalhealth", entity::setnormalhealth),
    served("useby", entity::useby),
    served("sethintstring", entity::sethintstring),
    served("setcursorhint", entity::setcursorhint),
    served("usetriggerrequirelookat", entity::usetriggerrequirelookat),
    served("setteamfortrigger", entity::setteamfortrigger),
    served("clientclaimtrigger", entity::clientclaimtrigger),
    served("clientreleasetrigger", entity::clientreleasetrigger),
    served("releaseclaimedtrigger", entity::releaseclaimedtrigger),
};

// Missile, rumble, aim assist, laser, developer angles, turret arcs.
constexpr MethodEntry kMethodSlice3[] = {
    served("setstablemissile", misc::setstablemissile),
    stub<MethodHandler>("sendleaderboards"),
    served("playrumbleonentity", funcs::nothing_method),
    served("playrumblelooponentity", funcs::nothing_method),
    served("stoprumble", funcs::nothing_method),
    served("enableaimassist", entity::enableaimassist),
    served("disableaimassist", entity::disableaimassist),
    served("laseron", entity::laseron),
    served("laseroff", entity::laseroff),
    served("devaddpitch", entity::devaddpitch),
    served("devaddyaw", entity::devaddyaw),
    served("devaddroll", entity::devaddroll),
    served("buttonpressed", funcs::zero_method),
    served("setleftarc", entity::setleftarc),
    served("setrightarc", entity::setrightarc),
    served("settoparc", entity::settoparc),
    served("setbottomarc", entity::setbottomarc),
};

// Helicopter and vehicle methods.
constexpr MethodEntry kMethodSlice4[] = {
    served("freehelicopter", vehicle::freehelicopter),
    served("setspeed", vehicle::setspeed),
    served("getspeed", vehicle::getspeed),
    served("getspeedmph", vehicle::getspeedmph),
    served("resumespeed", vehicle::resumespeed),
    served("setyawspeed", vehicle::setyawspeed),
    served("setmaxpitchroll", vehicle::setmaxpitchroll),
    served("setturningability", vehicle::setturningability),
    served("setairresistance", vehicle::setairresistance),
    served("sethoverparams", vehicle::sethoverparams),
    served("setneargoalnotifydist", vehicle::setneargoalnotifydist),
    served("setvehgoalpos", vehicle::setvehgoalpos),
    served("setgoalyaw", vehicle::setgoalyaw),
    served("cleargoalyaw", vehicle::cleargoalyaw),
    served("settargetyaw", vehicle::settargetyaw),
    served("cleartargetyaw", vehicle::cleartargetyaw),
    served("setlookatent", vehicle::setlookatent),
    served("clearlookatent", vehicle::clearlookatent),
    served("setvehweapon", vehicle::setvehweapon),
    served("fireweapon", vehicle::fireweapon),
    served("setturrettargetvec", vehicle::setturrettargetvec),
    served("setturrettargetent", vehicle::setturrettargetent),
    served("clearturrettarget", vehicle::clearturrettarget),
    served("setvehicleteam", vehicle::setvehicleteam),
    served("setdamagestage", vehicle::setdamagestage),
};

// Grenades and item drops.
constexpr MethodEntry kMethodSlice5[] = {
    served("detonate", misc::detonate),
    served("enablegrenadetouchdamage", misc::enablegrenadetouchdamage),
    served("disablegrenadetouchdamage", misc::disablegrenadetouchdamage),
    served("missile_settarget", misc::missile_settarget),
    served("dropitem", misc::dropitem),
};

// Weapon and inventory methods.
constexpr MethodEntry kMethodSlice6[] = {
    served("giveweapon", weapons::giveweapon),
    served("takeweapon", weapons::takeweapon),
    served("takeallweapons", weapons::takeallweapons),
    served("hasweapon", weapons::hasweapon),
    served("getcurrentweapon", weapons::getcurrentweapon),
    served("getcurrentoffhand", weapons::getcurrentoffhand),
    served("switchtoweapon", weapons::switchtoweapon),
    served("switchtooffhand", weapons::switchtooffhand),
    served("setweaponammoclip", weapons::setweaponammoclip),
    served("setweaponammostock", weapons::setweaponammostock),
    served("getweaponammoclip", weapons::getweaponammoclip),
    served("getweaponammostock", weapons::getweaponammostock),
    served("getammocount", weapons::getammocount),
    served("givestartammo", weapons::givestartammo),
    served("givemaxammo", weapons::givemaxammo),
    served("getfractionstartammo", weapons::getfractionstartammo),
    served("getfractionmaxammo", weapons::getfractionmaxammo),
    served("anyammoforweaponmodes", weapons::anyammoforweaponmodes),
    served("getweaponslist", weapons::getweaponslist),
    served("getweaponslistprimaries", weapons::getweaponslistprimaries),
    served("setspawnweapon", weapons::setspawnweapon),
    served("setoffhandsecondaryclass", weapons::setoffhandsecondaryclass),
    served("getoffhandsecondaryclass", weapons::getoffhandsecondaryclass),
    served("disableweapons", weapons::disableweapons),
    served("enableweapons", weapons::enableweapons),
    served("playerads", weapons::playerads),
    served("setactionslot", weapons::setactionslot),
    served("beginlocationselection", weapons::beginlocationselection),
    served("endlocationselection", weapons::endlocationselection),
    served("setspreadoverride", weapons::setspreadoverride),
    served("resetspreadoverride", weapons::setspreadoverride),
    served("getviewmodel", weapons::getviewmodel),
    served("setviewmodel", weapons::setviewmodel),
    served("itemweaponsetammo", weapons::itemweaponsetammo),
};

// Entity damage, sight and damage cones.
constexpr MethodEntry kMethodSlice7[] = {
    served("radiusdamage", funcs::radiusdamage_method),
    served("setcandamage", funcs::setcandamage),
    served("damageconetrace", funcs::damageconetrace),
    served("sightconetrace", funcs::sightconetrace),
};
// The position in this array is both the search order and the number stored in a binding's slice
// field, so reordering the slices changes what diagnostics report and can change which row wins
// when a name occurs in two slices. The array size is written out: an extra slice does not compile
// until the 7 is raised, whereas raising it without adding a slice leaves an empty span at the
// end, which matches nothing. The spans refer to the slice arrays above and own no rows.
constexpr std::array<std::span<const FunctionEntry>, 7> kFunctionSlices = {
    kFunctionSlice0, kFunctionSlice1, kFunctionSlice2, kFunctionSlice3,
    kFunctionSlice4, kFunctionSlice5, kFunctionSlice6,
};

// Searched separately from the function slices, so the same name can stand in both lists with
// different handlers. For example, "iprintln" as a function is slice 0, entry 15 and leads to
// uicmd::iprintln, while as a method it is slice 1, entry 31 and leads to uicmd::iprintln_method.
// Slice numbers mean something only together with the list they came from.
constexpr std::array<std::span<const MethodEntry>, 8> kMethodSlices = {
    kMethodSlice0, kMethodSlice1, kMethodSlice2, kMethodSlice3,
    kMethodSlice4, kMethodSlice5, kMethodSlice6, kMethodSlice7,
};

// Taking the outer array as const auto& lets one function serve both lists, whose element types
// and lengths differ. Being constexpr, it can run inside the static_asserts below and costs
// nothing at run time.
constexpr std::size_t entry_count(const auto& slices) {
  std::size_t count = 0;
  // This adds up rows and not distinct names: a name listed twice counts twice, and stubs count
  // like served rows. An empty slice adds zero.
  for (const auto& slice : slices) count += slice.size();
  return count;
}
// The slices hold 149, 15, 7, 10, 13, 5 and 5 rows, which makes 204. Adding or losing a row stops
// the build until this number is changed on purpose, and the count quoted beside function_slices()
// in the header should change with it. Replacing one row by another keeps the total and passes
// unnoticed, as does moving a row to a different slice.
static_assert(entry_count(kFunctionSlices) == 204, "204 function entries");
// The slices hold 54, 59, 33, 17, 25, 5, 34 and 4 rows, which makes 231. As with the functions, a
// slice that is defined but left out of the outer array shows up here, because its rows are
// missing from the sum.
static_assert(entry_count(kMethodSlices) == 231, "231 method entries");

// Shared by both kinds of builtin, since only the handler type differs. The result has exactly one
// binding per input name, at the same index, so a program's builtin id can index it directly. A
// name that occurs twice in the input is looked up twice and gets two equal bindings, and an empty
// input gives an empty vector. The search is a plain linear scan over the rows, paid once per name
// at binding time and not on every call.
template <class Handler>
std::vector<BuiltinBinding<Handler>> bind(std::span<const std::string> names, BuiltinSlices<Handler> slices) {
  // The slice number is narrowed to 16 bits further down. Without this limit, slice 65536 would be
  // recorded as slice 0 and diagnostics would point at the wrong group. With at most 65535 slices,
  // the highest number is 65534, which fits.
  ORVIK_CHECK(slices.size() <= 0xFFFF, "too many builtin slices");
  std::vector<BuiltinBinding<Handler>> bindings;
  // The final size is known, so one allocation is enough and the bindings, each owning a string,
  // are not moved while the vector fills.
  bindings.reserve(names.size());
  for (const std::string& name : names) {
    // The slot is created before the search, so a name without a match still takes its place. For
    // the function names "gettime", "nosuch" and "sin", the registry gives slice 0, entry 26 at
    // index 0, a binding with found false at index 1, and slice 0, entry 28 at index 2. Skipping
    // the unmatched name would move "sin" to index 1, and its id would then reach the wrong
    // binding. The reference is used only within this pass of the loop, before the next append.
    BuiltinBinding<Handler>& binding = bindings.emplace_back();
    // Filled in ahead of the search, so that a binding that ends up not found still carries the
    // name needed to report a failing call.
    binding.name = name;
    // The found test in the condition is what ends the search across slices, because the break
    // below leaves only the inner loop. Without it, a later slice holding the same name would
    // overwrite the handler, stub and position already stored.
    for (std::size_t s = 0; s < slices.size() && !binding.found; ++s) {
      for (std::size_t e = 0; e < slices[s].size(); ++e) {
        const BuiltinEntry<Handler>& entry = slices[s][e];
        // Length and bytes must both agree and no case folding takes place. Since the rows are in
        // lower case, "GetTime" does not match "gettime", and the names have to arrive in lower
        // case already.
        if (entry.name != name) continue;
        // True means that a row exists, not that it can be called. It is set for a stub as well,
        // whose handler is null, and for a row that has neither handler nor stub text. Such a row
        // also ends the search, so a later row of the same name is not used as a fallback.
        binding.found = true;
        binding.handler = entry.handler;
        // Only the view is copied, unlike the name, which is an owned string. For the registry's
        // own rows the text is a constant that lives as long as the process. A caller who passes
        // slices of its own must keep their stub texts alive for as long as the bindings are used.
        binding.stub = entry.stub;
        // The slice and entry numbers together lead back to the row: "quitlobby" is stored as
        // slice 3, entry 5, which is its place in kFunctionSlice3 counted from zero. An unmatched
        // name keeps 0 and 0, the same numbers as the very first row, so found has to be read
        // before the position means anything.
        binding.slice = static_cast<std::uint16_t>(s);
        binding.entry = static_cast<std::uint16_t>(e);
        // Stops at the first matching row of this slice. Going on would let a later row of the
        // same name in the slice replace it.
        break;
      }
    }
  }
  return bindings;
}

}  // namespace

// Returns a view and copies no rows. The array behind it is a namespace-scope constant, so the
// span stays valid for the whole run and calling this again gives the same rows.
BuiltinSlices<FunctionHandler> function_slices() { return kFunctionSlices; }
BuiltinSlices<MethodHandler> method_slices() { return kMethodSlices; }

// Gives callers outside this file a way to the template, which stays private to it. The type of
// the slices argument chooses between the two overloads, so function names cannot be bound against
// function slices and come back as method bindings.
std::vector<FunctionBinding> bind_names(std::span<const std::string> names, BuiltinSlices<FunctionHandler> slices) {
  return bind<FunctionHandler>(names, slices);
}

std::vector<MethodBinding> bind_names(std::span<const std::string> names, BuiltinSlices<MethodHandler> slices) {
  return bind<MethodHandler>(names, slices);
}

// The usual entry point, which resolves against the built-in registry. The overload below does the
// work and accepts other tables, so a caller can bind a program to slices of its own without
// touching the constants here.
BuiltinBindings resolve_builtins(const gsc::Program& program) {
  return resolve_builtins(program, function_slices(), method_slices());
}

BuiltinBindings resolve_builtins(const gsc::Program& program, BuiltinSlices<FunctionHandler> functions,
                                 BuiltinSlices<MethodHandler> methods) {
  // The initialisers follow the member order of BuiltinBindings, functions first and then methods.
  // Each name list must go with the slices of its own kind, because function ids and method ids
  // are counted separately: id 0 in one list has nothing to do with id 0 in the other. Unknown
  // names raise no error here, so a caller who wants to report them early has to look through the
  // found flags.
  return {bind_names(program.builtins.function_names, functions), bind_names(program.builtins.method_names, methods)};
}

}  // namespace server::script
