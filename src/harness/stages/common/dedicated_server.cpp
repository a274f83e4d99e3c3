#include "harness/stages/common/dedicated_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "util/utf8.h"

namespace harness::stages {
namespace {

constexpr std::size_t kReadBuffer = 8192;
// A waiter looks at the clock at least this often, so that a deadline on any clock is noticed.
constexpr std::chrono::milliseconds kWaitSlice{100};

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

util::Result<std::uint16_t> free_udp_port() {
  platform::Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket) return util::fail(fmt::format("no free port: {}", system_text(errno)));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = 0;
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return util::fail(fmt::format("no free port: {}", system_text(errno)));
  }
  socklen_t size = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return util::fail(fmt::format("no free port: {}", system_text(errno)));
  }
  return ntohs(address.sin_port);
}

void append_line(LineStore& store, std::string line) {
  {
    const std::lock_guard lock(store.mutex);
    store.lines.push_back(std::move(line));
  }
  store.added.notify_all();
}

// Waits under `lock` until `found` holds or the deadline passes on `clock`; whether it holds.
template <class Found>
bool wait_until(LineStore& store, std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds deadline,
                const platform::Clock& clock, Found found) {
  for (;;) {
    if (found()) return true;
    const std::chrono::nanoseconds now = clock.now();
    if (now >= deadline) return false;
    store.added.wait_for(lock, std::min<std::chrono::nanoseconds>(deadline - now, kWaitSlice));
  }
}

// Writes to the server's input; false when it is closed or the server has gone.
bool type_text(const platform::Fd& input, std::string_view text) {
  return input && platform::write_all(input.get(), text, platform::Sink::Pipe).has_value();
}

}  // namespace

void read_output_lines(const platform::Fd& output, const std::function<bool(std::string)>& take,
                       const std::function<void()>& drained) {
  const auto hand_over = [&] {
    if (drained) drained();
  };
  std::string pending;
  char buffer[kReadBuffer];
  for (;;) {
    const ssize_t got = ::read(output.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0 && !pending.empty()) take(std::move(pending));
      hand_over();
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      // Only a CR before the LF belongs to the line end; one at the very end of the output is kept.
      const std::size_t length = end > start && pending[end - 1] == '\r' ? end - 1 - start : end - start;
      const bool kept = take(pending.substr(start, length));
      start = end + 1;
      if (!kept) {
        hand_over();
        return;
      }
    }
    pending.erase(0, start);
    hand_over();
  }
}

void read_server_output(std::shared_ptr<LineStore> store, platform::Fd output, platform::Fd log) {
  // The lines of one read go to the log in one write and into the store under one lock, before the reader
  // waits again: a syscall a line would cost a chatty server's reader most of its time.
  std::string log_text;
  std::vector<std::string> batch;
  const auto hand_over = [&] {
    if (batch.empty()) return;
    if (log) (void)platform::write_all(log.get(), log_text, platform::Sink::File);
    log_text.clear();
    {
      const std::lock_guard lock(store->mutex);
      std::ranges::move(batch, std::back_inserter(store->lines));
    }
    batch.clear();
    store->added.notify_all();
  };
  read_output_lines(
      output,
      [&](std::string line) {
        // A line that is not UTF-8 (a player's name, say) is kept with U+FFFD in its place: stopping there
        // would leave the server writing into a closed pipe.
        if (!util::is_valid_utf8(line)) line = util::lossy_utf8(line);
        if (log) {
          log_text += line;
          log_text += '\n';
        }
        batch.push_back(std::move(line));
        return true;
      },
      hand_over);
  output.reset();
  append_line(*store, std::string(kEndOfOutput));
  log.reset();
}

