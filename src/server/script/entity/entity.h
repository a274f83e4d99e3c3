// The entity builtins of movers, links, attachments and model parts, tag and placement queries, and the
// animation deltas. The registry names them; nothing else calls them.
#pragma once

#include <cstdint>

#include "server/script/args.h"
#include "server/script/registry.h"

namespace server::script::entity {

// The self check of the mover commands and of physicslaunch: a live script brush model, model, origin or
// light.
Param<std::uint16_t> mover_self(const Server& server, std::uint16_t self, std::uint8_t kind);

// Movers.
MethodHandlerType moveto;
MethodHandlerType movex;
MethodHandlerType movey;
MethodHandlerType movez;
MethodHandlerType movegravity;
MethodHandlerType rotateto;
MethodHandlerType rotatepitch;
MethodHandlerType rotateyaw;
MethodHandlerType rotateroll;
MethodHandlerType rotatevelocity;
MethodHandlerType vibrate;
MethodHandlerType devaddpitch;
MethodHandlerType devaddyaw;
MethodHandlerType devaddroll;

// Links.
MethodHandlerType linkto;
MethodHandlerType unlink;
MethodHandlerType enablelinkto;

// Attachments and model parts.
MethodHandlerType attach;
MethodHandlerType detach;
MethodHandlerType detachall;
MethodHandlerType getattachsize;
MethodHandlerType getattachmodelname;
MethodHandlerType getattachtagname;
MethodHandlerType getattachignorecollision;
MethodHandlerType hidepart;
MethodHandlerType showpart;
MethodHandlerType showallparts;
FunctionHandlerType getnumparts;
FunctionHandlerType getpartname;

// Tag, touch and placement queries.
MethodHandlerType gettagorigin;
MethodHandlerType gettagangles;
MethodHandlerType istouching;
MethodHandlerType localtoworldcoords;
MethodHandlerType physicslaunch;
MethodHandlerType placespawnpoint;
MethodHandlerType getnormalhealth;
MethodHandlerType setnormalhealth;
FunctionHandlerType getentbynum;
FunctionHandlerType getbrushmodelcenter;
FunctionHandlerType combineangles;

// Triggers: a scripted use, and the use triggers' hints, teams, look-at and claims.
MethodHandlerType useby;
MethodHandlerType sethintstring;
MethodHandlerType setcursorhint;
MethodHandlerType usetriggerrequirelookat;
MethodHandlerType setteamfortrigger;
MethodHandlerType clientclaimtrigger;
MethodHandlerType clientreleasetrigger;
MethodHandlerType releaseclaimedtrigger;

// Turret arcs, aim assist and the laser.
MethodHandlerType setleftarc;
MethodHandlerType setrightarc;
MethodHandlerType settoparc;
MethodHandlerType setbottomarc;
MethodHandlerType enableaimassist;
MethodHandlerType disableaimassist;
MethodHandlerType laseron;
MethodHandlerType laseroff;

// Player corpses.
MethodHandlerType cloneplayer;
MethodHandlerType getcorpseanim;
MethodHandlerType startragdoll;
MethodHandlerType isragdoll;

// Animation deltas.
FunctionHandlerType getmovedelta;
FunctionHandlerType getangledelta;

}  // namespace server::script::entity
