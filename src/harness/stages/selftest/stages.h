// The self-test stages: the driver's own (`selftest-crash`, `selftest-hang`, `selftest-warn`,
// `selftest-panic`), which end the stage child the way a broken stage would so that the watchdog's handling
// of it shows end to end, and the client's headless self-tests (`audio`, `client-fx`, `client-input`,
// `client-viewmodel`), each the real orvik run as a plain child process with no window and no control
// channel, judged from what it prints and the report it leaves.
#pragma once

#include "harness/stages/selftest/client_input.h"
#include "harness/stages/selftest/client_selftest.h"
#include "harness/stages/selftest/client_viewmodel.h"
#include "harness/stages/selftest/selftest.h"
