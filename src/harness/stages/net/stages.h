// The network protocol stages: `net-loopback` (the protocol layer alone, a synthetic server and clients),
// `net-match`, `net-mantle`, `net-objective`, `net-mover`, `net-turret`, `net-hardening`, `net-rcon`,
// `net-master` and `net-info`. Each runs a game server (or a master list) on a thread of the driver's own
// process, made from the install, and talks to it over real UDP on loopback with test clients of its own,
// each on a thread and socket of its own; the verdict comes from what those clients saw and what the server
// recorded. The test client and the server set-up the gameplay stages share are here too (net_play.h).
#pragma once

#include "harness/stages/net/net_hardening.h"
#include "harness/stages/net/net_info.h"
#include "harness/stages/net/net_loopback.h"
#include "harness/stages/net/net_mantle.h"
#include "harness/stages/net/net_master.h"
#include "harness/stages/net/net_match.h"
#include "harness/stages/net/net_mover.h"
#include "harness/stages/net/net_objective.h"
#include "harness/stages/net/net_rcon.h"
#include "harness/stages/net/net_turret.h"
