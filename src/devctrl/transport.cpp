#include "devctrl/transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "logging/log.h"
#include "platform/clock.h"
#include "platform/descriptor.h"
#include "util/utf8.h"
#include "util/channel.h"
#include "platform/thread.h"

namespace devctrl {

std::string ListenError::text() const {
  switch (kind) {
    case ListenErrorKind::Bind: return fmt::format("cannot listen on 127.0.0.1:{}: {}", port, detail);
    case ListenErrorKind::LocalAddress: return "cannot read the control address: " + detail;
    case ListenErrorKind::AddressFile: return fmt::format("cannot write the control address to {}: {}", file.string(), detail);
    case ListenErrorKind::Thread: return "cannot start the control listener: " + detail;
    case ListenErrorKind::Nonblocking: return "cannot make the control listener nonblocking: " + detail;
  }
  return detail;
}

std::string too_long_reply() {
  return protocol::write_reply(
      protocol::make_reply(nullptr, std::unexpected(fmt::format("the request is longer than {} bytes", kMaxLineBytes))));
}

namespace transport {
namespace {

constexpr std::string_view kTarget = "devctrl::transport::native";
constexpr std::size_t kReadBuffer = 8192;
// Lines waiting for the main thread; a full queue holds the readers back, and TCP holds the peer back.
constexpr std::size_t kQueueCapacity = 256;

using LineQueue = util::Channel<ReceivedLine>;

std::string errno_text(int err) { return std::strerror(err); }

using platform::Fd;

// Wakes every reader and the accept loop at once: a byte is written and never read, so the read end
// stays readable for all who poll it.
class Stopper {
 public:
  Stopper() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      error_ = errno_text(errno);
      return;
    }
    read_ = Fd(fds[0]);
    write_ = Fd(fds[1]);
  }
  // Empty when the stopper works; without one no thread may be started, as none could be stopped.
  const std::string& error() const { return error_; }
  void stop() {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(write_.get(), &byte, 1);
  }
  int fd() const { return read_.get(); }

 private:
  Fd read_;
  Fd write_;
  std::string error_;
};

// Waits until `fd` is readable; false when the stopper fired first.
bool wait_readable(int fd, int stop_fd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return true;  // let the read report the error
    if (fds[1].revents != 0) return false;
    return true;
  }
}

enum class ReadEnd { Closed, Failed, Stopped };

struct ReadOutcome {
  ReadEnd end;
  std::string error;
};

// Queues the lines read from fd until it ends, fails, the stopper fires or the queue closes. At most
// kMaxLineBytes of one line is ever held.
ReadOutcome read_lines(int fd, int stop_fd, std::uint64_t conn, LineQueue& queue) {
  std::string line;
  bool discarding = false;
  char buffer[kReadBuffer];

  // An outcome when reading must stop.
  auto finish_line = [&]() -> std::optional<ReadOutcome> {
    if (discarding) {
      discarding = false;
      if (!queue.send(ReceivedLine{conn, {}, true})) return ReadOutcome{ReadEnd::Stopped, {}};
      return std::nullopt;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // White space in the Unicode sense: a line of no-break spaces is as blank as one of tabs.
    if (util::trim_unicode(line).empty()) {
      line.clear();
      return std::nullopt;
    }
    if (!util::is_valid_utf8(line)) return ReadOutcome{ReadEnd::Failed, "stream did not contain valid UTF-8"};
    if (!queue.send(ReceivedLine{conn, std::move(line), false})) return ReadOutcome{ReadEnd::Stopped, {}};
    line = std::string();
    return std::nullopt;
  };

  for (;;) {
    if (!wait_readable(fd, stop_fd)) return {ReadEnd::Stopped, {}};
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return {ReadEnd::Failed, errno_text(errno)};
    }
    if (got == 0) {
      // A last line without its LF still counts, as it would for any line reader.
      if (!line.empty() || discarding) {
        if (auto end = finish_line()) return *end;
      }
      return {ReadEnd::Closed, {}};
    }
    std::string_view chunk(buffer, static_cast<std::size_t>(got));
    while (!chunk.empty()) {
      const auto lf = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, lf);
      if (!discarding) {
        // CRs past the limit are let through: they end the line and are removed with the line end, so
        // they do not make it too long. Anything else past the limit does.
        const std::size_t room = kMaxLineBytes - line.size();
        const std::string_view beyond = piece.substr(std::min(room, piece.size()));
        if (beyond.find_first_not_of('\r') != std::string_view::npos) {
          discarding = true;
          line = std::string();
        } else {
          line.append(piece.substr(0, room));
        }
      }
      if (lf == std::string_view::npos) break;
      if (auto end = finish_line()) return *end;
      chunk.remove_prefix(lf + 1);
    }
  }
}

