#include "harness/stages/selftest/selftest.h"

#include <chrono>
#include <thread>

#include "logging/log.h"
#include "util/check.h"

namespace harness::selftest {
namespace {

// The byte 1 goes to address 0 through a pointer the compiler must read again, so that no optimisation
// level can prove it null and put a trap instruction in its place, and as a volatile store, which an
// optimising GCC would otherwise drop; the sanitizers are kept out so that the fault reaches the crash
// handler as a fault.
__attribute__((noinline, no_sanitize("undefined", "address"))) void store_through_null() {
  volatile unsigned char* volatile target = nullptr;
  *target = 1;
}

}  // namespace

util::Result<StageReport> crash(const StageCtx&) {
  store_through_null();
  util::panic("internal error: entered unreachable code: the write above faults");
}

util::Result<StageReport> hang(const StageCtx&) {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

util::Result<StageReport> warn(const StageCtx&) {
  // Built only when the live filter lets warnings through; with warnings filtered out the stage just passes.
  logging::warn("harness::stages::selftest", "selftest injected an unexpected warning");
  return StageReport::make("selftest-warn", Status::Passed);
}

util::Result<StageReport> panic(const StageCtx&) { util::panic("selftest panic"); }

}  // namespace harness::selftest
