// The client match stages: `client-match`, `client-dedicated`, `client-sd-rounds`, `client-menu-match`,
// `client-models` and `client-flythrough`. Each starts the real orvik as a child program (under control
// where it plays), lets it play whole matches on its own listen server or on a real orvik-server, stand the
// model showcase or fly a map's tour per display mode, and judges the report, frame tables and pictures it
// leaves. The screenshot reader and the display listing the other client stages use are here too.
#pragma once

#include "harness/stages/client_match/client_dedicated.h"
#include "harness/stages/client_match/client_flythrough.h"
#include "harness/stages/client_match/client_match.h"
#include "harness/stages/client_match/client_menu_match.h"
#include "harness/stages/client_match/client_models.h"
#include "harness/stages/client_match/client_sd_rounds.h"
