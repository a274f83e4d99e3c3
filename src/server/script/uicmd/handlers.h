// The builtin handlers of the UI family: HUD elements and their methods, prints, announcements, chat and
// client dvars, script menus, fog, the winner and compass objectives. The registry names them; nothing
// else calls them.
#pragma once

#include "server/script/funcs/funcs.h"

namespace server::script::uicmd {

using script::FunctionHandlerType;
using script::MethodHandlerType;

// HUD elements.
FunctionHandlerType newhudelem;
FunctionHandlerType newclienthudelem;
FunctionHandlerType newteamhudelem;
MethodHandlerType reset;
MethodHandlerType destroy;

// HUD element methods.
MethodHandlerType settext;
MethodHandlerType setvalue;
MethodHandlerType setplayernamestring;
MethodHandlerType setmapnamestring;
MethodHandlerType setgametypestring;
MethodHandlerType setshader;
MethodHandlerType settimer;
MethodHandlerType settimerup;
MethodHandlerType settenthstimer;
MethodHandlerType settenthstimerup;
MethodHandlerType setclock;
MethodHandlerType setclockup;
MethodHandlerType setwaypoint;
MethodHandlerType settargetent;
MethodHandlerType cleartargetent;
MethodHandlerType fadeovertime;
MethodHandlerType moveovertime;
MethodHandlerType scaleovertime;
MethodHandlerType setpulsefx;
MethodHandlerType clearalltextafterhudelem;

// Prints, announcements, chat and client dvars.
FunctionHandlerType iprintln;
FunctionHandlerType iprintlnbold;
FunctionHandlerType announcement;
FunctionHandlerType clientannouncement;
FunctionHandlerType clientprint;
MethodHandlerType iprintln_method;
MethodHandlerType iprintlnbold_method;
MethodHandlerType sayall;
MethodHandlerType sayteam;
MethodHandlerType setclientdvar;
MethodHandlerType setclientdvars;

// Script menus, fog and the winner.
MethodHandlerType openmenu;
MethodHandlerType openmenunomouse;
MethodHandlerType closemenu;
MethodHandlerType closeingamemenu;
FunctionHandlerType setexpfog;
FunctionHandlerType setwinningteam;
FunctionHandlerType setwinningplayer;

// Compass objectives.
FunctionHandlerType objective_add;
FunctionHandlerType objective_delete;
FunctionHandlerType objective_state;
FunctionHandlerType objective_icon;
FunctionHandlerType objective_position;
FunctionHandlerType objective_onentity;
FunctionHandlerType objective_team;
FunctionHandlerType objective_current;

}  // namespace server::script::uicmd
