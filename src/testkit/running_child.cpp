/*
 * Drives a child process through its pipes from a single thread. The waiting methods loop over
 * pump(), which polls both output pipes and the exit together, appends what came to the stream
 * buffers and records the exit through reap(). Reading both pipes during any wait keeps the child
 * from blocking on a full one while the test watches the other.
 */
#include "testkit/running_child.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "util/check.h"

namespace testkit {
namespace {

// Rounded up, so that 0.4 ms left waits 1 ms instead of spinning on 0. A passed deadline gives 0,
// since poll takes a negative time as endless; the 60 s cap is harmless because callers loop.
int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 60000));
}

platform::ChildProcess started(const ChildStart& start) {
  auto child = platform::ChildProcess::start({.program = start.program, .args = start.args, .folder = start.folder,
                                              .env = start.env, .in = start.in, .pipe_output = true});
  ORVIK_CHECK(child.has_value(), "cannot start " + start.program.string() + ": " + child.error().message());
  return std::move(*child);
}

}  // namespace

RunningChild::RunningChild(const ChildStart& start) : process_(started(start)) {
  in_ = process_.take_stdin();
  out_.fd = process_.take_stdout();
  err_.fd = process_.take_stderr();
}

// The process object kills the child's group and reaps it.
RunningChild::~RunningChild() = default;

bool RunningChild::write(std::string_view bytes) {
  if (!in_) return false;
  return platform::write_all(in_.get(), bytes, platform::Sink::Pipe).has_value();
}

// Once the exit is recorded the child has been reaped and its pid may belong to another process,
// so nothing is sent.
void RunningChild::signal(int number) const {
  if (!exit_) ::kill(process_.pid(), number);
}

// Buffered text is searched before the end and the deadline are checked, so lines already read are
// returned even with a zero time-out. With "ab\ncd" the first call gives "ab" and sets taken to 3;
// "cd" waits for its LF and is not returned without one, though it stays in data.
std::optional<std::string> RunningChild::next_line(Stream& stream, std::chrono::milliseconds timeout) {
  const Deadline deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto lf = stream.data.find('\n', stream.taken); lf != std::string::npos) {
      std::string line = stream.data.substr(stream.taken, lf - stream.taken);
      stream.taken = lf + 1;
      return line;
    }
    if (stream.ended || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    pump(deadline);
  }
}

// One deadline covers all the lines passed over. Those lines are used up, so a later wait does not
// find them again.
std::optional<std::string> RunningChild::wait_line(Stream& stream, std::string_view text, std::chrono::milliseconds timeout) {
  const Deadline deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto line = next_line(stream, std::max(left, std::chrono::milliseconds(0)));
    if (!line) return std::nullopt;
    if (line->find(text) != std::string::npos) return line;
  }
}

std::optional<std::string> RunningChild::wait_out(std::string_view text, std::chrono::milliseconds timeout) {
  return wait_line(out_, text, timeout);
}

std::optional<std::string> RunningChild::wait_err(std::string_view text, std::chrono::milliseconds timeout) {
  return wait_line(err_, text, timeout);
}

std::optional<ChildExit> RunningChild::wait_exit(std::chrono::milliseconds timeout) {
  const Deadline deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (!exit_) reap(false);
    // The exit alone is not enough: output may still sit in the pipes after the child has ended.
    if (exit_ && out_.ended && err_.ended) return exit_;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    pump(deadline);
  }
}

void RunningChild::pump(Deadline deadline) {
  // poll skips negative descriptors, which keeps an ended stream or a known exit from waking it
  // again and again.
  pollfd fds[3] = {{out_.ended ? -1 : out_.fd.get(), POLLIN, 0},
                   {err_.ended ? -1 : err_.fd.get(), POLLIN, 0},
                   {exit_ ? -1 : process_.exit_fd(), POLLIN, 0}};
  // Without an exit descriptor the exit is looked for between short waits on the pipes.
  const int wait_ms =
      process_.exit_fd() >= 0 || exit_ ? milliseconds_until(deadline) : std::min(milliseconds_until(deadline), 10);
  const int ready = ::poll(fds, 3, wait_ms);
  // An interrupted poll just returns; the callers check their deadline and come back.
  if (ready < 0) return;
  Stream* streams[2] = {&out_, &err_};
  for (int i = 0; i < 2; ++i) {
    if (fds[i].revents == 0) continue;
    char buffer[65536];
    const ssize_t got = ::read(streams[i]->fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // A closed pipe also sets revents, and its read of 0 bytes marks the end of the stream.
    if (got <= 0) {
      streams[i]->ended = true;
    } else {
      streams[i]->data.append(buffer, static_cast<std::size_t>(got));
    }
  }
  if (!exit_) reap(false);
}

bool RunningChild::reap(bool wait) {
  std::optional<platform::ExitStatus> status;
  if (wait) {
    if (auto got = process_.wait_exit()) status = *got;
  } else if (auto got = process_.poll_exit()) {
    status = *got;
  }
  if (!status) return false;
  exit_ = ChildExit{.code = status->code, .signal = status->signal};
  // Whatever the child started in its group goes with it.
  (void)process_.kill_group();
  return true;
}

}  // namespace testkit
