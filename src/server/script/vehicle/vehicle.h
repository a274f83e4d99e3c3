// The helicopter and vehicle methods: speeds and accelerations, the goal, yaw wishes, hover, the look-at
// entity, the turret's target and weapon, the team and the damage stage of an entity that carries a vehicle
// record, and its weapon fire. The registry names them; nothing else calls them.
#pragma once

#include "server/script/registry.h"

namespace server::script::vehicle {

MethodHandlerType freehelicopter;
MethodHandlerType setspeed;
MethodHandlerType getspeed;
MethodHandlerType getspeedmph;
MethodHandlerType resumespeed;
MethodHandlerType setyawspeed;
MethodHandlerType setmaxpitchroll;
MethodHandlerType setturningability;
MethodHandlerType setairresistance;
MethodHandlerType sethoverparams;
MethodHandlerType setneargoalnotifydist;
MethodHandlerType setvehgoalpos;
MethodHandlerType setgoalyaw;
MethodHandlerType cleargoalyaw;
MethodHandlerType settargetyaw;
MethodHandlerType cleartargetyaw;
MethodHandlerType setlookatent;
MethodHandlerType clearlookatent;
MethodHandlerType setvehweapon;
MethodHandlerType fireweapon;
MethodHandlerType setturrettargetvec;
MethodHandlerType setturrettargetent;
MethodHandlerType clearturrettarget;
MethodHandlerType setvehicleteam;
MethodHandlerType setdamagestage;

}  // namespace server::script::vehicle
