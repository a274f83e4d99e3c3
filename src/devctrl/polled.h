// The control listener of a program that has a run loop and no threads to spare (the dedicated server):
// loopback TCP like the threaded listener, but non-blocking and driven from the loop. Each take_lines
// accepts the waiting connections, reads what each has sent (at most kPollReadBudget per connection, so a
// chatty peer cannot hold the loop), cuts it into lines and writes out what replies the sockets take;
// send queues a reply and writes as much as the socket takes at once. Nothing here ever waits for a peer.
//
// A peer that stops reading is dropped once more than kReplyBacklog bytes of replies wait for it. A peer
// that closes its sending side still gets a reply to every line it sent before the connection closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devctrl/transport.h"
#include "platform/descriptor.h"

namespace devctrl::transport {

inline constexpr std::size_t kPollReadBudget = 4194304;
inline constexpr std::size_t kPollReadChunk = 16384;
inline constexpr std::size_t kReplyBacklog = 8388608;

class PolledListener final : public ListenerTransport {
 public:
  PolledListener(platform::Fd listener, std::string address);

  // One poll: the lines every connection completed, connections in ascending number order.
  std::vector<ReceivedLine> take_lines() override;
  // Replies to a connection that is not open are dropped.
  void send(std::uint64_t conn, std::string_view line) override;

  const std::string& address() const override { return address_; }
  std::size_t connection_count() const override { return connections_.size(); }

 private:
  struct Connection {
    platform::Fd socket;
    std::string pending;  // the start of a line whose LF has not arrived
    bool discarding = false;  // the rest of an over-long line is thrown away up to its LF
    std::string replies;  // queued reply lines, each with its LF
    std::size_t written = 0;  // of `replies`, sent already
    bool read_closed = false;  // the peer sent its last byte
    std::uint64_t unanswered = 0;  // lines handed out that have had no reply yet
  };
  enum class ReadEnd { Open, Closed, Failed };

  void accept_waiting();
  ReadEnd read_connection(std::uint64_t conn, Connection& c, std::vector<ReceivedLine>& lines, std::string& error);
  void take_segment(std::uint64_t conn, Connection& c, std::string_view segment, std::vector<ReceivedLine>& lines);
  static void queue(Connection& c, std::string_view line);
  // False when the connection must go: a failed send, or more unsent replies than the backlog allows.
  bool answer_connection(std::uint64_t conn, Connection& c);
  // Whether a connection whose peer has stopped sending is done: every line answered and written.
  static bool finished(const Connection& c) { return c.read_closed && c.unanswered == 0 && c.written == c.replies.size(); }

  platform::Fd listener_;
  std::string address_;
  std::map<std::uint64_t, Connection> connections_;
  std::uint64_t next_conn_ = 0;
};

// Listens on 127.0.0.1 only; port 0 lets the system choose. With an address file, the bound address and
// one LF are its whole content before this returns.
std::expected<std::unique_ptr<PolledListener>, ListenError> start_polled_listener(
    std::uint16_t port, const std::optional<std::filesystem::path>& address_file = std::nullopt);

}  // namespace devctrl::transport
