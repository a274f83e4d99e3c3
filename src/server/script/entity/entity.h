// The entity builtins of movers, links, attachments and model parts, tag and placement queries, and the
// animation deltas. The registry names them; nothing else calls them.
#pragma once

#include "server/script/registry.h"

namespace server::script::entity {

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

// Animation deltas.
FunctionHandlerType getmovedelta;
FunctionHandlerType getangledelta;

}  // namespace server::script::entity