std::vector<ReceivedLine> drain(LineQueue& queue) {
  std::vector<ReceivedLine> lines;
  // Bounded, so a peer that keeps writing cannot keep the main thread here.
  for (std::size_t i = 0; i < kQueueCapacity; ++i) {
    auto line = queue.try_recv();
    if (!line) break;
    lines.push_back(std::move(*line));
  }
  return lines;
}

std::string error_text(const std::error_code& error) { return error.message(); }

// ---- the loopback listener ----

struct Socket {
  Fd fd;
  void shut() const { ::shutdown(fd.get(), SHUT_RDWR); }
};

struct ConnectionTable {
  std::mutex mutex;
  std::map<std::uint64_t, std::shared_ptr<Socket>> entries;
};

// What the accept thread, the readers and the transport share.
struct ListenerShared {
  explicit ListenerShared(const platform::Clock& clock) : clock(clock) {}
  const platform::Clock& clock;  // times the replies
  LineQueue lines{kQueueCapacity};
  ConnectionTable table;
  Stopper stopper;
  std::atomic<std::uint64_t> counter{0};
};

void forget_connection(ListenerShared& shared, std::uint64_t conn, const std::shared_ptr<Socket>& socket) {
  std::lock_guard lock(shared.table.mutex);
  const auto it = shared.table.entries.find(conn);
  if (it != shared.table.entries.end() && it->second == socket) shared.table.entries.erase(it);
}

void read_connection(ListenerShared& shared, std::uint64_t conn, const std::shared_ptr<Socket>& socket) {
  const ReadOutcome outcome = read_lines(socket->fd.get(), shared.stopper.fd(), conn, shared.lines);
  if (outcome.end == ReadEnd::Failed) {
    logging::debug(kTarget, "control: a connection ended", {{"conn", conn}, {"error", outcome.error}});
  }
  // A connection nobody reads any more is of no use for replies; keeping it would leak the socket.
  forget_connection(shared, conn, socket);
  socket->shut();
}

