/*
 * Wraps the raw calls in loops that finish the whole transfer or return errno as a value. The
 * writers cut what was sent off the front of the view, so what remains is both the progress and
 * the loop condition. The sink decides how SIGPIPE is kept away: a flag on each send for sockets,
 * a blocked signal around the write for pipes. The timed write does not wait in send; it waits in
 * poll and asks its clock between polls.
 */
#include "platform/descriptor.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <limits>

namespace platform {
namespace {

std::unexpected<std::error_code> fail(int err) { return std::unexpected(std::error_code(err, std::system_category())); }

// A stalled write waits in slices this long and asks the clock again, so that the clock it was given, not
// the system's, decides when the time is up.
constexpr auto kPollSlice = std::chrono::milliseconds(20);

// After an error the bytes already sent stay sent and their count is not reported, so a caller
// cannot resume from where it stopped.
std::expected<void, std::error_code> write_plain(int fd, std::string_view bytes, Sink sink) {
  while (!bytes.empty()) {
    // write has no per-call flag against SIGPIPE as send has, which is why pipes come here through
    // write_to_pipe.
    const ssize_t n = sink == Sink::Socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                           : ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Holds SIGPIPE back for the write; a SIGPIPE the write raised is taken, one that was pending before is
// left for its owner.
std::expected<void, std::error_code> write_to_pipe(int fd, std::string_view bytes) {
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  // Must be read before the write: pending SIGPIPEs do not queue, so afterwards an older one and
  // the write's own look the same.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  sigset_t old_mask;
  // Blocks the signal in this thread only. A SIGPIPE from write goes to the writing thread, so it
  // stays pending here until it is taken.
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
  auto result = write_plain(fd, bytes, Sink::Pipe);
  // The signal is taken before the old mask returns, since unblocking would deliver it. The zero
  // time-out keeps this from waiting when none is pending, and EINTR from another signal's handler
  // just tries again.
  if (!result && result.error().value() == EPIPE && !was_pending) {
    const timespec no_wait{};
    while (sigtimedwait(&pipe_set, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return result;
}

}  // namespace

void Fd::reset(int fd) noexcept {
  // Resetting to the descriptor already held keeps it open; closing it would leave the owner with
  // a dead number.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

Sink sink_of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Sink::File;
  if (S_ISSOCK(info.st_mode)) return Sink::Socket;
  if (S_ISFIFO(info.st_mode)) return Sink::Pipe;
  return Sink::File;
}

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes, Sink sink) {
  return sink == Sink::Pipe ? write_to_pipe(fd, bytes) : write_plain(fd, bytes, sink);
}

std::expected<void, std::error_code> write_all_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // Subtracting on the right avoids a sum that could wrap: offset 2^64-2 with 4 bytes would add
    // up to 2 and seem to fit. Offset plus remaining size stays the same on each pass, so a write
    // that passes once is not refused halfway.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - bytes.size()) return fail(EFBIG);
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

std::expected<std::size_t, std::error_code> read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Only the next position has to fit in off_t, not the end of the buffer, because the file may
    // end first.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - done) return fail(EINVAL);
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // The count asked for is above zero, so 0 means the end of the file. With 4 bytes left and
    // room for 8, the first pread gives 4, the next 0, and the result is 4.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::expected<void, std::error_code> write_all_within(int fd, std::string_view bytes, const Clock& clock,
                                                      std::chrono::nanoseconds timeout) {
  // Fixed once, so partial progress does not extend the time.
  const auto deadline = clock.now() + timeout;
  while (!bytes.empty()) {
    // MSG_DONTWAIT makes this one call non-blocking even on a blocking socket, without changing
    // the descriptor's flags for its other users.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(errno);
    // The clock is asked only when the socket has no room, so bytes that fit at once go out even
    // with a zero time-out.
    const auto left = deadline - clock.now();
    if (left <= std::chrono::nanoseconds::zero()) return fail(ETIMEDOUT);
    // Rounded up because poll counts whole milliseconds: 0.3 ms left becomes 1, where cutting it
    // to 0 would spin until the deadline. With 50 ms left the slice of 20 wins.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::min<std::chrono::nanoseconds>(left, kPollSlice));
    pollfd ready{fd, POLLOUT, 0};
    // A poll that fails leaves the next send to say why.
    (void)::poll(&ready, 1, static_cast<int>(wait.count()));
  }
  return {};
}

}  // namespace platform
