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

struct Pipe {
  platform::Fd read;
  platform::Fd write;
};

Pipe make_pipe() {
  int fds[2];
  ORVIK_CHECK(::pipe2(fds, O_CLOEXEC) == 0, "cannot make a pipe for a child");
  return {platform::Fd(fds[0]), platform::Fd(fds[1])};
}

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 60000));
}

}  // namespace

RunningChild::RunningChild(const ChildStart& start) {
  Pipe in = make_pipe();
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  std::vector<std::string> argv_text;
  argv_text.push_back(start.program.string());
  argv_text.insert(argv_text.end(), start.args.begin(), start.args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::fflush(stdout);
  std::fflush(stderr);
  pid_ = ::fork();
  ORVIK_CHECK(pid_ >= 0, "fork failed");
  if (pid_ == 0) {
    ::setpgid(0, 0);
    switch (start.in) {
      case ChildStdin::Pipe: ::dup2(in.read.get(), STDIN_FILENO); break;
      case ChildStdin::Closed: ::close(STDIN_FILENO); break;
      case ChildStdin::Null: {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        break;
      }
    }
    ::dup2(out.write.get(), STDOUT_FILENO);
    ::dup2(err.write.get(), STDERR_FILENO);
    if (!start.folder.empty() && ::chdir(start.folder.c_str()) != 0) _exit(127);
    apply_env(start.env);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  // Set here too, so that a kill of the group cannot come before the child has made it.
  ::setpgid(pid_, pid_);
  if (start.in == ChildStdin::Pipe) in_ = std::move(in.write);
  out_.fd = std::move(out.read);
  err_.fd = std::move(err.read);
  exit_fd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
}

RunningChild::~RunningChild() {
  if (exit_) return;
  ::kill(-pid_, SIGKILL);
  reap(true);
}

bool RunningChild::write(std::string_view bytes) {
  if (!in_) return false;
  return platform::write_all(in_.get(), bytes, platform::Sink::Pipe).has_value();
}

void RunningChild::signal(int number) const {
  if (!exit_) ::kill(pid_, number);
}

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
    if (exit_ && out_.ended && err_.ended) return exit_;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    pump(deadline);
  }
}

void RunningChild::pump(Deadline deadline) {
  pollfd fds[3] = {{out_.ended ? -1 : out_.fd.get(), POLLIN, 0},
                   {err_.ended ? -1 : err_.fd.get(), POLLIN, 0},
                   {exit_ ? -1 : exit_fd_.get(), POLLIN, 0}};
  // Without an exit descriptor the exit is looked for between short waits on the pipes.
  const int wait_ms = exit_fd_ || exit_ ? milliseconds_until(deadline) : std::min(milliseconds_until(deadline), 10);
  const int ready = ::poll(fds, 3, wait_ms);
  if (ready < 0) return;
  Stream* streams[2] = {&out_, &err_};
  for (int i = 0; i < 2; ++i) {
    if (fds[i].revents == 0) continue;
    char buffer[65536];
    const ssize_t got = ::read(streams[i]->fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      streams[i]->ended = true;
    } else {
      streams[i]->data.append(buffer, static_cast<std::size_t>(got));
    }
  }
  if (!exit_) reap(false);
}

bool RunningChild::reap(bool wait) {
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return false;
  ChildExit exit;
  if (WIFEXITED(status)) exit.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
  exit_ = exit;
  // Whatever the child started in its group goes with it.
  ::kill(-pid_, SIGKILL);
  return true;
}

}  // namespace testkit
