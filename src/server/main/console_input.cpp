/*
 * Runs one background thread that turns raw input bytes and signal wake-ups into text lines on a
 * shared channel. The constructor makes a pipe and hands its read end to read_console, which polls
 * it beside the two sources. stop() writes to that pipe, closes the channel and joins, which has
 * to happen before the descriptors the thread polls are released.
 */
#include "server/main/console_input.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "util/utf8.h"

namespace server::main {

ConsoleInput::ConsoleInput(std::shared_ptr<util::Channel<std::string>> lines, ConsoleSources sources)
    : lines_(std::move(lines)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot make the console thread's stop pipe");
  }
  stop_read_.reset(fds[0]);
  stop_write_.reset(fds[1]);
  thread_ = platform::Thread("", [lines = lines_, sources, stop = stop_read_.get()](std::stop_token) {
    read_console(*lines, sources, stop);
  });
}

void ConsoleInput::stop() {
  if (!thread_.joinable()) return;
  const char byte = 1;
  // The byte is never read back, so the pipe stays readable and the thread sees the stop however
  // late it returns to poll.
  [[maybe_unused]] const auto n = ::write(stop_write_.get(), &byte, 1);
  // A thread waiting for room in a full channel wakes on the close.
  lines_->close();
  (void)thread_.join();
}

void read_console(util::Channel<std::string>& lines, ConsoleSources sources, int stop_fd) {
  bool reading = true;
  std::string pending;
  char buffer[4096];
  for (;;) {
    // poll skips a negative descriptor and leaves its revents at 0, so an ended input, which would
    // otherwise report ready on every turn, cannot make the loop spin.
    pollfd fds[3] = {{reading ? sources.in : -1, POLLIN, 0}, {sources.signals, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[2].revents != 0) return;
    if (fds[1].revents != 0) {
      // One read: signals that came together are one quit, and a second read could wait.
      [[maybe_unused]] const auto n = ::read(sources.signals, buffer, sizeof buffer);
      if (!lines.send("quit")) return;
    }
    if (!reading || fds[0].revents == 0) continue;

    const ssize_t got = ::read(sources.in, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      reading = false;
      continue;
    }
    if (got == 0) {
      reading = false;
      if (!pending.empty() && !lines.send(util::lossy_utf8(pending))) return;
      pending.clear();
      continue;
    }
    std::string_view bytes(buffer, static_cast<std::size_t>(got));
    for (auto lf = bytes.find('\n'); lf != std::string_view::npos && reading; lf = bytes.find('\n')) {
      pending.append(bytes.substr(0, lf));
      bytes.remove_prefix(lf + 1);
      // Looks at the joined line, not the chunk: "a\r" from one read and "\n" from the next still
      // give "a".
      if (pending.ends_with('\r')) pending.pop_back();
      // Waits for the whole line, as one character's bytes may be split between two reads.
      if (!util::is_valid_utf8(pending)) pending = util::lossy_utf8(pending);
      if (!lines.send(std::move(pending))) return;
      pending = std::string();
    }
    if (reading) pending.append(bytes);
  }
}

}  // namespace server::main
