// The client HUD stages: `client-hud`, `client-gfx` and `client-session`. Each starts the real orvik under
// control with its own listen server and bots, plays through the player's own menus, keys, mouse and
// console, and checks what the HUD, the graphics settings and the session flow show: the state document's
// facts, the listen server's records and the screenshots, step by step (`control::check_step`).
#pragma once

#include "harness/stages/client_hud/client_gfx_stage.h"
#include "harness/stages/client_hud/client_hud_stage.h"
#include "harness/stages/client_hud/client_session_stage.h"
