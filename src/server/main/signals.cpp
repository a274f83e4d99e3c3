#include "server/main/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace server::main {
namespace {

std::atomic<int> g_wake_fd{-1};
int g_watch_fd = -1;
std::atomic<int> g_signals_seen{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");

extern "C" void on_stop_signal(int number) {
  const int saved_errno = errno;
  if (g_signals_seen.fetch_add(1) > 0) {
    // Blocked while the handler runs, so the default action comes as it returns.
    std::signal(number, SIG_DFL);
    std::raise(number);
  } else {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_wake_fd.load(), &byte, 1);
  }
  errno = saved_errno;
}

}  // namespace

int install_signal_handlers() {
  std::signal(SIGPIPE, SIG_IGN);
  if (g_watch_fd >= 0) return g_watch_fd;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  // The write end stays open for the life of the process.
  g_wake_fd.store(fds[1]);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  g_watch_fd = fds[0];
  return g_watch_fd;
}

}  // namespace server::main
