/*
 * Turns a broken invariant into a report that the installed hook sees first and the thrown
 * InternalFailure then carries.
 */
#include "util/check.h"

#include <atomic>

#include <fmt/format.h>

namespace util {
namespace {
std::atomic<PanicHook> g_hook{nullptr};
}

PanicHook set_panic_hook(PanicHook hook) { return g_hook.exchange(hook); }

void panic(std::string_view message, std::source_location where) {
  std::string report = fmt::format("{}:{}: {}", where.file_name(), where.line(), message);
  // Loaded once, so a concurrent swap cannot change the pointer between test and call.
  if (PanicHook hook = g_hook.load()) hook(report);
  throw InternalFailure(report);
}

}  // namespace util
