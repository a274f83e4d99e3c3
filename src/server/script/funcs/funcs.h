// The core builtin handlers: the shared no-op and zero handlers, math, random and vector functions, type
// tests, strings, dvars and time, print channels, prints, asserts and debug drawing, basic entity methods,
// damage, player view effects and scripted player damage, and the line and box traces. The registry names
// them; nothing else calls them.
#pragma once

#include <array>
#include <cstdint>

#include "server/script/args.h"
#include "server/script/registry.h"

namespace server {
struct Server;
}  // namespace server

namespace server::script {

// The three line traces' arguments: start, end, the hit-characters flag (0 narrows the mask so that
// player bodies are passed) and an optional live entity that the trace skips.
struct TraceArgs {
  std::array<float, 3> start{};
  std::array<float, 3> end{};
  std::uint16_t ignored = 0;
  std::uint32_t mask = 0;
};
Param<TraceArgs> trace_args(const BuiltinCall& call, std::uint32_t mask);
// Where a box swept from argument 0 to argument 1 stops; "no map is loaded" without a collision world.
Param<std::array<float, 3>> physics_trace(const Server& server, const BuiltinCall& call, const std::array<float, 3>& mins,
                                          const std::array<float, 3>& maxs);

}  // namespace server::script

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

// Traces.
FunctionHandlerType bullettrace;
FunctionHandlerType bullettracepassed;
FunctionHandlerType sighttracepassed;
FunctionHandlerType physicstrace;
FunctionHandlerType playerphysicstrace;

}  // namespace server::script::funcs
