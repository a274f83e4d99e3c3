/*
 * Raises the signals in a child process, as the second one must end it; exit codes 2 to 4 tell how
 * far a failed run got.
 */
#include "server/main/signals.h"

#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "testkit/child.h"

namespace server::main {
namespace {

TEST(Signals, TheFirstAsksToQuitTheSecondEnds) {
  const auto result = testkit::run_in_child([] {
    const int fd = install_signal_handlers();
    if (fd < 0) return 2;
    std::raise(SIGPIPE);  // ignored
    std::raise(SIGTERM);
    char byte = 0;
    // raise returns after the handler has run, so the byte is already in the pipe and this
    // non-blocking read finds it.
    if (::read(fd, &byte, 1) != 1) return 3;
    std::raise(SIGINT);
    return 4;
  });
  EXPECT_EQ(result.signal, SIGINT) << result.exit_code << result.err;
}

}  // namespace
}  // namespace server::main
