// The stages that check the driver itself rather than the game: each ends its stage child the way a broken
// stage would, so that the watchdog's handling of it can be seen end to end.
#pragma once

#include "harness/stage/stage.h"

namespace harness::selftest {

// Ends the child on an access violation: a store through a null pointer.
util::Result<StageReport> crash(const StageCtx& ctx);
// Never returns; the watchdog kills the child at the row's 3 s time-out.
util::Result<StageReport> hang(const StageCtx& ctx);
// Passes after a warning no allow-list row explains, which the log check turns into a failure.
util::Result<StageReport> warn(const StageCtx& ctx);
// Ends the child on an internal failure, which the child's terminate handler turns into exit code 101.
util::Result<StageReport> panic(const StageCtx& ctx);

}  // namespace harness::selftest
