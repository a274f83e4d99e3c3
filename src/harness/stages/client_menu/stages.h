// The client menu stages: `client-frontend`, `client-ui`, `client-commands`, `client-host-console`,
// `client-custom-class`, `client-ingame-menu`, `client-leave`, `client-error`, `client-load`,
// `client-clear`, `client-smoke` and `control-channel`. Each starts the real orvik (under control but for
// the menu tour) and walks the front-end and in-game menus, the console and its commands, the ways out of a
// match and the error paths as a player would, judged from the client's state, its files and pictures.
#pragma once

#include "harness/stages/client_menu/client_clear.h"
#include "harness/stages/client_menu/client_commands.h"
#include "harness/stages/client_menu/client_custom_class.h"
#include "harness/stages/client_menu/client_error.h"
#include "harness/stages/client_menu/client_frontend_run.h"
#include "harness/stages/client_menu/client_host_console.h"
#include "harness/stages/client_menu/client_ingame_menu.h"
#include "harness/stages/client_menu/client_leave.h"
#include "harness/stages/client_menu/client_load.h"
#include "harness/stages/client_menu/client_smoke.h"
#include "harness/stages/client_menu/client_ui.h"
#include "harness/stages/client_menu/control_channel.h"
