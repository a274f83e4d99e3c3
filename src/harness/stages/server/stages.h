// The server stages: `asset-load`, which decodes every multiplayer zone of the install and scans its file
// system inside the driver; `script-pool`, a headless server of the driver's own process whose script
// objects are counted after every level; and `server-control`, the real orvik-server started headless and
// reached through its control listener like any automation client. The console-script stages (the
// `headless-…` rows) are the table's own scripts, run by the script runner against an in-process server.
#pragma once

#include "harness/stages/server/asset_load.h"
#include "harness/stages/server/script_pool.h"
#include "harness/stages/server/server_control.h"