struct Reader {
  platform::Thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

void reap(std::vector<Reader>& readers) {
  std::erase_if(readers, [](Reader& r) {
    if (!r.done->load()) return false;
    if (auto joined = r.thread.join(); !joined) {
      logging::error(kTarget, "control: a connection reader failed", {{"error", joined.error()}});
    }
    return true;
  });
}

void accept_connection(ListenerShared& shared, Fd client, std::vector<Reader>& readers) {
  const std::uint64_t conn = ++shared.counter;

  timeval timeout{};
  timeout.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(kReplyTimeout).count();
  if (::setsockopt(client.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
    logging::warn(kTarget, "control: cannot time the writes", {{"error", errno_text(errno)}});
  }

  auto socket = std::make_shared<Socket>(Socket{std::move(client)});
  {
    std::lock_guard lock(shared.table.mutex);
    auto& entry = shared.table.entries[conn];
    if (entry) entry->shut();
    entry = socket;
  }

  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    readers.push_back(Reader{platform::Thread(fmt::format("control-conn-{}", conn),
                                          [&shared, conn, socket, done](std::stop_token) {
                                            // Set however the reader ends, so that it is reaped.
                                            struct MarkDone {
                                              std::atomic<bool>& flag;
                                              ~MarkDone() { flag.store(true); }
                                            } mark{*done};
                                            read_connection(shared, conn, socket);
                                          }),
                             done});
  } catch (const std::system_error& e) {
    // Without a reader the connection could never send a request; better closed than kept.
    logging::warn(kTarget, "control: cannot keep the connection", {{"error", e.what()}});
    forget_connection(shared, conn, socket);
    socket->shut();
  }
}

void accept_loop(ListenerShared& shared, Fd listener) {
  std::vector<Reader> readers;
  for (;;) {
    if (!wait_readable(listener.get(), shared.stopper.fd())) break;
    const int client = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    reap(readers);
    if (client < 0) {
      // Out of descriptors or memory: wait a little rather than spin on a listener that stays ready.
      if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      continue;
    }
    send_without_delay(client);
    accept_connection(shared, Fd(client), readers);
  }
  // Leaving joins every reader; the stopper has woken them all.
}

class Listener final : public ListenerTransport {
 public:
  Listener(std::shared_ptr<ListenerShared> shared, std::string address)
      : shared_(std::move(shared)), address_(std::move(address)) {}

  ~Listener() override {
    shared_->stopper.stop();
    shared_->lines.close();
    if (auto joined = accept_.join(); !joined) {
      logging::error(kTarget, "control: the listener failed", {{"error", joined.error()}});
    }
    std::lock_guard lock(shared_->table.mutex);
    shared_->table.entries.clear();
  }

  void start(Fd listener) {
    accept_ = platform::Thread("control-accept", [shared = shared_, fd = std::make_shared<Fd>(std::move(listener))](std::stop_token) {
      accept_loop(*shared, std::move(*fd));
    });
  }

  std::vector<ReceivedLine> take_lines() override { return drain(shared_->lines); }

  void send(std::uint64_t conn, std::string_view line) override {
    std::string data;
    data.reserve(line.size() + 1);
    data.append(line);
    data += '\n';
    std::lock_guard lock(shared_->table.mutex);
    const auto it = shared_->table.entries.find(conn);
    if (it == shared_->table.entries.end()) return;
    // The socket's own time-out restarts with every piece the peer takes, so a peer reading a trickle could
    // hold the program's main thread for ever: the whole reply gets the time-out once.
    const auto written = platform::write_all_within(it->second->fd.get(), data, shared_->clock, kReplyTimeout);
    if (!written) {
      logging::debug(kTarget, "control: cannot answer a connection",
                     {{"conn", conn}, {"error", error_text(written.error())}});
      it->second->shut();
      shared_->table.entries.erase(it);
    }
  }

  const std::string& address() const override { return address_; }

  std::size_t connection_count() const override {
    std::lock_guard lock(shared_->table.mutex);
    return shared_->table.entries.size();
  }

 private:
  std::shared_ptr<ListenerShared> shared_;
  std::string address_;
  platform::Thread accept_;
};

std::expected<void, std::string> write_address_file(const std::filesystem::path& file, std::string_view address) {
  Fd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!out) return std::unexpected(errno_text(errno));
  const std::string content = std::string(address) + "\n";
  if (auto written = platform::write_all(out.get(), content, platform::sink_of(out.get())); !written) {
    return std::unexpected(error_text(written.error()));
  }
  return {};
}

// ---- standard input and output ----

class Stdio final : public ReplySink {
 public:
  explicit Stdio(StdioFds fds)
      : fds_(fds), out_sink_(platform::sink_of(fds.out)), shared_(std::make_shared<Shared>()) {}

  ~Stdio() override {
    shared_->stopper.stop();
    shared_->lines.close();
    if (auto joined = reader_.join(); !joined) {
      logging::error(kTarget, "control: the standard input reader failed", {{"error", joined.error()}});
    }
  }

