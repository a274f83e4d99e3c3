#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "harness/crash/crash.h"
#include "harness/crash/detail/address.h"
#include "harness/crash/detail/message.h"

namespace harness::crash {
namespace {

constexpr std::array kSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
constexpr int kAckWaitMs = 5000;

// Everything the handler touches is set up before it can run: no allocation, no lock in the handler.
std::atomic<int> connection{-1};
std::array<struct sigaction, kSignals.size()> previous{};
alignas(16) std::array<unsigned char, 64 * 1024> alternate_stack;
bool attached = false;

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

void on_fault(int signal, siginfo_t* info, void* raw_context) {
  const int fd = connection.exchange(-1);
  if (fd >= 0) {
    detail::CrashMessage message{};
    message.magic = detail::kMagic;
    message.pid = static_cast<std::uint32_t>(::getpid());
    message.tid = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    message.signal = signal;
    message.code = info->si_code;
    message.address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const auto* context = static_cast<const ucontext_t*>(raw_context);
    std::memcpy(message.registers, context->uc_mcontext.gregs, sizeof message.registers);
    if (::send(fd, &message, sizeof message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof message)) {
      pollfd answer{fd, POLLIN, 0};
      if (::poll(&answer, 1, kAckWaitMs) > 0) {
        char ack;
        (void)::recv(fd, &ack, 1, 0);
      }
    }
  }
  // SA_RESETHAND put the default action back; the signal, held while the handler runs, ends the process
  // as soon as it returns, whether the fault would come again or the signal was sent once.
  ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), signal);
}

}  // namespace

std::expected<platform::Fd, std::string> connect(const std::string& socket_path) {
  auto address = detail::socket_address(socket_path);
  if (!address) return std::unexpected(std::move(address.error()));
  platform::Fd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(system_text(errno));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), sizeof address->address) != 0) {
    return std::unexpected(system_text(errno));
  }
  return fd;
}

std::expected<void, std::string> attach_handler(platform::Fd link) {
  if (attached) return std::unexpected(std::string("a crash handler is attached already"));
  stack_t stack{};
  stack.ss_sp = alternate_stack.data();
  stack.ss_size = alternate_stack.size();
  // A stack overflow leaves no stack to run the handler on: it gets one of its own.
  if (::sigaltstack(&stack, nullptr) != 0) return std::unexpected(system_text(errno));
  struct sigaction action{};
  action.sa_sigaction = on_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (::sigaction(kSignals[i], &action, &previous[i]) != 0) {
      const int error = errno;
      for (std::size_t j = 0; j < i; ++j) ::sigaction(kSignals[j], &previous[j], nullptr);
      return std::unexpected(system_text(error));
    }
  }
  connection.store(link.release());
  attached = true;
  return {};
}

void detach_handler() {
  if (!attached) return;
  for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
  if (const int fd = connection.exchange(-1); fd >= 0) ::close(fd);
  attached = false;
}

}  // namespace harness::crash
