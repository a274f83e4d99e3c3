// Internal invariants. A broken invariant is a bug, not bad input: it unwinds the thread with an
// InternalFailure, which the thread's owner reports when it joins (see platform/thread.h). Outside data never
// reaches these checks; it is refused with an error value first.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace util {

class InternalFailure : public std::logic_error {
 public:
  explicit InternalFailure(const std::string& report) : std::logic_error(report) {}
};

// Called with the failure report (source location and message) before the unwinding starts; logging
// installs one that writes the report as an ERROR event.
using PanicHook = void (*)(std::string_view report);
PanicHook set_panic_hook(PanicHook hook);

[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace util

#define ORVIK_CHECK(cond, message)                 \
  do {                                             \
    if (!(cond)) [[unlikely]] ::util::panic(message); \
  } while (false)