  void start() {
    if (!shared_->stopper.error().empty()) return;
    try {
      reader_ = platform::Thread("control-stdin", [shared = shared_, in = fds_.in](std::stop_token) {
        // Every way the input ends is quiet: end of input, bytes that are not UTF-8, a read error.
        read_lines(in, shared->stopper.fd(), 1, shared->lines);
      });
    } catch (const std::system_error&) {
      // The transport still works for replies; it simply never receives a line.
    }
  }

  std::vector<ReceivedLine> take_lines() override { return drain(shared_->lines); }

  void send(std::uint64_t, std::string_view line) override {
    std::string data;
    data.reserve(line.size() + 1);
    data.append(line);
    data += '\n';
    std::expected<void, std::error_code> written;
    if (fds_.out == STDOUT_FILENO) {
      // Under the stdio lock and after its buffer, so replies never interleave with other output.
      flockfile(stdout);
      std::fflush(stdout);
      written = platform::write_all(fds_.out, data, out_sink_);
      funlockfile(stdout);
    } else {
      std::lock_guard lock(out_mutex_);
      written = platform::write_all(fds_.out, data, out_sink_);
    }
    if (!written) logging::debug(kTarget, "control: stdout is gone", {{"error", error_text(written.error())}});
  }

 private:
  struct Shared {
    LineQueue lines{kQueueCapacity};
    Stopper stopper;
  };

  StdioFds fds_;
  platform::Sink out_sink_;
  std::shared_ptr<Shared> shared_;
  std::mutex out_mutex_;
  platform::Thread reader_;
};

}  // namespace

void send_without_delay(int connection) {
  const int on = 1;
  ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

std::expected<BoundListener, ListenError> bind_loopback(std::uint16_t port,
                                                        const std::optional<std::filesystem::path>& address_file) {
  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) return std::unexpected(ListenError{ListenErrorKind::Bind, port, {}, errno_text(errno)});
  const int reuse = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.get(), SOMAXCONN) != 0) {
    return std::unexpected(ListenError{ListenErrorKind::Bind, port, {}, errno_text(errno)});
  }

  sockaddr_in bound{};
  socklen_t bound_size = sizeof bound;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &bound_size) != 0) {
    return std::unexpected(ListenError{ListenErrorKind::LocalAddress, port, {}, errno_text(errno)});
  }
  char host[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &bound.sin_addr, host, sizeof host);
  std::string address = fmt::format("{}:{}", host, ntohs(bound.sin_port));

  if (address_file) {
    if (auto written = write_address_file(*address_file, address); !written) {
      return std::unexpected(ListenError{ListenErrorKind::AddressFile, port, *address_file, written.error()});
    }
  }
  logging::info(kTarget, "control channel listening", {{"addr", logging::Display{address}}});
  return BoundListener{std::move(listener), std::move(address)};
}

std::expected<std::unique_ptr<ListenerTransport>, ListenError> start_listener(
    std::uint16_t port, const std::optional<std::filesystem::path>& address_file, const platform::Clock& clock) {
  auto bound = bind_loopback(port, address_file);
  if (!bound) return std::unexpected(std::move(bound.error()));
  Fd listener = std::move(bound->fd);
  const std::string& address = bound->address;

  auto shared = std::make_shared<ListenerShared>(clock);
  if (!shared->stopper.error().empty()) {
    return std::unexpected(ListenError{ListenErrorKind::Thread, port, {}, shared->stopper.error()});
  }
  auto transport = std::make_unique<Listener>(std::move(shared), address);
  try {
    transport->start(std::move(listener));
  } catch (const std::system_error& e) {
    return std::unexpected(ListenError{ListenErrorKind::Thread, port, {}, e.what()});
  }
  return transport;
}

std::unique_ptr<ReplySink> start_stdio(StdioFds fds) {
  auto transport = std::make_unique<Stdio>(fds);
  transport->start();
  return transport;
}

}  // namespace transport
}  // namespace devctrl
