/*
 * Runs a thread that writes a minidump for a child process that has crashed. start_server binds
 * the socket and starts the thread, whose loop polls a wake descriptor, the listener and the open
 * connections. A valid message leads to serve_dump, which reads the child's maps and stack while
 * the child waits, writes the file, and returns so that the loop can answer with one byte. The
 * owner's calls and the thread share the expected pid and the output folder under one lock, and
 * expect_child has to run before a request from that child is accepted. stop wakes and joins the
 * thread before it removes the socket file.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "harness/crash/crash.h"
#include "harness/crash/detail/address.h"
#include "harness/crash/detail/message.h"
#include "harness/crash/minidump.h"
#include "logging/log.h"
#include "platform/whole_file.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace harness {
namespace {

constexpr std::string_view kTarget = "harness::watchdog";
// A run has one child at a time; a few more connections are strays, refused when they ask.
constexpr std::size_t kMaxConnections = 16;
constexpr std::size_t kMaxMapsBytes = 4u << 20;

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

// peer is the process id that the kernel reports for the socket, not one that the message claims,
// so serve_dump can hold the message against it.
struct Connection {
  platform::Fd fd;
  pid_t peer = 0;
};

// The handler copies gregs whole, so the REG_ constants index the message's array directly. Fields
// not set here, such as ds, es, ss and the floating-point state, stay zero.
minidump::ContextAmd64 context_of(const crash::detail::CrashMessage& message) {
  const auto reg = [&](int index) { return static_cast<std::uint64_t>(message.registers[index]); };
  minidump::ContextAmd64 context{};
  context.context_flags = minidump::kContextAmd64Full;
  context.rax = reg(REG_RAX);
  context.rcx = reg(REG_RCX);
  context.rdx = reg(REG_RDX);
  context.rbx = reg(REG_RBX);
  context.rsp = reg(REG_RSP);
  context.rbp = reg(REG_RBP);
  context.rsi = reg(REG_RSI);
  context.rdi = reg(REG_RDI);
  context.r8 = reg(REG_R8);
  context.r9 = reg(REG_R9);
  context.r10 = reg(REG_R10);
  context.r11 = reg(REG_R11);
  context.r12 = reg(REG_R12);
  context.r13 = reg(REG_R13);
  context.r14 = reg(REG_R14);
  context.r15 = reg(REG_R15);
  context.rip = reg(REG_RIP);
  context.eflags = static_cast<std::uint32_t>(reg(REG_EFL));
  // REG_CSGSFS holds cs, gs and fs in its low three 16-bit words.
  context.cs = static_cast<std::uint16_t>(reg(REG_CSGSFS));
  context.gs = static_cast<std::uint16_t>(reg(REG_CSGSFS) >> 16);
  context.fs = static_cast<std::uint16_t>(reg(REG_CSGSFS) >> 32);
  return context;
}

// Everything the dump holds, read from the live (waiting) child.
minidump::Crash crash_of(const crash::detail::CrashMessage& message) {
  minidump::Crash crash;
  crash.thread_id = message.tid;
  crash.exception_code = platform::ExitStatus{.code = -1, .signal = message.signal}.code_word();
  crash.fault_address = message.address;
  // The page-fault error code's bit 1 tells a write from a read.
  crash.is_write = (message.registers[REG_ERR] & 2) != 0;
  crash.context = context_of(message);
  // The dump's system record describes the machine the child crashed on.
  crash.processor_count = static_cast<std::uint32_t>(std::max(1u, platform::machine_processors()));
  crash.time_date_stamp = static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  const auto maps_bytes = platform::read_whole_file(fmt::format("/proc/{}/maps", message.pid), kMaxMapsBytes);
  // Without the maps there are neither modules nor a stack, but the registers and the exception
  // still make a dump that read accepts.
  if (!maps_bytes) return crash;
  const std::string_view maps(reinterpret_cast<const char*>(maps_bytes->data()), maps_bytes->size());
  crash.modules = minidump::modules_from_maps(maps);
  const std::uint64_t rsp = crash.context.rsp;
  // The stack pointer may lie in no mapped range, for instance after an overflow; the dump then
  // has an empty stack.
  if (const auto range = minidump::range_holding(maps, rsp)) {
    // The stack grows downwards, so the frames in use lie from rsp up to the end of its range.
    // With rsp 0x100 below that end, 256 bytes are read; with more than 64 KiB above it, only the
    // first 64 KiB are.
    const std::uint64_t length = std::min<std::uint64_t>(minidump::kStackBytes, range->second - rsp);
    crash.stack.resize(length);
    const iovec local{crash.stack.data(), crash.stack.size()};
    const iovec remote{reinterpret_cast<void*>(rsp), crash.stack.size()};
    // Copies straight out of the child's memory, which works only as long as the child exists, so
    // the answer must not be sent before this is done.
    const ssize_t got = ::process_vm_readv(static_cast<pid_t>(message.pid), &local, 1, &remote, 1, 0);
    // The call may copy less than was asked for, or fail with -1; the string is cut to what
    // arrived so that no zero filler passes for stack content.
    crash.stack.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    crash.stack_start = rsp;
  }
  return crash;
}

// Failures are logged and not returned: the caller answers the peer in any case.
void serve_dump(CrashServer::Shared& shared, const Connection& connection, const crash::detail::CrashMessage& message) {
  {
    // Held for the check alone. Reading the child and writing the file take longer, and
    // create_dump_file takes the same lock itself.
    const std::lock_guard hold(shared.lock);
    // Only the running child may have a dump, and only of itself.
    const bool is_child = shared.child && *shared.child == connection.peer && message.pid == static_cast<std::uint32_t>(connection.peer);
    if (!is_child) {
      logging::error(kTarget, fmt::format("minidump refused: process {}", connection.peer));
      return;
    }
  }
  const std::string bytes = minidump::write(crash_of(message));
  auto file = crash::create_dump_file(shared);
  if (!file) {
    crash::dump_written(std::unexpected(file.error().message()));
    return;
  }
  const auto written = platform::write_all(file->get(), bytes, platform::Sink::File);
  crash::dump_written(written ? std::expected<void, std::string>() : std::unexpected(written.error().message()));
}

// Both descriptors are borrowed: the thread's closure owns the listener, and the CrashServer holds
// wake until after the join.
void serve(std::stop_token stop, int listener, int wake, std::shared_ptr<CrashServer::Shared> shared) {
  std::vector<Connection> connections;
  while (!stop.stop_requested()) {
    // Rebuilt on each pass, since connections come and go. Slot 0 is wake, slot 1 the listener,
    // and connection i sits at slot i + 2.
    std::vector<pollfd> fds = {{wake, POLLIN, 0}, {listener, POLLIN, 0}};
    for (const Connection& c : connections) fds.push_back({c.fd.get(), POLLIN, 0});
    // There is no timeout, so a stop request alone would go unnoticed here; the write to wake is
    // what ends the wait.
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      logging::error(kTarget, fmt::format("minidump server stopped: {}", system_text(errno)));
      return;
    }
    if (fds[0].revents != 0) return;
    // Connections first: a closed one leaves room for the next.
    for (std::size_t i = connections.size(); i-- > 0;) {
      // Counting down keeps i + 2 matched to its connection: erasing one shifts only those after
      // it, which have been handled already.
      if (fds[i + 2].revents == 0) continue;
      crash::detail::CrashMessage message{};
      // MSG_TRUNC makes recv return the packet's full length even if it exceeds the buffer, so an
      // overlong packet fails the size test below and does not pass as a valid prefix.
      const ssize_t got = ::recv(connections[i].fd.get(), &message, sizeof message, MSG_DONTWAIT | MSG_TRUNC);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // Zero means that the peer has closed its end, which is how a child that exits without
      // crashing leaves the list.
      if (got <= 0) {
        connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      // Either branch is followed by the answer, as the crashed process waits up to 5 seconds for
      // it before its signal ends it.
      if (static_cast<std::size_t>(got) == sizeof message && message.magic == crash::detail::kMagic) {
        serve_dump(*shared, connections[i], message);
      } else {
        logging::error(kTarget, fmt::format("minidump refused: process {}", connections[i].peer),
                       {{"reason", "malformed request"}});
      }
      ::send(connections[i].fd.get(), &crash::detail::kAck, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (fds[1].revents != 0) {
      platform::Fd accepted(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
      if (!accepted) continue;
      ucred peer{};
      socklen_t size = sizeof peer;
      // Tested after the accept on purpose: a connection left in the queue would keep the listener
      // readable and the loop spinning.
      if (connections.size() >= kMaxConnections ||
          ::getsockopt(accepted.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        continue;
      }
      connections.push_back({std::move(accepted), peer.pid});
    }
  }
}

}  // namespace

// The thread is already running when it is handed over here.
CrashServer::CrashServer(std::string socket_path, std::shared_ptr<Shared> shared, platform::Fd wake, platform::Thread thread)
    : socket_path_(std::move(socket_path)), shared_(std::move(shared)), wake_(std::move(wake)), thread_(std::move(thread)) {}

// stop does nothing the second time, so an earlier stop_server call is fine.
CrashServer::~CrashServer() { stop(); }

// Both values change under one lock, so the thread cannot pair the new pid with the old folder
// while it holds the lock.
void CrashServer::expect_child(std::filesystem::path stage_dir, pid_t pid) {
  const std::lock_guard hold(shared_->lock);
  shared_->stage_dir = std::move(stage_dir);
  shared_->child = pid;
}

// To be called once the child is gone: the system may give its pid to another process, which would
// then pass the check in serve_dump.
void CrashServer::clear_child() {
  const std::lock_guard hold(shared_->lock);
  shared_->child.reset();
}

void CrashServer::stop() {
  if (stopped_) return;
  stopped_ = true;
  // An eventfd takes writes of exactly 8 bytes. serve does not read the counter back, so wake
  // stays readable however late the thread gets to its poll.
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
  thread_.request_stop();
  // The join comes before the unlink and before the members go away, as the thread uses wake by
  // its bare number.
  if (auto joined = thread_.join(); !joined) {
    logging::error(kTarget, fmt::format("the minidump server's thread panicked: {}", joined.error()));
  }
  if (::unlink(socket_path_.c_str()) != 0) {
    logging::debug(kTarget, fmt::format("removing dump socket: {}", system_text(errno)), {{"path", socket_path_}});
  }
}

namespace crash {

std::expected<std::unique_ptr<CrashServer>, std::string> start_server(const std::filesystem::path& folder) {
  // The pid in the name keeps servers of different processes in one folder apart. A file left
  // under the same name is removed below, since bind fails on a path that exists.
  const std::string path = (folder / fmt::format("dump-{}.sock", ::getpid())).string();
  auto address = detail::socket_address(path);
  if (!address) return std::unexpected(std::move(address.error()));
  platform::Fd listener(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!listener) return std::unexpected(system_text(errno));
  ::unlink(path.c_str());
  // Connecting takes write permission on the socket file: only this user may ask for a dump, whatever the
  // folder allows.
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address->address), sizeof address->address) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(listener.get(), 8) != 0) {
    // Saved first because the unlink may overwrite errno.
    const int error = errno;
    ::unlink(path.c_str());
    return std::unexpected(system_text(error));
  }
  platform::Fd wake(::eventfd(0, EFD_CLOEXEC));
  if (!wake) return std::unexpected(system_text(errno));
  auto shared = std::make_shared<CrashServer::Shared>();
  // Dumps go to this folder until expect_child names another, though none is accepted before that
  // call.
  shared->stage_dir = folder;
  try {
    // The closure takes over the listener and its own reference to shared, so both last as long as
    // the thread needs them. A thread that cannot be started is reported as std::system_error,
    // turned into an error value below.
    platform::Thread thread("minidump-server", [listener = std::make_shared<platform::Fd>(std::move(listener)),
                                                wake = wake.get(), shared](std::stop_token stop) {
      serve(stop, listener->get(), wake, shared);
    });
    return std::make_unique<CrashServer>(path, std::move(shared), std::move(wake), std::move(thread));
  } catch (const std::system_error& error) {
    ::unlink(path.c_str());
    return std::unexpected(std::string(error.what()));
  }
}

void stop_server(CrashServer& server) { server.stop(); }

std::expected<platform::Fd, std::error_code> create_dump_file(CrashServer::Shared& shared) {
  std::filesystem::path file;
  {
    const std::lock_guard hold(shared.lock);
    // Only the path is built under the lock; the file is opened after it is released.
    file = shared.stage_dir / kDumpFile;
  }
  // O_TRUNC lets a later dump in the same folder replace the earlier one, with no stale bytes left
  // behind a shorter one.
  platform::Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return std::unexpected(std::error_code(errno, std::system_category()));
  return fd;
}

void dump_written(const std::expected<void, std::string>& written) {
  if (!written) logging::error(kTarget, fmt::format("minidump failed: {}", written.error()));
}

}  // namespace crash
}  // namespace harness
