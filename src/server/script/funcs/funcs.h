// The core builtin handlers: the shared no-op and zero handlers, math, random and vector functions, type
// tests, strings, dvars and time, print channels, prints, asserts and debug drawing. The registry names
// them; nothing else calls them.
#pragma once

#include "server/script/registry.h"

namespace server::script::funcs {

// Shared handlers.
FunctionHandlerType nothing;
FunctionHandlerType zero;
MethodHandlerType nothing_method;
MethodHandlerType zero_method;

// Math, random and vectors.
FunctionHandlerType sin;
FunctionHandlerType cos;
FunctionHandlerType tan;
FunctionHandlerType asin;
FunctionHandlerType acos;
FunctionHandlerType atan;
FunctionHandlerType abs;
FunctionHandlerType min;
FunctionHandlerType max;
FunctionHandlerType floor;
FunctionHandlerType ceil;
FunctionHandlerType sqrt;
FunctionHandlerType randomint;
FunctionHandlerType randomintrange;
FunctionHandlerType randomfloat;
FunctionHandlerType randomfloatrange;
FunctionHandlerType distance;
FunctionHandlerType distance2d;
FunctionHandlerType distancesquared;
FunctionHandlerType length;
FunctionHandlerType lengthsquared;
FunctionHandlerType closer;
FunctionHandlerType vectordot;
FunctionHandlerType vectornormalize;
FunctionHandlerType vectortoangles;
FunctionHandlerType vectorlerp;
FunctionHandlerType anglestoforward;
FunctionHandlerType anglestoright;
FunctionHandlerType anglestoup;
FunctionHandlerType vectorfromlinetopoint;
FunctionHandlerType pointonsegmentnearesttopoint;

// Type tests, strings, dvars and time.
FunctionHandlerType isdefined;
FunctionHandlerType isstring;
FunctionHandlerType isalive;
FunctionHandlerType isplayer;
FunctionHandlerType isplayernumber;
FunctionHandlerType to_int;
FunctionHandlerType spawnstruct;
FunctionHandlerType resettimeout;
FunctionHandlerType getdvarint;
FunctionHandlerType getdvarfloat;
FunctionHandlerType gettime;
FunctionHandlerType worldentnumber;
FunctionHandlerType getnorthyaw;
FunctionHandlerType tolower;
FunctionHandlerType issubstr;
FunctionHandlerType getsubstr;
FunctionHandlerType strtok;
FunctionHandlerType getarraykeys;

// Print channels, prints, asserts and debug drawing.
FunctionHandlerType createprintchannel;
FunctionHandlerType setprintchannel;
FunctionHandlerType print;
FunctionHandlerType println;
FunctionHandlerType print3d;
FunctionHandlerType line;
FunctionHandlerType assert_;
FunctionHandlerType assertex;
FunctionHandlerType assertmsg;

// Basic entity methods.
MethodHandlerType getorigin;
MethodHandlerType setcontents;
MethodHandlerType showtoplayer;
MethodHandlerType show;
MethodHandlerType hide;
MethodHandlerType solid;
MethodHandlerType notsolid;
MethodHandlerType delete_;
MethodHandlerType setmodel;
MethodHandlerType getentitynumber;

// Damage.
FunctionHandlerType radiusdamage;
MethodHandlerType radiusdamage_method;
FunctionHandlerType setplayerignoreradiusdamage;
MethodHandlerType sightconetrace;
MethodHandlerType damageconetrace;
MethodHandlerType setcandamage;

// Player view effects and scripted player damage.
MethodHandlerType shellshock;
MethodHandlerType stopshellshock;
MethodHandlerType setdepthoffield;
MethodHandlerType setviewmodeldepthoffield;
MethodHandlerType viewkick;
MethodHandlerType finishplayerdamage;

}  // namespace server::script::funcs
