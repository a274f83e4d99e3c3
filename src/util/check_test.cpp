/*
 * Installs a recording hook, panics and checks that the hook received the message.
 */
#include "util/check.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(Panic, HookSeesTheReportBeforeUnwinding) {
  // Static because only a lambda without captures converts to the plain function pointer a hook
  // is.
  static std::string seen;
  auto previous = set_panic_hook([](std::string_view report) { seen = report; });
  EXPECT_THROW(panic("invariant gone"), InternalFailure);
  set_panic_hook(previous);
  EXPECT_NE(seen.find("invariant gone"), std::string::npos);
}

}  // namespace
}  // namespace util
