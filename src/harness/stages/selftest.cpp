#include "harness/stages/selftest.h"

#include <chrono>
#include <thread>

#include "logging/log.h"
#include "util/check.h"

namespace harness::selftest {
namespace {

// The store goes through a pointer the compiler must read again, so that no optimisation level can prove
// it null and put a trap instruction in its place; the sanitizers are kept out so that the fault reaches
// the crash handler as a fault.
__attribute__((noinline, no_sanitize("undefined", "address"))) void store_through_null() {
  int* volatile target = nullptr;
  *target = 1;
}

}  // namespace

util::Result<StageReport> crash(const StageCtx&) {
  store_through_null();
  return StageReport::failed("selftest-crash", "the store through a null pointer did not fault");
}

util::Result<StageReport> hang(const StageCtx&) {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

util::Result<StageReport> warn(const StageCtx&) {
  logging::warn("harness::child", "selftest-warn logs a warning that no allow-list row explains");
  return StageReport::make("selftest-warn", Status::Passed);
}

util::Result<StageReport> panic(const StageCtx&) { util::panic("selftest-panic fails on purpose"); }

}  // namespace harness::selftest