util::Result<ServerProc> start_server(const ServerStart& start, const platform::Clock& clock) {
  const auto port = free_udp_port();
  if (!port) return std::unexpected(port.error());
  std::vector<std::string> args = {"--install", start.install.string(),
                                   "+set", "net_port", fmt::format("{}", *port),
                                   "+set", "g_gametype", "war",
                                   "+set", "bot_count", fmt::format("{}", start.bot_count),
                                   "+map", "mp_ruins"};
  if (start.control_file) {
    args.insert(args.end(), {"--control", "0", "--control-file", start.control_file->string()});
  }
  auto child = platform::ChildProcess::start({.program = start.program,
                                              .args = std::move(args),
                                              .folder = start.folder,
                                              .env = {},
                                              .in = platform::ChildInput::Pipe,
                                              .pipe_output = true,
                                              .pipe_error = false});
  if (!child) return util::fail(fmt::format("cannot start orvik-server: {}", child.error().message()));
  // A server nobody reads would block on its full output pipe, so it goes (killed) with the handle here.
  platform::Fd log(::open(start.log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!log) return util::fail(fmt::format("cannot start orvik-server: {}", system_text(errno)));

  auto store = std::make_shared<LineStore>();
  platform::Fd input = child->take_stdin();
  platform::Fd output = child->take_stdout();
  ServerProc server{.lines = store,
                    .reader = std::jthread(read_server_output, store, std::move(output), std::move(log)),
                    .process = std::move(*child),
                    .input = std::move(input),
                    .port = *port};

  // The line that ends the wait is the one judged: an earlier "map ..." line (an echoed command, a vote's
  // text) says nothing about this load.
  const std::chrono::nanoseconds deadline = clock.now() + kMapLoadLimit;
  std::optional<std::string> ended_by;
  {
    std::unique_lock lock(store->mutex);
    std::size_t looked = 0;
    wait_until(*store, lock, deadline, clock, [&] {
      for (; looked < store->lines.size(); ++looked) {
        const std::string& line = store->lines[looked];
        if (line.starts_with("map mp_ruins loaded") || line == kEndOfOutput) {
          ended_by = line;
          return true;
        }
      }
      return false;
    });
  }
  if (!ended_by || *ended_by == kEndOfOutput) {
    return util::fail(fmt::format("orvik-server never loaded the map (see {})", start.log_file.string()));
  }
  if (ended_by->find(" 0 script errors") == std::string::npos) {
    return util::fail(fmt::format("the server's map did not load cleanly: {}", *ended_by));
  }
  return server;
}

std::optional<std::int32_t> stop_server(ServerProc server, const platform::Clock& clock) {
  (void)type_text(server.input, "quit\n");
  const std::chrono::nanoseconds deadline = clock.now() + kStopLimit;
  LineStore& store = *server.lines;
  for (;;) {
    const auto exit = server.process.poll_exit();
    if (!exit) break;
    if (*exit) return static_cast<std::int32_t>((*exit)->code_word());
    const std::chrono::nanoseconds now = clock.now();
    if (now >= deadline) break;
    // New output often comes with the end, so it wakes the wait early.
    std::unique_lock lock(store.mutex);
    store.added.wait_for(lock, std::min<std::chrono::nanoseconds>(deadline - now, kWaitSlice));
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> server_command(ServerProc& server, std::string_view command,
                                                       std::chrono::nanoseconds limit, const platform::Clock& clock) {
  LineStore& store = *server.lines;
  std::size_t first = 0;
  bool closed = false;
  {
    const std::lock_guard lock(store.mutex);
    first = store.lines.size();
    closed = first > 0 && store.lines.back() == kEndOfOutput;
  }
  const std::string marker = fmt::format("end-of-{}", first);
  if (!type_text(server.input, fmt::format("{}\necho {}\n", command, marker))) return std::nullopt;
  // Output that has closed already can bring no marker.
  if (closed) return std::nullopt;
  const std::chrono::nanoseconds deadline = clock.now() + limit;
  std::unique_lock lock(store.mutex);
  std::size_t looked = first;
  const bool found = wait_until(store, lock, deadline, clock, [&] {
    for (; looked < store.lines.size(); ++looked) {
      const std::string& line = store.lines[looked];
      if (line == marker || line == kEndOfOutput) return true;
    }
    return false;
  });
  if (!found) return std::nullopt;
  return std::vector<std::string>(store.lines.begin() + static_cast<std::ptrdiff_t>(first), store.lines.end());
}

}  // namespace harness::stages
