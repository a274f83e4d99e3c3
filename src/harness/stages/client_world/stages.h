// The client world stages: `client-brush`, `client-garage`, `client-foliage`, `client-equipment`,
// `client-hardpoint`, `client-objective`, `client-heli` and `client-missile`. Each starts the real orvik
// under control, joins a listen-server match through the stock team and class menus, and checks one kind
// of world content (brush models, vehicles, foliage, equipment, hardpoints, objectives, the helicopter,
// grenades and launchers) through the client's state, its listen server and its pictures.
#pragma once

#include "harness/stages/client_world/client_brush.h"
#include "harness/stages/client_world/client_equipment.h"
#include "harness/stages/client_world/client_foliage.h"
#include "harness/stages/client_world/client_garage.h"
#include "harness/stages/client_world/client_hardpoint.h"
#include "harness/stages/client_world/client_heli.h"
#include "harness/stages/client_world/client_missile.h"
#include "harness/stages/client_world/client_objective.h"
