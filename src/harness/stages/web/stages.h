// The browser stages: `web-client`, `web-join`, `web-download` and `web-match`. Each runs the client's
// browser build in a headless Chromium, served by a local web server; the joining stages put a game server
// with a WebTransport endpoint in the driver's own process (`web-match` the real orvik-server), and each is
// judged from the page's own report and the server's records. Without a browser or the build they read
// Skipped.
#pragma once

#include "harness/stages/web/web_client.h"
#include "harness/stages/web/web_join.h"
#include "harness/stages/web/web_match.h"
