// The network gameplay stages: `net-items`, `net-triggers`, `net-vote`, `net-ui`, `net-killcam`,
// `net-perks`, `net-antilag` and `script-builtins`. Like the network protocol stages below them, each runs
// the real game server on a thread of the driver's own process with bots and real UDP test clients, and
// plays one part of the game's rules through it (items, triggers, votes, script menus, the kill-cam, perks,
// lag compensation, script builtins), judged from the clients' snapshots and the server's own records.
#pragma once

#include "harness/stages/net_play/net_antilag.h"
#include "harness/stages/net_play/net_items.h"
#include "harness/stages/net_play/net_killcam.h"
#include "harness/stages/net_play/net_perks.h"
#include "harness/stages/net_play/net_triggers.h"
#include "harness/stages/net_play/net_ui.h"
#include "harness/stages/net_play/net_vote.h"
#include "harness/stages/net_play/script_builtins.h"
